// The panel controls on a page built from a template, driven through Qt's test events: the step
// button's repeat under a hand-driven clock, the numeric edit's key filter, underline and apply
// on focus loss, the label's text convention, colours and font, and the hyperlink's colours,
// fitting, tips and opening through the recording UI services.
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "gdi/text.h"
#include "panels/ZTPanelControls.h"
#include "testkit/testkit.h"
#include "ui/dialog.h"
#include "ui/tooltip.h"
#include "uicore/recording_ui.h"
#include "uicore/timer.h"
#include "views/ZTViewServices.h"

namespace {

using zt::gdi::COLORREF;
using zt::gdi::RGB;
using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
using zt::ui::RecordedCall;
namespace ws = zt::ui::ws;
namespace cs = zt::ui::cs;

constexpr std::uint32_t kButton = 1178, kEdit = 1190, kUnitEdit = 1205, kLabel = 1300, kNotifyLabel = 1301,
                        kLink = 1302, kOther = 1400;
// The blank and the quotes are there on purpose: they would split or mangle the address if it were
// passed on as a command line instead of one argument.
constexpr char kAddress[] = "http://example.invalid/a b?q=\"x\"";

// Turns both queues, Qt's own and the kit's message loop, because applies posted by the edits wait
// in the latter. Several rounds are needed since work from one queue can post into the other.
void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// Every custom control is a visible child with a tab stop; `style` only adds bits to these. The
// rectangle is in dialog units, so its size in pixels depends on the font.
ControlTemplate Custom(std::uint32_t id, const char* cls, QRect dlu, std::string text = {}, std::uint32_t style = 0)
{
    return ControlTemplate{ControlId{id}, ControlClass::Custom, cls, std::move(text), dlu,
                           ws::Visible | ws::Child | ws::TabStop | style};
}

// The two labels differ in the notify style, which decides whether a click on them does anything.
// The plain edit at the end belongs to none of the classes under test and serves as a neutral
// place to send the focus. Tab order matters as well: the second numeric edit follows directly on
// the first.
zt::ui::DialogTemplate PageTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = 9052;
    t.dlu = QSize(240, 100);
    t.kind = zt::ui::DialogKind::Child;
    t.controls = {
        Custom(kButton, "ZTSmartButton", {4, 4, 40, 14}, "Up"),
        Custom(kEdit, "ZTSmartEdit", {50, 4, 60, 12}),
        Custom(kUnitEdit, "ZTSmartEdit", {116, 4, 80, 12}),
        Custom(kLabel, "CLabel", {4, 24, 100, 10}, "Ch 01"),
        Custom(kNotifyLabel, "CLabel", {110, 24, 120, 10}, "Ch 01", cs::SsNotify),
        Custom(kLink, "CHyperLink", {4, 40, 200, 10}, kAddress),
        ControlTemplate{ControlId{kOther}, ControlClass::Edit, {}, {}, QRect(4, 60, 60, 12),
                        ws::Visible | ws::Child | ws::TabStop},
    };
    return t;
}

// A page that records where the focus was each time it applied.
class Page : public zt::ui::Dialog {
public:
    // The counter belongs to the caller, so it can still be read after the page is destroyed, when
    // okFocus is gone with it. Without one the page records only the focus.
    explicit Page(QWidget* parent = nullptr, int* applied = nullptr) : Dialog(PageTemplate(), parent), applied_(applied) {}
    std::vector<QWidget*> okFocus;
    void onOK() override
    {
        // Taken before the base class runs, so it is the focus at the moment of applying. The
        // entry is null if no widget of the program has the focus.
        okFocus.push_back(QApplication::focusWidget());
        if (applied_)
            ++*applied_;
        Dialog::onOK();
    }

private:
    int* applied_;
};

// A shown page in a window of its own, so focus and clicks behave as on screen.
struct Shown {
    // The host is declared before the page because members are destroyed in reverse order. The
    // page goes first and detaches itself from its parent; the other way round, the host would try
    // to delete a child that is a member and not on the heap.
    QWidget host;
    Page page{&host};
    std::vector<zt::ui::Notify> seen;
    explicit Shown(bool show = true)
    {
        // Has to come before create, which fails on a template naming an unregistered class.
        ZTRegisterPanelControls();
        // Set before create so that notifications sent while the controls are being made are
        // recorded too.
        page.setNotifyObserver([this](const zt::ui::Notify& n) { seen.push_back(n); });
        EXPECT_TRUE(page.create()) << page.createError();
        // An unshown page still has its controls, and key events sent straight to them work. Tests
        // that need no focus or painting can skip the window.
        if (!show)
            return;
        host.resize(700, 300);
        host.show();
        page.show();
        // Without an active window, setFocus would only remember the widget, and hasFocus and
        // focusWidget would not report it.
        QApplication::setActiveWindow(&host);
        ProcessAll();
    }
    int Clicks(std::uint32_t id) const
    {
        int n = 0;
        // Adds one for each notification that matches on all three points: a command message, from
        // this control, with the clicked code. Focus and change notifications do not count.
        for (const zt::ui::Notify& s : seen)
            n += s.msg == zt::ui::msg::Command && s.id.value == id && s.code == zt::ui::nc::BN_CLICKED;
        return n;
    }
    // Gives null when the control exists but is of another class, just as bind does.
    template <class T>
    T* Item(std::uint32_t id) { return page.bind<T>(id); }
};

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Counts exact matches only; a pixel blended between text and background belongs to neither
// colour.
int CountColour(const QImage& image, COLORREF colour)
{
    const QRgb want = zt::gdi::toQColor(colour).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == want;
    return n;
}

// Rows holding a pixel that differs from the background colour.
std::pair<int, int> InkRows(const QImage& image, QRgb background)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    return {top, bottom};
}

// The paths come in the order they were requested, including requests that were refused.
std::vector<std::string> Opened(const zt::ui::RecordingUiServices& ui)
{
    std::vector<std::string> paths;
    for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::OpenDocument))
        paths.push_back(c.text);
    return paths;
}

// The program's application font: the label face.
class LabelFontServices : public IZTViewServices {
public:
    // Puts itself in place for the whole program and takes itself out again in the destructor.
    // Declare it before the controls that use it, and keep only one alive, since the destructor
    // sets the services to null and does not bring back an earlier one.
    LabelFontServices() { ZTSetViewServices(this); }
    ~LabelFontServices() override { ZTSetViewServices(nullptr); }
    zt::gdi::LOGFONT GetAppLogFont() const override
    {
        zt::gdi::LOGFONT lf;
        // The height is part of the expected picture: the reference drawing in the label test
        // starts from this same font and changes only the face.
        lf.lfHeight = 15;
        lf.setFaceName(zt::gdi::kLabelFace);
        return lf;
    }
};

// An opener that refuses everything (after recording the request).
class RefusingUi : public zt::ui::RecordingUiServices {
public:
    bool openDocument(const std::string& path) override
    {
        // The base class is called for its record only; its answer is dropped, so each request
        // looks like a failed opening.
        RecordingUiServices::openDocument(path);
        return false;
    }
};

// ---- registration -------------------------------------------------------------------------------

TEST(PanelControls, TemplatesMakeTheirClassesOnlyOnceRegistered)
{
    // As before the start-up registered them.
    for (const char* name : {"ZTSmartButton", "ZTSmartEdit", "CLabel", "CHyperLink"})
        zt::ui::registerControlClass(name, {});
    {
        Page page;
        // The error names the first class in the template's order, because creation stops at the
        // first control it cannot make.
        EXPECT_FALSE(page.create());
        EXPECT_THAT(page.createError(), ::testing::HasSubstr("class \"ZTSmartButton\" is not registered"));
    }

    // Registers again what the loop above blanked out. A new page is used for the second attempt,
    // not the one whose creation failed.
    ZTRegisterPanelControls();
    Page page;
    ASSERT_TRUE(page.create()) << page.createError();
    EXPECT_NE(page.bind<ZTSmartButton>(kButton), nullptr);
    auto* edit = page.bind<ZTSmartEdit>(kEdit);
    ASSERT_NE(edit, nullptr);
    // The state an edit starts in: whole numbers without units. A page that wants "10.5 MHz" has
    // to change both flags.
    EXPECT_FALSE(edit->m_bAllowUnitLetters);
    EXPECT_TRUE(edit->m_bIntegerOnly);
    EXPECT_NE(page.bind<ZTSmartEdit>(kUnitEdit), nullptr);
    EXPECT_NE(page.bind<CLabel>(kLabel), nullptr);
    EXPECT_NE(page.bind<CHyperLink>(kLink), nullptr);
    // A class the template does not name there is refused.
    EXPECT_EQ(page.bind<CHyperLink>(kLabel), nullptr);
}

// ---- step button --------------------------------------------------------------------------------

TEST(SmartButton, RepeatsWhileHeldAndStopsWhenReleasedOrLeft)
{
    struct Row {
        const char* what;
        std::uint64_t heldMs;
        std::uint64_t moveOffAtMs; // 0: stays on the button
        int clicks;
    };
    // The first repeat comes at 300 ms, so a hold of exactly 250 has produced none and the single
    // click is that of the release. Moving off at 450 leaves the repeats at 300 and 400; the
    // release outside adds no click, which makes two.
    const Row rows[] = {
        {"short click", 200, 0, 1},
        {"exactly the delay", 250, 0, 1},
        {"held 950 ms", 950, 0, 8}, // repeats at 300..900 and the release's click
        {"moved off while held", 1000, 450, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zt::ui::ManualTimers clock;
        // Installed before the page exists, so the button can only start its timer on this clock.
        zt::ui::setTimers(&clock);
        clock.advance(12345); // the clock does not start at the press
        {
            // The inner block makes the page and its button go away while the hand-driven clock is
            // still installed. Only after that does the row give the timers back.
            Shown s;
            auto* button = s.Item<ZTSmartButton>(kButton);
            ASSERT_NE(button, nullptr);
            const QPoint inside = button->rect().center();
            // Same height as the press but 20 pixels beyond the right edge, so it lies off the
            // button.
            const QPoint outside(button->width() + 20, inside.y());
            QTest::mousePress(button, Qt::LeftButton, {}, inside);
            // Repeating counts as on from the press itself, before the first delay has passed.
            EXPECT_TRUE(button->IsRepeating());
            if (row.moveOffAtMs) {
                clock.advance(row.moveOffAtMs);
                QTest::mouseMove(button, outside);
                EXPECT_FALSE(button->IsRepeating());
                // The total must already be reached at the moment of leaving. The remaining 550 ms
                // and the release outside may not add to it.
                EXPECT_EQ(s.Clicks(kButton), row.clicks);
                clock.advance(row.heldMs - row.moveOffAtMs);
                QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
            } else {
                clock.advance(row.heldMs);
                QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
            }
            EXPECT_EQ(s.Clicks(kButton), row.clicks);
            EXPECT_FALSE(button->IsRepeating());
            EXPECT_EQ(clock.activeCount(), 0u);
            // Another second after the release must bring nothing more; a timer still running
            // would show here as extra clicks.
            clock.advance(1000);
            EXPECT_EQ(s.Clicks(kButton), row.clicks);
        }
        zt::ui::setTimers(nullptr);
    }
}

TEST(SmartButton, AButtonGoneWhileHeldLeavesNoTimer)
{
    zt::ui::ManualTimers clock;
    zt::ui::setTimers(&clock);
    {
        Shown s;
        QTest::mousePress(s.Item<ZTSmartButton>(kButton), Qt::LeftButton);
        // The button is held down and its one timer is running when the block ends and destroys
        // it.
        EXPECT_EQ(clock.activeCount(), 1u);
    }
    EXPECT_EQ(clock.activeCount(), 0u);
    // A timer left behind would fire now and reach into a button that no longer exists.
    clock.advance(1000);
    zt::ui::setTimers(nullptr);
}

// ---- numeric edit -------------------------------------------------------------------------------

TEST(SmartEdit, TakesOnlyTheCharactersItsFlagsAllow)
{
    struct Row {
        bool units, integerOnly;
        const char* typed;
        const char* text;
    };
    // Each row types into an empty field. Without unit letters, letters and the blank are refused,
    // so "10.5 MHz" leaves "10.5" when a point is allowed. With them, letters and blanks pass but
    // other signs still do not: "2 ns, 3 GS/s!" loses the comma, the slash and the exclamation
    // mark. The minus sign passes even for whole numbers.
    const Row rows[] = {
        {false, true, ".", ""},  {false, true, "k", ""},  {false, true, "M", ""},
        {false, true, " ", ""},  {false, true, "#", ""},  {false, true, "-12", "-12"},
        {true, false, "10.5 MHz", "10.5 MHz"},
        {true, true, "10.5 MHz", "105 MHz"}, // the point is no unit letter
        {false, false, "10.5 MHz", "10.5"},
        {true, false, "2 ns, 3 GS/s!", "2 ns 3 GSs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // A new page for each row, so no text carries over from the one before. It need not be
        // shown, as the keys go directly to the edit.
        Shown s(false);
        auto* edit = s.Item<ZTSmartEdit>(kEdit);
        // The flags are set after the control was created and still apply, because the filter
        // looks at them as each key arrives.
        edit->m_bAllowUnitLetters = row.units;
        edit->m_bIntegerOnly = row.integerOnly;
        QTest::keyClicks(edit, row.typed);
        EXPECT_EQ(edit->text8(), row.text);
    }
    // The template's second edit as its page sets it up.
    Shown s(false);
    auto* unit = s.Item<ZTSmartEdit>(kUnitEdit);
    unit->m_bAllowUnitLetters = true;
    unit->m_bIntegerOnly = false;
    QTest::keyClicks(unit, "10.5 MHz");
    EXPECT_EQ(unit->text8(), "10.5 MHz");
    // Keys that only move or delete are not filtered.
    QTest::keyClick(unit, Qt::Key_Home);
    QTest::keyClick(unit, Qt::Key_Delete);
    QTest::keyClick(unit, Qt::Key_End);
    QTest::keyClick(unit, Qt::Key_Backspace);
    EXPECT_EQ(unit->text8(), "0.5 MH");
    // Nor are the editing commands, whose keys carry control characters.
    QTest::keyClick(unit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(unit->selectedText(), "0.5 MH");
    QTest::keyClick(unit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(unit->text8(), "");
    // The mark is cleared first so that the last check can tell that undo set it again. Clearing
    // it must leave the undo history alone, or there would be nothing to bring back.
    unit->MarkModified(false);
    QTest::keyClick(unit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(unit->text8(), "0.5 MH");
    EXPECT_TRUE(unit->IsMarkedModified()) << "changed by a command, the entry waits to be applied";
}

TEST(SmartEdit, TypedTextIsUnderlinedUntilThePageClearsIt)
{
    Shown s;
    auto* edit = s.Item<ZTSmartEdit>(kEdit);
    // A refused key changes nothing, so it must not mark the entry as waiting to be applied.
    QTest::keyClick(edit, '#');
    EXPECT_FALSE(edit->IsMarkedModified());
    // Kept as the blank reference: a pixel that differs from it later belongs to the text.
    const QImage empty = Grab(edit);

    QTest::keyClicks(edit, "-12");
    EXPECT_TRUE(edit->IsMarkedModified());
    const QImage marked = Grab(edit);
    // Clearing the mark leaves the text in place, so the next image differs from the marked one by
    // the underline alone.
    edit->MarkModified(false);
    EXPECT_FALSE(edit->IsMarkedModified());
    const QImage plain = Grab(edit);
    EXPECT_NE(marked, plain);

    // The glyphs of "-12" sit on the baseline: below the lowest ink of the plain text there is
    // nothing but the underline.
    int baseline = -1;
    // The loop goes from top to bottom and overwrites the value each time, so the last row with
    // text ink remains.
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != empty.pixel(x, y))
                baseline = y;
    // Finding no text ink would leave -1, and then the check below would accept a difference
    // anywhere.
    ASSERT_GT(baseline, 0);
    int below = 0;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixel(x, y) != plain.pixel(x, y)) {
                // The underline may not touch a row that holds text; each changed pixel has to lie
                // lower.
                EXPECT_GT(y, baseline);
                ++below;
            }
    // Asks for more than a stray dot, so that the difference really amounts to a line.
    EXPECT_GT(below, 3);

    // Marking from code has to look exactly like typing: same text, same underline, pixel for
    // pixel.
    edit->MarkModified(true);
    EXPECT_TRUE(edit->IsMarkedModified());
    EXPECT_EQ(Grab(edit), marked);
}

TEST(SmartEdit, TabbingOutAppliesOnceAfterTheFocusMovedAndEnterAppliesAtOnce)
{
    Shown s;
    auto* edit = s.Item<ZTSmartEdit>(kEdit);
    QWidget* next = s.page.item(ControlId{kUnitEdit});
    edit->setFocus();
    ProcessAll();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, "5");
    // Tab moves the focus at once, but the apply is only put in the message loop's queue. When the
    // page's onOK runs, the focus is therefore already on the next control, and code in onOK that
    // asks for the focus sees the new place.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_TRUE(s.page.okFocus.empty()); // posted, not yet applied
    ProcessAll();
    ASSERT_EQ(s.page.okFocus.size(), 1u);
    // The recorded focus is the control entered, not the edit that was left.
    EXPECT_EQ(s.page.okFocus[0], next);
    // The kit's focus notification still came first.
    bool killFocus = false;
    // Looks through all the recorded notifications; the edit's own handling of the focus loss must
    // not swallow the ordinary one.
    for (const zt::ui::Notify& n : s.seen)
        killFocus |= n.id.value == kEdit && n.code == zt::ui::nc::EN_KILLFOCUS;
    EXPECT_TRUE(killFocus);

    // Enter reaches the page as well, at once.
    QTest::keyClick(next, Qt::Key_Return);
    ASSERT_EQ(s.page.okFocus.size(), 2u);
    EXPECT_EQ(s.page.okFocus[1], next);
    // Turning the loops afterwards shows that Enter did not also post a second apply.
    ProcessAll();
    EXPECT_EQ(s.page.okFocus.size(), 2u);
}

TEST(SmartEdit, AnApplyPostedToAGonePageDoesNothing)
{
    int applied = 0;
    {
        // Builds the page by hand rather than through Shown, because the page has to be destroyed
        // at a chosen moment while its host lives on. The counter stands outside the block so that
        // it outlasts both.
        QWidget host;
        auto page = std::make_unique<Page>(&host, &applied);
        ZTRegisterPanelControls();
        ASSERT_TRUE(page->create());
        host.resize(700, 300);
        host.show();
        page->show();
        QApplication::setActiveWindow(&host);
        ProcessAll();
        page->item(ControlId{kEdit})->setFocus();
        ProcessAll();
        // Leaving the numeric edit posts the apply. No events are processed after this line, so
        // the message is still waiting when the page is destroyed.
        page->item(ControlId{kOther})->setFocus();
        // Without a message in the queue the test would pass without having tried anything.
        ASSERT_TRUE(zt::ui::MessageLoop::instance().hasPending());
        page.reset();
        // The queue now reaches the message for the destroyed page, which must be dropped without
        // a call into it.
        ProcessAll();
    }
    EXPECT_EQ(applied, 0);
}

// ---- label --------------------------------------------------------------------------------------

TEST(Label, StoresTheLabelConventionAndDrawsMicroAndPlusMinus)
{
    // Stands before the label so that the application font is there when the label paints and goes
    // only after the label has.
    LabelFontServices fonts;
    CLabel label;
    label.resize(120, 24);
    // The bytes are the single-byte codes of micro and plus-minus. They are changed on the way in,
    // so reading the text back gives "<" and ">" and not what was passed.
    zt::ui::setControlText(&label, "5 \xB5s \xB1");
    EXPECT_EQ(zt::ui::controlText(&label), "5 <s >");

    // The expected picture is drawn by hand with the real characters. A new QImage has undefined
    // contents, so the fill has to cover the whole rectangle before any text goes on it.
    QImage want(label.size(), QImage::Format_RGB32);
    {
        // The painter lives in its own block because it must have finished with the image before
        // the image is compared.
        QPainter p(&want);
        zt::gdi::Dc dc(p);
        zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
        zt::gdi::RECT rc{0, 0, label.width(), label.height()};
        dc.FillRect(rc, &face);
        zt::gdi::LOGFONT lf = fonts.GetAppLogFont();
        // The label's face is replaced by an ordinary one that holds the real signs. The label,
        // which uses the label face, has to come out identical to the pixel.
        lf.setFaceName("DejaVu Sans");
        zt::gdi::Font font(lf);
        dc.SelectObject(&font);
        dc.SetTextColor(zt::gdi::GetSysColor(zt::gdi::COLOR_WINDOWTEXT));
        dc.SetBkMode(zt::gdi::TRANSPARENT);
        // Without the no-prefix flag an ampersand in a text would turn into an underline.
        dc.DrawText(QString::fromUtf8("5 µs ±"), &rc, zt::gdi::DT_NOPREFIX);
    }
    const QImage got = Grab(&label);
    EXPECT_EQ(got, want);
    // And not the plain characters.
    zt::ui::setControlText(&label, "5 <s > ");
    EXPECT_EQ(Grab(&label), got);
}

TEST(Label, ChainedSettersChangeColourAndFont)
{
    CLabel label;
    label.resize(160, 40);
    zt::ui::setControlText(&label, "Ch 01");
    const QRgb face = zt::gdi::toQColor(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE)).rgb();
    const auto before = InkRows(Grab(&label), face);
    // A first row of -1 would mean that no text was drawn, and the comparison of heights below
    // would say nothing.
    ASSERT_GE(before.first, 0);

    // Each setter returns the label itself, which is what makes the chain possible. The font
    // setters add to each other: the bold weight must not reset the height just set.
    label.SetFontHeight(16).SetFontBold().SetTextColor(RGB(0, 0, 128));
    EXPECT_EQ(label.GetLogFont().lfWeight, zt::gdi::FW_BOLD);
    EXPECT_EQ(label.GetLogFont().lfHeight, 16);
    const QImage image = Grab(&label);
    const auto after = InkRows(image, face);
    // Compares the extent of the ink, not its position, so the text may move while it grows.
    EXPECT_GT(after.second - after.first, before.second - before.first);
    const int ink = CountColour(image, RGB(0, 0, 128));
    EXPECT_GT(ink, 20);
    // Every pixel is background or ink.
    EXPECT_EQ(ink + CountColour(image, zt::gdi::fromQColor(QColor(face))), image.width() * image.height());

    // The background brush shows from the next paint on.
    label.SetBkColor(RGB(255, 255, 0));
    // The text covers only a small part, so more than half the area in the new colour means that
    // the background was filled and not just a few pixels touched.
    EXPECT_GT(CountColour(Grab(&label), RGB(255, 255, 0)), image.width() * image.height() / 2);
}

TEST(Label, ANotifyLabelOpensOnlyWebAndMailAddresses)
{
    struct Row {
        std::uint32_t id;
        const char* text;
        bool opens;
    };
    // The scheme decides, in upper or lower case. A path, a file address and plain text are
    // refused even on a notify label, so label text can never start a local program. The last row
    // has a good address but a label without the notify style, and nothing opens.
    const Row rows[] = {
        {kNotifyLabel, "http://example.invalid/x", true},
        {kNotifyLabel, "HTTPS://example.invalid/y", true},
        {kNotifyLabel, "mailto:lab@example.invalid", true},
        {kNotifyLabel, "/bin/sh", false},
        {kNotifyLabel, "Ch 01", false},
        {kNotifyLabel, "file:///bin/sh", false},
        {kLabel, "http://example.invalid/x", false}, // no notify style
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A fresh recorder for each row, so an opening from an earlier one cannot be taken for
        // this row's.
        zt::ui::RecordingUiServices ui;
        Shown s;
        // The text is replaced after creation, so the label has to judge the text it shows at the
        // moment of the click.
        s.page.setItemText(ControlId{row.id}, row.text);
        QTest::mouseClick(s.page.item(ControlId{row.id}), Qt::LeftButton);
        EXPECT_EQ(Opened(ui), row.opens ? std::vector<std::string>{row.text} : std::vector<std::string>{});
    }
}

// ---- hyperlink ----------------------------------------------------------------------------------

TEST(HyperLink, ColourRuleTakesTheFirstStateThatHolds)
{
    struct Row {
        bool hover, pressed, visited;
        std::uint32_t style;
        COLORREF colour;
    };
    const std::uint32_t def = CHyperLink::kDefaultStyle;
    // The order is hover, pressed, visited, then the plain link colour. Hover counts only with
    // StyleUseHover, and pressed is passed over with StyleNoActiveColor: pressed and visited
    // together give 0x808000 by default but fall through to 0x800080 with that style. The values
    // have blue in the high byte and red in the low one, so 0xFF0000 is blue.
    const Row rows[] = {
        {false, false, false, def, 0xFF0000},
        {true, false, false, def, 0xFF0000},
        {true, false, false, def | CHyperLink::StyleUseHover, 0x0000FF},
        {true, true, true, def | CHyperLink::StyleUseHover, 0x0000FF},
        {false, true, false, def, 0x808000},
        {false, true, true, def, 0x808000},
        {false, true, true, def | CHyperLink::StyleNoActiveColor, 0x800080},
        {false, true, false, def | CHyperLink::StyleNoActiveColor, 0xFF0000},
        {false, false, true, def, 0x800080},
        {true, false, true, def, 0x800080},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CHyperLink::ColourFor(r.hover, r.pressed, r.visited, r.style), r.colour)
            << r.hover << r.pressed << r.visited << " style " << r.style;
}

TEST(HyperLink, FitsItsRectangleToTheTextAsTheStyleAlignsIt)
{
    struct Row {
        const char* what;
        std::uint32_t style;
        zt::gdi::RECT want;
    };
    // Centring leaves 100 - 40 = 60 spare columns, 30 on each side, hence 40 to 80. Vertically 21
    // - 14 = 7 rows are spare; half of that, cut to 3, is taken off at top and bottom, giving 23
    // to 38. The result is one row taller than the text.
    const zt::gdi::RECT rc{10, 20, 110, 41}; // 100 x 21
    const zt::gdi::SIZE extent{40, 14};
    const Row rows[] = {
        {"left", 0, {10, 20, 50, 34}},
        {"centre", cs::SsCenter, {40, 20, 80, 34}},
        {"right", cs::SsRight, {70, 20, 110, 34}},
        {"centred vertically", cs::SsCenterImage, {10, 23, 50, 38}},
        {"centred both ways", cs::SsCenter | cs::SsCenterImage, {40, 23, 80, 38}},
        {"right, centred vertically", cs::SsRight | cs::SsCenterImage, {70, 23, 110, 38}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CHyperLink::FitToText(rc, extent, row.style), row.want) << row.what;
    // A text wider than the rectangle grows it the same ways.
    EXPECT_EQ(CHyperLink::FitToText(rc, {120, 30}, cs::SsCenter | cs::SsCenterImage), (zt::gdi::RECT{0, 16, 120, 45}));

    // The live control is fitted when it comes alive.
    Shown s;
    auto* link = s.Item<CHyperLink>(kLink);
    ASSERT_TRUE(link->IsActive());
    // The height follows from the link's own font and not from the ten dialog units in the
    // template.
    EXPECT_EQ(link->height(), QFontMetrics(link->font()).height());
    // The template's rectangle is converted to pixels first, so both widths are in the same unit.
    EXPECT_LT(link->width(), s.page.mapDialogRect(QRect(4, 40, 200, 10)).width());
}

TEST(HyperLink, AClickOpensTheAddressAsOneArgumentAndTurnsItVisited)
{
    zt::ui::RecordingUiServices ui;
    Shown s;
    auto* link = s.Item<CHyperLink>(kLink);
    ASSERT_TRUE(link->IsActive());
    // No address was set, so the link uses its own text as the address.
    EXPECT_EQ(link->GetURL(), kAddress);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    const QImage before = Grab(link);
    EXPECT_GT(CountColour(before, CHyperLink::kLinkColour), 10);
    // A count of zero is the starting point that gives the check after the click its meaning.
    EXPECT_EQ(CountColour(before, CHyperLink::kVisitedColour), 0);

    QTest::mouseClick(link, Qt::LeftButton);
    // One request with the whole text, blank and quotes included: nothing was split off or
    // escaped.
    EXPECT_EQ(Opened(ui), std::vector<std::string>{kAddress});
    EXPECT_TRUE(link->IsVisited());
    // The click took the focus; once it moves on (as to the opened page) the link shows visited.
    EXPECT_TRUE(link->hasFocus());
    // Visited already holds, but a focused link draws as active, and that state comes first in the
    // colour rule.
    EXPECT_GT(CountColour(Grab(link), CHyperLink::kActiveColour), 10);
    // Moves the focus to the plain edit, which takes away the active state and lets the visited
    // colour show.
    s.page.item(ControlId{kOther})->setFocus();
    ProcessAll();
    const QImage after = Grab(link);
    EXPECT_GT(CountColour(after, CHyperLink::kVisitedColour), 10);
    EXPECT_EQ(CountColour(after, CHyperLink::kLinkColour), 0);
    EXPECT_TRUE(ui.callsOf(RecordedCall::Kind::MessageBox).empty());
}

TEST(HyperLink, TipSpaceDownClickAndHover)
{
    zt::ui::RecordingUiServices ui;
    Shown s;
    auto* link = s.Item<CHyperLink>(kLink);
    // Sends the event Qt would send for a resting pointer and then reads the tip's text, so no
    // waiting is needed. Each call asks afresh and sees a changed address.
    auto tipText = [&] {
        QHelpEvent help(QEvent::ToolTip, link->rect().center(), link->mapToGlobal(link->rect().center()));
        QApplication::sendEvent(link, &help);
        return link->GetToolTips()->window()->tipText();
    };
    EXPECT_EQ(tipText(), kAddress);
    // Changes what is opened and what the tip says, while the text on the page stays as it was.
    link->SetURL("https://example.invalid/other");
    EXPECT_EQ(tipText(), "https://example.invalid/other");
    EXPECT_EQ(zt::ui::controlText(link), kAddress); // the text stays

    // Space opens the focused link.
    link->setFocus();
    ProcessAll();
    // The request carries the address set above and not the visible text.
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_EQ(Opened(ui), std::vector<std::string>{"https://example.invalid/other"});

    // With StyleDownClick the press opens, the release does not open again.
    ui.clear();
    link->SetLinkStyle(CHyperLink::kDefaultStyle | CHyperLink::StyleDownClick);
    // Press and release are sent apart, to see which of the two does the opening.
    QTest::mousePress(link, Qt::LeftButton);
    EXPECT_EQ(Opened(ui).size(), 1u);
    QTest::mouseRelease(link, Qt::LeftButton);
    EXPECT_EQ(Opened(ui).size(), 1u);

    // Without StyleUseHover hovering keeps the colour; with it the link turns the hover colour.
    link->SetLinkStyle(CHyperLink::kDefaultStyle | CHyperLink::StyleNoActiveColor);
    const QImage still = Grab(link);
    // The event wants the same point three times: within the link, within its window and on the
    // screen.
    QEnterEvent enter(link->rect().center(), link->mapTo(link->window(), link->rect().center()),
                      link->mapToGlobal(link->rect().center()));
    QApplication::sendEvent(link, &enter);
    // Hovering is tracked in either case; the style only decides whether the colour follows it.
    EXPECT_TRUE(link->IsHovering());
    EXPECT_EQ(Grab(link), still);
    // No new enter event is sent: the link still counts as hovered, so the change of style alone
    // must bring the hover colour.
    link->SetLinkStyle(CHyperLink::kDefaultStyle | CHyperLink::StyleNoActiveColor | CHyperLink::StyleUseHover);
    EXPECT_GT(CountColour(Grab(link), CHyperLink::kHoverColour), 10);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->IsHovering());
    // The hover style is still set here, but with the pointer gone the picture must be the earlier
    // one again.
    EXPECT_EQ(Grab(link), still);

    // No hand with StyleNoHandCursor.
    link->SetLinkStyle(CHyperLink::kDefaultStyle | CHyperLink::StyleNoHandCursor);
    EXPECT_NE(link->cursor().shape(), Qt::PointingHandCursor);
}

TEST(HyperLink, ARefusedLinkBeepsSaysWhyAndStaysUnvisited)
{
    struct Row {
        std::string address;
        std::string text;
    };
    // The opener refuses both without giving a reason, so the link works out the text from the
    // address itself: a web address gets the missing association, a path that does not exist the
    // missing file.
    const Row rows[] = {
        {kAddress, "There is no application associated\nwith the given filename extension."},
        {"/nonexistent/zentrav/README.md", "The specified file was not found."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // Stands before the page so that the click finds the refusing opener in place.
        RefusingUi ui;
        Shown s;
        auto* link = s.Item<CHyperLink>(kLink);
        link->SetURL(row.address);
        QTest::mouseClick(link, Qt::LeftButton);
        // Even the missing file is handed to the opener first; the reason is looked for only after
        // the refusal.
        EXPECT_EQ(Opened(ui), std::vector<std::string>{row.address});
        const auto beeps = ui.callsOf(RecordedCall::Kind::Beep);
        EXPECT_EQ(beeps.size(), 1u);
        const auto boxes = ui.callsOf(RecordedCall::Kind::MessageBox);
        // Stops here on a wrong count, since the first box is read next.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Can't open link:\n\n" + row.text);
        EXPECT_EQ(boxes[0].icon, zt::ui::BoxIcon::Warning);
        // Only a successful opening marks a link as visited, so a failed one keeps its colour.
        EXPECT_FALSE(link->IsVisited());
    }
}

TEST(HyperLink, ResultCodesAndTheirTexts)
{
    // The line breaks and the blank that ends the text for 26 are part of what is compared. Known
    // codes stop at 32; 33 and 99 above it and -1 below zero take the general text, which carries
    // the number.
    const std::pair<int, const char*> texts[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {99, "Unknown Error (99) occurred."},
        {-1, "Unknown Error (-1) occurred."},
        {33, "Unknown Error (33) occurred."},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(CHyperLink::OpenErrorText(code), text) << code;

    // A real file is needed, because the failure code depends on whether the path exists.
    zt::testkit::TempDir dir("link");
    zt::testkit::writeFile(dir / "here.txt", "x");
    const std::string here = (dir / "here.txt").string();
    const std::pair<std::string, int> codes[] = {
        {"http://example.invalid/", 31}, {"mailto:lab@example.invalid", 31}, {here, 31},
        {"file://" + here, 31},          {(dir / "gone.txt").string(), 2},   {"file://" + (dir / "gone.txt").string(), 2},
        {"Ch 01", 2},
    };
    for (const auto& [address, code] : codes)
        EXPECT_EQ(CHyperLink::OpenFailureCode(address), code) << address;
}

} // namespace
