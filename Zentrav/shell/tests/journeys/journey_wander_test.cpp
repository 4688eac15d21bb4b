// An operator who clicks about, on the journeys' board and a second one: a seeded random walk over
// every enabled item of the menus and the tool bar, the mouse on the plot (its context menu's
// items too) and the controls of the shown property pages (fields typed into with values in range,
// out of range and no numbers). Each dialog that comes up is answered with OK or Cancel, each
// question with one of its answers, a save dialog with a file of the journey's folder, an open
// dialog with a file the walk made (of another type now and then) or none. Whatever the
// sequence, a board told to capture on its own must keep capturing, every board must come to rest
// when stopped, and the program must exit cleanly.
//
// The walk is the same for a seed as far as the program's states let it be. ZT_WANDER_SEED and
// ZT_WANDER_STEPS choose another seed and length, for a longer search by hand.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTSystem.h"
#include "journey_fixture.h"
#include "modal_script.h"
#include "ui/dialog.h"
#include "ui/filedialog.h"
#include "ui/print.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"

namespace {

using journeys::PumpUntil;

// Answers every question at random from what it offers.
class RandomUi : public zt::ui::RecordingUiServices {
public:
    RandomUi(std::mt19937& random, std::filesystem::path folder) : random_(random), folder_(std::move(folder)) {}
    int messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                   zt::ui::BoxIcon icon) override
    {
        switch (buttons) {
        case zt::ui::BoxButtons::Ok:
            break;
        case zt::ui::BoxButtons::OkCancel:
            answerBox(Coin() ? zt::ui::IDOK : zt::ui::IDCANCEL);
            break;
        case zt::ui::BoxButtons::YesNo:
            answerBox(Coin() ? zt::ui::IDYES : zt::ui::IDNO);
            break;
        case zt::ui::BoxButtons::RetryCancel:
            answerBox(zt::ui::IDCANCEL);
            break;
        }
        std::printf("    box: %s\n", text.c_str());
        return RecordingUiServices::messageBox(text, caption, buttons, icon);
    }
    std::optional<zt::ui::ColorRef> chooseColor(zt::ui::ColorRef initial) override
    {
        answerColor(Coin() ? std::optional<zt::ui::ColorRef>(random_() & 0xffffff) : std::nullopt);
        return RecordingUiServices::chooseColor(initial);
    }
    std::optional<std::string> browseFolder(const std::string& title, const std::string& initial) override
    {
        answerFolder(Coin() ? std::optional<std::string>(folder_.string()) : std::nullopt);
        return RecordingUiServices::browseFolder(title, initial);
    }
    std::vector<std::string> fileDialog(const zt::ui::FileDialogRequest& request) override
    {
        std::vector<std::string> files;
        if (request.save && Coin()) {
            files.push_back(NewFile(request.defaultExtension));
        } else if (!request.save && Coin()) {
            if (std::string made = MadeFile(&request); !made.empty())
                files.push_back(made);
        }
        std::printf("    file dialog '%s' -> %s\n", request.title.c_str(), files.empty() ? "cancelled" : files[0].c_str());
        answerFiles(files);
        return RecordingUiServices::fileDialog(request);
    }

    // A new file of the journey's folder.
    std::string NewFile(const std::string& extension)
    {
        std::string name = "wander" + std::to_string(++saved_);
        if (!extension.empty())
            name += "." + extension;
        return (folder_ / name).string();
    }

    // A file the walk made in the journey's folder (saved or printed): mostly of a type the
    // request asks for, now and then of another. Empty when there is none.
    std::string MadeFile(const zt::ui::FileDialogRequest* request)
    {
        std::vector<std::string> all, asked;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder_, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_regular_file(error))
                continue;
            all.push_back(it->path().string());
            if (request && Asked(*request, it->path()))
                asked.push_back(it->path().string());
        }
        std::sort(all.begin(), all.end());
        std::sort(asked.begin(), asked.end());
        const std::vector<std::string>& pool = asked.empty() || random_() % 4 == 0 ? all : asked;
        return pool.empty() ? std::string() : pool[random_() % pool.size()];
    }

private:
    bool Coin() { return (random_() & 1) != 0; }
    static bool Asked(const zt::ui::FileDialogRequest& request, const std::filesystem::path& file)
    {
        const auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        const std::string extension = lower(file.extension().string());
        for (const zt::ui::FileFilter& filter : request.filters)
            for (const std::string& pattern : filter.patterns)
                if (pattern == "*" || pattern == "*.*" || lower(pattern) == "*" + extension)
                    return true;
        return false;
    }
    std::mt19937& random_;
    std::filesystem::path folder_;
    int saved_ = 0;
};

// Printing goes to a PDF of the journey's folder, or is cancelled.
class PdfPrintDialogs : public zt::ui::PrintDialogs {
public:
    PdfPrintDialogs(std::mt19937& random, std::filesystem::path folder)
        : random_(random), folder_(std::move(folder)), previous_(zt::ui::printDialogs())
    {
        zt::ui::setPrintDialogs(this);
    }
    ~PdfPrintDialogs() override { zt::ui::setPrintDialogs(previous_); }
    bool printDialog(QPrinter* printer, zt::ui::PrintInfo&) override
    {
        if (random_() & 1)
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString((folder_ / "printed.pdf").string()));
        return true;
    }
    bool printSetup(QPrinter*) override { return false; }

private:
    std::mt19937& random_;
    std::filesystem::path folder_;
    zt::ui::PrintDialogs* previous_;
};

struct Entry {
    QAction* action = nullptr;
    QMenu* menu = nullptr; // null for a tool-bar button
    std::string where;
};

// Whether an operator can reach a widget: shown, enabled and of some width.
bool Shown(const QWidget* w) { return w->isVisible() && w->isEnabled() && w->width() > 0; }

class Wander : public journeys::Journey {
protected:
    // The journeys' board and one that triggers only by its time-out.
    std::string SimText() const override
    {
        return journeys::JourneysSimTextWith("\n[system 2]\nname = \"Second\"\nchannels = 2\nmemory = 256Mi\ntrigger = never\n");
    }

    std::mt19937 random_{Seed()};
    QElapsedTimer clock_;
    RandomUi answers_{random_, dir_.path()};
    PdfPrintDialogs print_{random_, dir_.path()};

    static unsigned Seed()
    {
        const char* s = std::getenv("ZT_WANDER_SEED");
        return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 1u;
    }
    // A tab of the bars or a control of a shown property page, as an operator touches them: a
    // field typed into (a value in range, out of range or no number), a list's item chosen, a box
    // or button clicked. Says what was done.
    std::string TouchAPage(ZTMainFrame* frame)
    {
        if (random_() % 3 == 0) {
            std::vector<QTabBar*> bars;
            for (QTabBar* t : frame->findChildren<QTabBar*>())
                if (Shown(t) && t->count() > 1)
                    bars.push_back(t);
            if (bars.empty())
                return "no tab";
            QTabBar* t = bars[random_() % bars.size()];
            const int i = static_cast<int>(random_() % t->count());
            const std::string text = journeys::PlainText(t->tabText(i));
            QTest::mouseClick(t, Qt::LeftButton, {}, t->tabRect(i).center());
            journeys::ProcessEvents();
            return "tab " + text;
        }
        std::vector<QWidget*> pages;
        for (auto* page : frame->findChildren<zt::ui::Dialog*>())
            if (Shown(page))
                pages.push_back(page);
        return TouchAControl(pages, true);
    }

    // One of the fields, lists and boxes shown under `roots` (and its buttons, with `buttons`)
    // touched as TouchAPage() does.
    std::string TouchAControl(const std::vector<QWidget*>& roots, bool buttons)
    {
        std::vector<QWidget*> controls;
        for (QWidget* root : roots)
            for (QWidget* w : root->findChildren<QWidget*>()) {
                auto* button = qobject_cast<QAbstractButton*>(w);
                if (Shown(w) && (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                                 (button && (buttons || button->isCheckable()))) &&
                    !qobject_cast<QLineEdit*>(w->parentWidget()) && !qobject_cast<QComboBox*>(w->parentWidget()))
                    controls.push_back(w);
            }
        if (controls.empty())
            return "no control";
        QWidget* w = controls[random_() % controls.size()];
        const std::string name = w->metaObject()->className();
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
            if (combo->count() < 2)
                return "combo of one item";
            const int i = static_cast<int>(random_() % combo->count());
            const std::string text = combo->itemText(i).toStdString();
            if (combo->findText(combo->itemText(i)) != i)
                return "combo with a repeated item";
            PickIn(combo, text);
            return "pick \"" + text + "\"";
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const std::string text = journeys::PlainText(button->text());
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            journeys::ProcessEvents();
            return "click " + name + " \"" + text + "\"";
        }
        static const char* const kValues[] = {"0", "1", "-1", "2", "10", "100", "1000", "4096", "65536", "1e6",
                                              "1e9", "-1e9", "0.5", "-0.5", "abc", "", "99999999999999999999",
                                              "1e308", "nan", "3.3", "-100"};
        const std::string value = kValues[random_() % std::size(kValues)];
        TypeInto(w, value, random_() % 2 != 0);
        return "type \"" + value + "\" into " + name;
    }

    // The step, with the seconds since the walk began: a walk that slows down shows where.
    void Say(int step, const std::string& where)
    {
        std::printf("step %d (%.1f s): %s\n", step, static_cast<double>(clock_.elapsed()) / 1000, where.c_str());
        std::fflush(stdout);
    }

    static int Steps()
    {
        const char* s = std::getenv("ZT_WANDER_STEPS");
        return s ? std::atoi(s) : 60;
    }
};

TEST_F(Wander, AnySequenceOfCommandsLeavesTheProgramCapturingAndAtRestWhenStopped)
{
    ZTMainFrame* frame = &Frame();
    ModalScript modals([this](QWidget* w) {
        const bool ok = (random_() % 3) != 0;
        auto* d = dynamic_cast<zt::ui::Dialog*>(w);
        auto* fileDialog = qobject_cast<zt::ui::ExtendedFileDialog*>(w);
        if (d && ok && (d->item(zt::ui::kIdOk) || (fileDialog && fileDialog->fileDialog()))) {
            std::printf("    dialog %s: OK\n", w->metaObject()->className());
            const int touches = static_cast<int>(random_() % 4);
            QTimer::singleShot(0, d, [this, d = QPointer<zt::ui::Dialog>(d), touches] {
                // A file dialog of the program's own: to save, a new file of the journey's folder
                // or one the walk made; to open, one the walk made. Now and then none.
                auto* files = qobject_cast<zt::ui::ExtendedFileDialog*>(d.data());
                if (files && files->fileDialog()) {
                    QFileDialog* list = files->fileDialog();
                    const bool save = list->acceptMode() == QFileDialog::AcceptSave;
                    const std::uint32_t choice = random_() % 4;
                    const std::string file = choice == 0   ? std::string()
                                             : save && choice < 3 ? answers_.NewFile(list->defaultSuffix().toStdString())
                                                                  : answers_.MadeFile(nullptr);
                    std::printf("      select %s\n", file.empty() ? "nothing" : file.c_str());
                    if (!file.empty())
                        list->selectFile(QString::fromStdString(file));
                }
                // A few of its entries changed first, as the operator sets up what the dialog makes.
                for (int i = 0; i < touches && d && d->isVisible(); ++i)
                    std::printf("      %s\n", TouchAControl({d.data()}, false).c_str());
                if (d && d->isVisible()) {
                    if (files && d->item(zt::ui::kIdOk) == nullptr)
                        files->onOK(); // Enter, through the file dialog's own checks
                    else
                        ClickItem(d, zt::ui::kIdOk);
                }
                // A dialog that refuses its entries stays up: then it is cancelled.
                if (d && d->isVisible())
                    d->endDialog(zt::ui::kIdCancel);
            });
            return true;
        }
        std::printf("    dialog %s: cancel\n", w->metaObject()->className());
        if (auto* d = qobject_cast<QDialog*>(w))
            QTimer::singleShot(0, d, [d] { d->reject(); });
        else
            w->close();
        return true;
    });
    // A context menu that comes up: one of its enabled items is chosen, or it is closed.
    QTimer popups;
    QObject::connect(&popups, &QTimer::timeout, [this] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        std::vector<QAction*> items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && !a->menu() && a->isVisible() && a->isEnabled())
                items.push_back(a);
        QAction* chosen = !items.empty() && (random_() % 4) != 0 ? items[random_() % items.size()] : nullptr;
        std::printf("    context menu: %s\n", chosen ? journeys::PlainText(chosen->text()).c_str() : "closed");
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    popups.start(10);
    clock_.start();
    for (int step = 0; step < Steps(); ++step) {
        std::vector<Entry> entries;
        frame->updateCmdUI();
        journeys::ForEachMenuItem(*frame, [&](QAction* a, QMenu* menu, const std::string& where) {
            if (a->isVisible() && a->isEnabled() && zt::ui::actionCommand(a) != zt::ui::cmd::AppExit)
                entries.push_back({a, menu, where});
        });
        for (QAction* a : frame->GetMainToolBar()->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled() && zt::ui::actionCommand(a).value)
                entries.push_back({a, nullptr, "tool bar > " + journeys::PlainText(a->text())});
        ASSERT_FALSE(entries.empty());
        // Six steps in ten a command, one the mouse on the plot, three a property page.
        const std::uint32_t kind = random_() % 10;
        const std::uint32_t pick = kind < 6 ? static_cast<std::uint32_t>(random_() % entries.size())
                                 : kind == 6 ? static_cast<std::uint32_t>(entries.size() + random_() % 4)
                                             : static_cast<std::uint32_t>(entries.size() + 4);
        zt::ui::View* view = frame->activeView();
        QWidget* plot = view ? MouseWidget(view) : nullptr;
        std::string where;
        if (pick == entries.size() + 4) {
            where = TouchAPage(frame);
            Say(step, where);
        } else if (pick >= entries.size() && plot && plot->width() > 2 && plot->height() > 2) {
            // The mouse on the plot: a click, a double click, a drag or a right click.
            auto point = [&] {
                return QPoint(static_cast<int>(random_() % plot->width()), static_cast<int>(random_() % plot->height()));
            };
            const QPoint a = point(), b = point();
            static const char* const kGestures[] = {"plot: click", "plot: double click", "plot: drag",
                                                    "plot: right click"};
            const std::size_t gesture = pick - entries.size();
            where = kGestures[gesture];
            Say(step, where);
            switch (gesture) {
            case 0:
                ClickAt(plot, a);
                break;
            case 1:
                DoubleClickAt(plot, a);
                break;
            case 2:
                Drag(plot, a, b);
                break;
            default:
                ClickAt(plot, a, true);
                break;
            }
        } else if (pick < entries.size()) {
            const Entry& e = entries[pick];
            where = e.where;
            Say(step, where);
            if (e.menu)
                emit e.menu->aboutToShow();
            else
                frame->updateCmdUI();
            if (e.action->isEnabled())
                e.action->trigger();
            if (e.menu)
                emit e.menu->aboutToHide();
        }
        std::fflush(stdout);
        const int pause = static_cast<int>(random_() % 400);
        PumpUntil([] { return false; }, pause);
        // Other top-level windows (the preview, a zoom window) are closed now and then.
        if (random_() % 4 == 0)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w != frame && !w->isModal() && qobject_cast<QMainWindow*>(w))
                    w->close();
        // A board told to capture on its own keeps capturing.
        for (ZTSystem* s : App().GetSystems()) {
            ZTCard* card = s->GetCard();
            if (!card || !card->GetControl()->IsContinuous())
                continue;
            IDirectZentravControl* control = card->GetControl();
            // Without a trigger time-out, or with one of minutes, a board may wait that long for a
            // trigger its signal never gives; a record of minutes takes that long to capture. The
            // capture waited for may be the first with settings the walk changed: its record's
            // length counts from when it takes them up.
            const auto timeoutUs = [&] { return static_cast<std::uint32_t>(card->GetTriggerTimeout()); };
            const auto slow = [&] { return timeoutUs() > 10'000'000u || control->GetExpectedCaptureTime() > 60'000u; };
            if (slow())
                continue;
            const std::uint64_t serial = CaptureSerial(s);
            EXPECT_TRUE(PumpUntil([&] { return CaptureSerial(s) > serial || !control->IsContinuous() || slow(); },
                                  60'000 + 2 * 60'000))
                << card->GetName() << ": continuous capture stalled after " << where << " (trigger time-out "
                << timeoutUs() << " us, record " << control->GetExpectedCaptureTime() << " ms)";
        }
    }
    // Stopped, every board comes to rest. Stop lets a record that has begun end, and the walk may
    // have set up one of minutes: the operator who does not wait for it aborts it too.
    for (ZTSystem* s : App().GetSystems()) {
        ZTCard* card = s->GetCard();
        if (!card)
            continue;
        IDirectZentravControl* control = card->GetControl();
        s->StopCapture();
        if (control->GetExpectedCaptureTime() > 10'000 && !PumpUntil([&] { return control->IsAtRest(); }, 1000))
            s->AbortCapture();
        EXPECT_TRUE(PumpUntil([&] { return control->IsAtRest(); }, 120000))
            << card->GetName() << " did not come to rest (record " << control->GetExpectedCaptureTime() << " ms)";
    }
    Grab("wander");
}

} // namespace
