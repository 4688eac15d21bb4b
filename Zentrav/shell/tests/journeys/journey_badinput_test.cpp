// Journey 10: bad input through the front door. A signal file cut short dropped on a display, a
// text file opened with Load Channel, an auto-save folder that cannot be made and a sample rate
// that is no frequency: each gives a message naming the file or the field, the program goes on
// capturing and nothing already saved changes.
//
// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornids.h"

#include "journey_fixture.h"

#include <QApplication>
#include <QAbstractButton>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTAutoSaveDialog.h"
#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTSmartControls.h"
#include "panels/ZTSystemPrprtBar.h"
#include "shell/ZTSigOpenDialog.h"
#include "views/ZTDisplay.h"

namespace {

namespace fs = std::filesystem;
using journeys::Journey;
using journeys::PumpUntil;
using zt::ui::RecordedCall;

constexpr std::uint32_t kAutoSaveFolder = 1166;
constexpr std::uint32_t kAutoSaveStart = 1094;

// The journeys' board with an external clock of 1 to 40 MHz beside its internal rates, so that the
// board page has a rate to type.
class BadInput : public Journey {
protected:
    std::string SimText() const override
    {
        std::string text = journeys::JourneysSimText();
        const std::string anchor = "[system 1]\n";
        text.insert(text.find(anchor) + anchor.size(), "ext_clock_min = 1e6\next_clock_max = 40e6\n");
        return text;
    }

    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
            texts.push_back(c.text);
        return texts;
    }

    // Every regular file below the journey's folder with its bytes.
    std::map<fs::path, std::string> Saved() const
    {
        std::map<fs::path, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
            if (e.is_regular_file() && e.path().filename().string().find(".lock") == std::string::npos)
                files[e.path()] = zt::testkit::readFile(e.path());
        return files;
    }

    // The program goes on: the board captures and the display paints again.
    void ExpectUsable()
    {
        EXPECT_TRUE(Frame().isEnabled());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(WaitForCaptures(2)) << "the capture stopped";
        EXPECT_TRUE(BothChannelsShown());
    }
};

// A signal file of 1000 samples in one record; with `cut`, cut after 100 of them.
void WriteSignalFile(const fs::path& path, bool cut)
{
    ComPtr<IVornBuffer> source;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, source.putVoid()),
              S_OK);
    ASSERT_EQ(source->put_Type(dtInt32), S_OK);
    ASSERT_EQ(source->put_Records(1), S_OK);
    ASSERT_EQ(source->put_Size(1000), S_OK);
    source->put_Start(-1e-5);
    source->put_Finish(9e-5);
    source->put_Resolution(2048);
    source->put_SampleBits(12);
    std::intptr_t p = 0;
    source->get_BaseData(&p);
    ASSERT_NE(p, 0);
    for (int i = 0; i < 1000; ++i)
        reinterpret_cast<int32_t*>(p)[i] = i % 100;
    ASSERT_EQ(source->SaveAs(zt::com::bstrFromPath(path.string())->get()), S_OK);
    if (!cut)
        return;
    const std::string whole = zt::testkit::readFile(path);
    ASSERT_GT(whole.size(), 512u + 400u);
    zt::testkit::writeFile(path, whole.substr(0, 512 + 400));
}

// Drag-enter, move and drop of one file at the widget's centre, through the application's
// dispatch; the action the drop ended with.
Qt::DropAction DropFile(QWidget* target, const fs::path& file)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::instance()->notify(target, &drop);
    journeys::ProcessEvents();
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

TEST_F(BadInput, EachRefusalNamesTheFileOrFieldAndTheProgramGoesOn)
{
    ZTSystem* system = FirstSystem();
    ASSERT_NE(system, nullptr);
    ZTDisplay* display = ActiveDisplay();
    ASSERT_NE(display, nullptr);
    const int channels = system->GetChannelCount();

    const fs::path cut = dir_ / "cut.sig";
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile(cut, true));
    const fs::path notes = dir_ / "notes.txt";
    zt::testkit::writeFile(notes, "Channel 1: square, 100 kHz.\r\nChannel 2: sine, 50 kHz.\r\n"
                                  "Nothing here is a signal file, but it is long enough to read a header from it.\r\n");
    const fs::path plain = dir_ / "plain.txt";
    zt::testkit::writeFile(plain, "a file where the auto-save folder should go");
    const std::map<fs::path, std::string> before = Saved();

    // 1. The file cut short, dragged onto the display: its plot refuses the drag; let go over the
    // window around it, it is named with the reason and no channel comes of it.
    EXPECT_EQ(DropFile(MouseWidget(display), cut), Qt::IgnoreAction);
    EXPECT_TRUE(Boxes().empty());
    ui_.clear();
    DropFile(&Frame(), cut);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0],
              "Cannot load channel.\n" + cut.string() + ": damaged header, or the file is shorter than its header says");
    EXPECT_EQ(system->GetChannelCount(), channels);
    ExpectUsable();

    // 2. The text file through Load Channel's open dialog, its name typed as the operator types it.
    ui_.clear();
    modals_.Expect<ZTSigOpenDialog>([&](ZTSigOpenDialog& d) {
        // The file picked in the dialog's list (its folder is the journey's), then Open.
        d.fileDialog()->setDirectory(QString::fromStdString(dir_.path().string()));
        d.fileDialog()->selectFile(QString::fromStdString(notes.filename().string()));
        auto* buttons = d.fileDialog()->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QAbstractButton* open = nullptr;
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                open = b;
        ASSERT_NE(open, nullptr);
        QTest::mouseClick(open, Qt::LeftButton);
    });
    Menu(ztframe::LoadChannel);
    ASSERT_TRUE(PumpUntil([&] { return modals_.AllAnswered() && !Boxes().empty(); }))
        << modals_.Answered() << " " << ui_.callsOf(RecordedCall::Kind::FileDialog).size() << " " << ui_.calls().size();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"<" + notes.string() + "> is not a Zentrav signal file."});
    EXPECT_EQ(system->GetChannelCount(), channels);
    ExpectUsable();

    // 3. Auto-save of channel 1 into a folder below a plain file: no one can make it, root neither.
    ui_.clear();
    const fs::path target = plain / "autosave";
    modals_.Expect<ZTAutoSaveDialog>([&](ZTAutoSaveDialog& d) {
        ZTAutoSaveTreeCtrl* tree = d.Tree();
        QTreeWidgetItem* first = tree->topLevelItem(0);
        ASSERT_NE(first, nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->stateImageRect(first).center());
        journeys::ProcessEvents();
        Type(d.Page(), kAutoSaveFolder, target.string(), true);
        Click(&d, kAutoSaveStart);
        EXPECT_EQ(Boxes(), std::vector<std::string>{"A non-existing directory was specified: " + target.string()});
        EXPECT_TRUE(d.isVisible()) << "the dialog stays for another folder";
        EXPECT_FALSE(Channel(1)->GetAutoSaveInfo()->IsActive());
    });
    Menu(ztframe::AutoSaveSetup);
    EXPECT_TRUE(modals_.AllAnswered());
    EXPECT_FALSE(fs::exists(target));
    ExpectUsable();

    // 4. The board page's sample rate on the external clock: letters are refused as they are typed,
    // and "abc" pasted in is named with its field when the page applies it.
    auto* bar = dynamic_cast<ZTSystemPrprtBar*>(system->GetSystemPropertyBar());
    ASSERT_NE(bar, nullptr);
    auto* board = dynamic_cast<ZTCardGeneralPrprtDlg*>(bar->GetBoardPage());
    ASSERT_NE(board, nullptr);
    ShowPage(board);
    ui_.clear();
    Pick(board, ZTCardGeneralPrprtDlg::kRateCombo, "ExtClk");
    ASSERT_TRUE(board->isItemVisibleTo(zt::ui::ControlId{ZTCardGeneralPrprtDlg::kExtRateEdit}));
    ASSERT_EQ(Boxes().size(), 1u) << "the external clock's notice";
    Type(board, ZTCardGeneralPrprtDlg::kExtRateEdit, "20 MHz");
    ZTCard* card = system->GetCard();
    ASSERT_EQ(card->GetExternalClockRate(), 20000000);
    auto* rate = dynamic_cast<ZTSmartEdit*>(board->item(ZTCardGeneralPrprtDlg::kExtRateEdit));
    ASSERT_NE(rate, nullptr);
    const QString typed = rate->text();
    Type(board, ZTCardGeneralPrprtDlg::kExtRateEdit, "abc");
    EXPECT_EQ(rate->text(), typed);
    EXPECT_EQ(Boxes().size(), 1u);
    QApplication::clipboard()->setText("abc");
    rate->setFocus(Qt::MouseFocusReason);
    rate->selectAll();
    rate->paste(); // Paste from the field's context menu
    EXPECT_EQ(rate->text(), "abc");
    QTest::keyClick(rate, Qt::Key_Return);
    journeys::ProcessEvents();
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1], "Sample rate: \"abc\" is not a frequency. Type a number with Hz, kHz, MHz or GHz.");
    EXPECT_EQ(rate->text(), "20.0 MHz");
    EXPECT_EQ(card->GetExternalClockRate(), 20000000);
    EXPECT_EQ(card->GetControl()->GetPendingConfig().GetSampleRate(), 20000000);
    // Back on the internal clock and running again.
    Click(board, ZTCardGeneralPrprtDlg::kExtClockBox);
    EXPECT_EQ(card->GetControl()->GetPendingConfig().GetExternalClock(), 0u);
    EXPECT_EQ(Frame().GetActiveDisplay(), display);

    // Nothing saved before the journey changed, and nothing was added beside it but the
    // program's own store.
    for (const auto& [path, bytes] : before) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(fs::exists(path));
        if (path.filename() != "registry") {
            EXPECT_EQ(zt::testkit::readFile(path), bytes);
        }
    }
    Grab("badinput");
}

// A setup file whose signature is followed by NUL bytes reads as signed to a reader that stops at
// the first NUL: Load Setup refuses it by its whole value, before it stops or clears anything. The
// signal-file channel on the display, the systems, the options and the capture stay as they were.
TEST_F(BadInput, ASetupWhoseSignatureIsFollowedByNulBytesChangesNothing)
{
    ZTSystem* system = FirstSystem();
    ASSERT_NE(system, nullptr);
    ZTDisplay* display = ActiveDisplay();
    ASSERT_NE(display, nullptr);
    const fs::path signal = dir_ / "kept.sig";
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile(signal, false));
    const int boardChannels = system->GetChannelCount();
    DropFile(&Frame(), signal);
    ASSERT_EQ(system->GetChannelCount(), boardChannels + 1);
    ZTChannel* file = system->GetChannelAt(boardChannels);
    ASSERT_EQ(file->GetKind(), ZTChannel::kKindFile);
    ASSERT_TRUE(file->HasData());
    ASSERT_NE(display->FindTrace(file), nullptr);

    ui_.clear();
    const fs::path setup = dir_ / "nul.ini";
    ui_.answerFiles({setup.string()});
    Menu(ztframe::SaveSetup);
    std::string text = zt::testkit::readFile(setup);
    const std::string signature = "Signature=Zentrav";
    const size_t at = text.find(signature);
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at + signature.size(), std::string(4, '\0'));
    zt::testkit::writeFile(setup, text);

    std::vector<ZTChannel*> channels;
    for (int i = 0; i < system->GetChannelCount(); ++i)
        channels.push_back(system->GetChannelAt(i));
    App().SetPlayBackDelay(777);
    const uint64_t captures = CaptureSerial();
    ui_.clear();
    ui_.answerFiles({setup.string()});
    ui_.answerBox(zt::ui::IDCANCEL);
    Menu(ztframe::LoadSetup);
    EXPECT_TRUE(ui_.scriptDone());
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "The setup selected does not have a valid format. \nSelect a new setup or quit."});
    ASSERT_EQ(App().GetSystems().size(), 1u);
    EXPECT_EQ(App().GetSystems().front(), system);
    std::vector<ZTChannel*> after;
    for (int i = 0; i < system->GetChannelCount(); ++i)
        after.push_back(system->GetChannelAt(i));
    EXPECT_EQ(after, channels);
    EXPECT_TRUE(file->HasData());
    EXPECT_EQ(ActiveDisplay(), display);
    EXPECT_NE(display->FindTrace(file), nullptr);
    EXPECT_EQ(App().GetPlayBackDelay(), 777u);
    EXPECT_EQ(App().GetRestoreProgressDialog(), nullptr);
    EXPECT_EQ(zt::testkit::readFile(setup), text);
    ExpectUsable();
    EXPECT_GT(CaptureSerial(), captures);
}

} // namespace
