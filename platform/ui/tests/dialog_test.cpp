// Dialogs from templates: classes by id, sizes in dialog units, notifications of user actions
// and of code, radio groups, check boxes, spins, sliders, keys and help.
#include "kittest.h"
#include "uitest/captions.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "ui/application.h"
#include "ui/dialog.h"
#include "ui/tabctrl.h"
#include "uicore/recording_ui.h"
#include "uicore/timer.h"

#include <QPainter>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

using namespace zt::ui;
using namespace zt::ui::kittest;

namespace {

// A custom class as the program registers its own (a colour swatch).
class Swatch : public QWidget {
public:
    using QWidget::QWidget;
};

// Id of the template that everyClass builds. The F1 test relies on it: the help value expected
// there without an explicit context is 0x20000 + 214 = 131286.
constexpr std::uint32_t kPage = 214;

// Builds one template row; the rectangle is x, y, width and height in dialog units. Child and
// Visible are added to each control, so a hidden one needs its Visible bit cleared afterwards.
ControlTemplate ctl(std::uint32_t id, ControlClass cls, QRect dlu, std::uint32_t style = 0, std::string text = {})
{
    ControlTemplate c;
    c.id = ControlId{id};
    c.cls = cls;
    c.dlu = dlu;
    c.style = style | ws::Child | ws::Visible;
    c.text = std::move(text);
    return c;
}

// The template most tests share, with a control of each class used here. Tests reach into it by
// position as well as by id: [0] is button 100, [13] edit 131, [26] the custom control 220 and
// [27] the hidden static 230. A row added in the middle shifts these positions and needs the
// indexes changed with it.
DialogTemplate everyClass(DialogKind kind = DialogKind::Child)
{
    // The class name has to be known before a dialog is created from the template, so it is
    // registered here with each call. The factory hands the new widget to the parent it is given.
    registerControlClass("TestSwatch", [](const ControlTemplate&, QWidget* parent) { return new Swatch(parent); });
    DialogTemplate t;
    t.id = kPage;
    t.caption = "Board";
    // Several controls lie below these 42 units. The page keeps the template's size all the same,
    // as the page size test expects.
    t.dlu = QSize(152, 42);
    t.kind = kind;
    const std::uint32_t tab = ws::TabStop;
    // Order carries meaning here. A radio with the Group style starts a group that runs until the
    // next one: 110 to 112, then 113 and 114, then 115 by itself. Up-down 190 has the auto-buddy
    // bit and takes the control just before it, edit 189, while 191 and 192 have none. The tab
    // order follows this order too.
    t.controls = {
        ctl(100, ControlClass::Button, {2, 2, 30, 10}, tab | bs::DefPushButton, "Apply"),
        ctl(101, ControlClass::CheckBox, {2, 14, 30, 10}, tab | bs::AutoCheckBox, "Auto"),
        ctl(102, ControlClass::CheckBox, {2, 26, 30, 10}, tab | bs::AutoThreeState, "Three"),
        ctl(103, ControlClass::CheckBox, {34, 2, 30, 10}, tab | bs::CheckBox, "Manual"),
        ctl(110, ControlClass::Radio, {34, 14, 10, 10}, tab | ws::Group | bs::AutoRadioButton, "A1"),
        ctl(111, ControlClass::Radio, {44, 14, 10, 10}, bs::AutoRadioButton, "A2"),
        ctl(112, ControlClass::Radio, {54, 14, 10, 10}, bs::AutoRadioButton, "A3"),
        ctl(113, ControlClass::Radio, {34, 26, 10, 10}, tab | ws::Group | bs::AutoRadioButton, "B1"),
        ctl(114, ControlClass::Radio, {44, 26, 10, 10}, bs::AutoRadioButton, "B2"),
        ctl(115, ControlClass::Radio, {54, 26, 10, 10}, tab | ws::Group | bs::RadioButton, "N"),
        ctl(120, ControlClass::Group, {66, 0, 40, 20}, 0, "Group"),
        ctl(121, ControlClass::Static, {66, 22, 40, 8}, 0, "Label"),
        ctl(130, ControlClass::Edit, {108, 2, 40, 10}, tab),
        ctl(131, ControlClass::Edit, {108, 14, 40, 10}, tab),
        ctl(140, ControlClass::Combo, {108, 26, 40, 40}, tab | cs::CbsDropDownList),
        ctl(141, ControlClass::Combo, {108, 38, 40, 40}, tab | cs::CbsDropDown | cs::CbsSort),
        ctl(150, ControlClass::ListBox, {0, 44, 40, 30}, tab),
        ctl(151, ControlClass::CheckList, {42, 44, 40, 30}, tab),
        ctl(160, ControlClass::ListView, {84, 44, 60, 30}, tab | cs::LvsReport),
        ctl(170, ControlClass::Tree, {0, 76, 40, 30}, tab),
        ctl(180, ControlClass::Tab, {42, 76, 60, 30}, tab),
        ctl(189, ControlClass::Edit, {104, 76, 30, 10}, tab),
        ctl(190, ControlClass::UpDown, {134, 76, 8, 10}, 0x10 /* auto buddy */ | cs::UdsArrowKeys | cs::UdsSetBuddyInt),
        ctl(191, ControlClass::UpDown, {144, 76, 8, 10}),
        ctl(200, ControlClass::Slider, {104, 88, 40, 10}, tab),
        ctl(210, ControlClass::Progress, {104, 100, 40, 6}),
        ctl(220, ControlClass::Custom, {0, 108, 20, 10}),
        ctl(230, ControlClass::Static, {22, 108, 20, 8}, 0, "hidden"),
        ctl(231, ControlClass::Edit, {44, 108, 20, 10}, tab | ws::Disabled),
        ctl(192, ControlClass::UpDown, {66, 108, 16, 8}, cs::UdsHorz),
    };
    // Position 26 is control 220, the one row of class Custom; its class name has to match the one
    // registered above.
    t.controls[26].customClass = "TestSwatch";
    // Position 27 is static 230, which gives the tests one control that is hidden although its
    // page is not.
    t.controls[27].style &= ~ws::Visible;
    return t;
}

struct Page : Dialog {
    using Dialog::Dialog;
    // Count the calls of the virtual functions, so a test can tell which of several dialogs got an
    // OK or Cancel and how many times.
    int oks = 0, cancels = 0, inits = 0;
    // Runs inside create, through bindControls, so it has to be set before create is called. Left
    // empty, it is skipped.
    std::function<void(Page&)> binder;
    void bindControls() override
    {
        if (binder) binder(*this);
    }
    bool onInitDialog() override
    {
        ++inits;
        return true;
    }
    void onOK() override
    {
        ++oks;
        // Passing the call on keeps the usual ending of the dialog; without it a modal page would
        // stay open after OK.
        Dialog::onOK();
    }
    void onCancel() override
    {
        ++cancels;
        Dialog::onCancel();
    }
};

// A shown page in a window of its own, so that focus and clicks behave as on screen.
struct Shown {
    // Members are destroyed in reverse order: the recorder first, then the page, then the host.
    // The page has thus left its parent before the host deletes its remaining children, which
    // matters because the page is a member and was not made with new.
    QWidget host;
    Page page;
    Recorder rec;
    explicit Shown(DialogKind kind = DialogKind::Child) : page(everyClass(kind), &host), rec(page)
    {
        // A non-fatal check, because the fatal kind returns from its function and cannot be used
        // in a constructor.
        EXPECT_TRUE(page.create()) << page.createError();
        host.resize(600, 400);
        host.show();
        page.show();
        // Widgets get the keyboard focus within the active window, so without this the focus
        // notifications would not come.
        QApplication::setActiveWindow(&host);
        processAll();
    }
};

} // namespace

// 3*5/2 is 7.5 and gives 8, -7.5 gives -8, and 7*6/4 = 10.5 gives 11. A zero divisor yields -1
// instead of a division.
TEST(DialogTemplate, MulDivRoundsHalfAwayFromZero)
{
    const struct {
        int a, b, c, want;
    } cases[] = {{3, 5, 2, 8}, {-3, 5, 2, -8}, {3, -5, 2, -8}, {10, 6, 4, 15}, {7, 6, 4, 11}, {1, 1, 0, -1}, {0, 9, 8, 0}};
    for (const auto& k : cases) EXPECT_EQ(mulDiv(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
}

TEST(DialogTemplate, PageSizeIsMapDialogRectOfMeasuredBaseUnits)
{
    // Base units measured here the long way round, through a device context of the drawing layer.
    zt::gdi::Dc dc;
    ASSERT_TRUE(dc.CreateIC());
    zt::gdi::LOGFONT lf;
    // Turns 8 points into pixels: at 96 dots per inch, 8*96/72 = 10.67 rounds to 11. The minus
    // sign asks for character height rather than cell height.
    lf.lfHeight = -mulDiv(8, dc.GetDeviceCaps(zt::gdi::LOGPIXELSY), 72);
    lf.setFaceName("MS Sans Serif");
    zt::gdi::Font f(lf);
    dc.SelectObject(&f);
    // The average letter width, rounded: the text holds 52 letters, so dividing by 26 gives twice
    // the average, and adding 1 before halving rounds it. An extent of 317 gives 12, then 13/2 =
    // 6.
    const int bx = (dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx / 26 + 1) / 2;
    zt::gdi::TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    ASSERT_GT(bx, 1);
    ASSERT_GT(tm.tmHeight, 4);

    // Without captions, and without edits (whose boxes here are lower than a line of text),
    // nothing needs more room than the template gives it.
    DialogTemplate t = everyClass();
    // Captions wider than their boxes would make the layout grow the page, and the exact sizes
    // below would no longer hold.
    for (ControlTemplate& c : t.controls) c.text.clear();
    std::erase_if(t.controls, [](const ControlTemplate& c) { return c.cls == ControlClass::Edit; });
    Page page(t);
    ASSERT_TRUE(page.create()) << page.createError();
    EXPECT_EQ(page.baseUnits(), (BaseUnits{bx, tm.tmHeight}));
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height.
    // With base units of 6 by 13 the page is 152*6/4 = 228 wide and 42*13/8 = 68.25, rounded to
    // 68, high.
    EXPECT_EQ(page.size(), QSize(mulDiv(152, bx, 4), mulDiv(42, tm.tmHeight, 8)));
    // A control's rectangle maps its edges, so neighbours meet without gaps.
    EXPECT_EQ(page.item(ControlId{101})->geometry(),
              QRect(QPoint(mulDiv(2, bx, 4), mulDiv(14, tm.tmHeight, 8)),
                    QPoint(mulDiv(32, bx, 4) - 1, mulDiv(24, tm.tmHeight, 8) - 1)));
}

TEST(DialogTemplate, EveryClassResolvesWithFlagsAndTabOrder)
{
    QWidget host;
    DialogTemplate t = everyClass();
    // Guards the index used on the next line: if the rows of everyClass move, the test stops here
    // instead of changing another control.
    ASSERT_EQ(t.controls[13].id.value, 131u);
    t.controls[13].style &= ~ws::TabStop;
    Page page(t, &host);
    int bound = 0;
    page.binder = [&](Page& p) {
        // Each successful bind adds 1, so a total of 16 means that all sixteen rows resolved to
        // the class asked for.
        bound += p.bind<PushButton>(100) != nullptr;
        bound += p.bind<CheckBox>(102) != nullptr;
        bound += p.bind<RadioButton>(115) != nullptr;
        bound += p.bind<GroupBox>(120) != nullptr;
        bound += p.bind<StaticText>(121) != nullptr;
        bound += p.bind<Edit>(130) != nullptr;
        bound += p.bind<ComboBox>(141) != nullptr;
        bound += p.bind<ListBox>(150) != nullptr;
        bound += p.bind<CheckListBox>(151) != nullptr;
        bound += p.bind<ListView>(160) != nullptr;
        bound += p.bind<TreeCtrl>(170) != nullptr;
        bound += p.bind<TabControl>(180) != nullptr;
        bound += p.bind<UpDown>(190) != nullptr;
        bound += p.bind<Slider>(200) != nullptr;
        bound += p.bind<ProgressBar>(210) != nullptr;
        bound += p.bind<Swatch>(220) != nullptr;
    };
    ASSERT_TRUE(page.create()) << page.createError();
    EXPECT_EQ(bound, 16);
    EXPECT_EQ(page.inits, 1);
    // Visibility is asked relative to the page, because nothing is on screen in this test and a
    // plain visibility query would be false for all controls.
    EXPECT_TRUE(page.isItemVisibleTo(ControlId{121}));
    EXPECT_FALSE(page.isItemVisibleTo(ControlId{230}));
    EXPECT_TRUE(page.isItemEnabled(ControlId{130}));
    EXPECT_FALSE(page.isItemEnabled(ControlId{231}));
    // Control 189 comes directly before the up-down in the template, which is how the auto-buddy
    // style finds it.
    EXPECT_EQ(page.bind<UpDown>(190)->buddy(), page.item(ControlId{189}));
    // Without the tab-stop style a control takes the focus by click only.
    EXPECT_EQ(page.item(ControlId{131})->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_NE(page.item(ControlId{131})->focusPolicy() & Qt::ClickFocus, 0);
    EXPECT_NE(page.item(ControlId{130})->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(page.item(ControlId{191})->focusPolicy(), Qt::NoFocus);

    // The focus chain follows the template among the controls that take the focus.
    std::vector<std::uint32_t> want;
    // The expected order comes from the template rows, leaving out controls whose focus policy has
    // no tab focus, such as edit 131 after the change above.
    for (const ControlTemplate& c : page.dialogTemplate().controls) {
        QWidget* w = page.item(c.id);
        if (w->focusPolicy() & Qt::TabFocus) want.push_back(c.id.value);
    }
    std::vector<std::uint32_t> chain;
    QWidget* first = page.item(ControlId{want.front()});
    QWidget* w = first;
    // Walks Qt's circular focus chain once around. Widgets inside a control, such as a combo's
    // line edit, are on the chain as well, so those without an id or not directly on the page are
    // left out. The limit of 100 ends the walk if collected ids keep coming without a return to
    // the start.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            if (auto id = controlId(w).value; id != 0 && w->parentWidget() == &page) chain.push_back(id);
        w = w->nextInFocusChain();
    } while (w != first && chain.size() < 100);
    EXPECT_EQ(chain, want);
}

TEST(DialogTemplate, FailuresNameTheControl)
{
    Page wrong(everyClass());
    // Control 130 is an edit, so asking for it as a combo box makes the whole create fail, not
    // just the bind.
    wrong.binder = [](Page& p) { p.bind<ComboBox>(130); };
    EXPECT_FALSE(wrong.create());
    EXPECT_NE(wrong.createError().find("control 130"), std::string::npos) << wrong.createError();
    // A failed create leaves no controls behind, not even those made before the failing bind.
    EXPECT_TRUE(wrong.controls().empty());

    Page missing(everyClass());
    missing.binder = [](Page& p) { p.bind<Edit>(999); };
    EXPECT_FALSE(missing.create());
    EXPECT_NE(missing.createError().find("control 999"), std::string::npos) << missing.createError();

    DialogTemplate t = everyClass();
    t.controls[26].customClass = "NoSuchClass";
    Page unknown(t);
    EXPECT_FALSE(unknown.create());
    EXPECT_NE(unknown.createError().find("control 220"), std::string::npos) << unknown.createError();
    EXPECT_NE(unknown.createError().find("NoSuchClass"), std::string::npos);

    // Constructed from an id for which no template is found. create then fails, and doModal
    // returns -1 without entering a modal loop.
    Page noTemplate(4711u);
    EXPECT_FALSE(noTemplate.create());
    EXPECT_EQ(noTemplate.doModal(), -1);
}

// Runs a table of user actions on one page and compares the notifications each gives. The rows
// share the page and run in order, so a row starts from the selection and focus that the earlier
// ones left.
TEST(DialogControls, EachUserActionNotifiesOnce)
{
    Shown s;
    Page& p = s.page;
    auto* combo = p.bind<ComboBox>(140);
    combo->addString("one", 1);
    combo->addString("two", 2);
    // With row 0 chosen, the Down key in the "combo pick" row has a real change to make and ends
    // on index 1, which is checked after the loop.
    combo->setCurSel(0);
    auto* list = p.bind<ListBox>(150);
    list->addString("a");
    list->addString("b");
    auto* checks = p.bind<CheckListBox>(151);
    checks->addString("x");
    // The space bar toggles the current row of the check list, so there has to be one.
    checks->setCurSel(0);
    auto* lv = p.bind<ListView>(160);
    lv->insertColumn(0, {"Name", 80});
    lv->insertItem(0, "first");
    lv->insertItem(1, "second");
    auto* tabs = p.bind<TabControl>(180);
    tabs->insertItem(0, "T1");
    tabs->insertItem(1, "T2");
    processAll();

    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<Seen> want;
    } cases[] = {
        {"button click", [&] { click(p.item(ControlId{100})); }, {command(100, nc::BN_CLICKED)}},
        {"check click", [&] { click(p.item(ControlId{101})); }, {command(101, nc::BN_CLICKED)}},
        {"combo pick", [&] { key(combo, Qt::Key_Down); }, {command(140, nc::CBN_SELCHANGE), command(140, nc::CBN_SELENDOK)}},
        {"typing", [&] { type(p.item(ControlId{130}), "7"); }, {command(130, nc::EN_CHANGE)}},
        {"combo focus", [&] { p.item(ControlId{141})->setFocus(); processAll(); }, {command(141, nc::CBN_SETFOCUS)}},
        {"combo typing", [&] { type(p.bind<ComboBox>(141)->lineEdit(), "a"); }, {command(141, nc::CBN_EDITCHANGE)}},
        {"focus loss", [&] { p.item(ControlId{130})->setFocus(); processAll(); s.rec.clear();
                             p.item(ControlId{131})->setFocus(); processAll(); },
         {command(130, nc::EN_KILLFOCUS), command(131, nc::EN_SETFOCUS)}},
        {"list click", [&] { click(list->viewport(), list->visualItemRect(list->item(1)).center()); },
         {command(150, nc::LBN_SELCHANGE)}},
        {"list double-click", [&] { mouse(list->viewport(), QEvent::MouseButtonDblClick,
                                          list->visualItemRect(list->item(1)).center()); },
         {command(150, nc::LBN_DBLCLK)}},
        {"check-list toggle", [&] { checks->setFocus(); processAll(); s.rec.clear(); key(checks, Qt::Key_Space, " "); },
         {command(151, nc::CLBN_CHKCHANGE)}},
        {"tab change", [&] { click(tabs->tabBar(), tabs->tabBar()->tabRect(1).center()); },
         {ntf(180, nc::TCN_SELCHANGING), ntf(180, nc::TCN_SELCHANGE)}},
    };
    for (const auto& c : cases) {
        // Also drops what the setup or the previous row recorded.
        s.rec.clear();
        c.act();
        processAll();
        // Focus changes that come with a click are not what a row is about, except the focus row.
        const bool focusRow = std::string(c.what) == "focus loss" || std::string(c.what) == "combo focus";
        // Compares by code alone, whatever the control, and keeps the order of the remaining
        // notifications, which the comparison with the wanted list depends on.
        std::vector<Seen> got;
        for (const Seen& x : s.rec.seen()) {
            const int code = std::get<2>(x);
            const bool focus = code == nc::EN_SETFOCUS || code == nc::EN_KILLFOCUS || code == nc::CBN_SETFOCUS ||
                               code == nc::CBN_KILLFOCUS;
            if (!focus || focusRow) got.push_back(x);
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
    // Confirms that the actions changed the controls' state as well as sending notifications.
    EXPECT_EQ(checks->getCheck(0), 1);
    EXPECT_EQ(tabs->getCurSel(), 1);
    EXPECT_EQ(combo->getCurSel(), 1);

    // List-view clicks report the row.
    s.rec.clear();
    const QPoint row1 = lv->itemRect(1).center();
    // One double-click must give a single NM_CLICK and a single NM_DBLCLK, both naming row 1.
    doubleClick(lv->viewport(), row1);
    processAll();
    int clicks = 0, dbl = 0;
    for (const Notify& n : s.rec.all) {
        if (n.id.value != 160) continue;
        clicks += n.code == nc::NM_CLICK;
        dbl += n.code == nc::NM_DBLCLK;
        if (n.code == nc::NM_CLICK || n.code == nc::NM_DBLCLK) {
            EXPECT_EQ(n.item, 1);
        }
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dbl, 1);
}

// Makes the same changes by code that the previous test makes as a user. Selection, check, tab and
// slider changes stay silent, while setting an edit's text does notify.
TEST(DialogControls, CodeChangesNotifyAsThePlatformDoes)
{
    Shown s;
    Page& p = s.page;
    auto* combo = p.bind<ComboBox>(140);
    combo->addString("one");
    combo->addString("two");
    auto* tabs = p.bind<TabControl>(180);
    tabs->insertItem(0, "T1");
    tabs->insertItem(1, "T2");
    auto* checks = p.bind<CheckListBox>(151);
    checks->addString("x");
    auto* list = p.bind<ListBox>(150);
    list->addString("a");
    // Discards anything recorded while the lists were filled, so the empty list expected below
    // speaks for the setters alone.
    s.rec.clear();

    combo->setCurSel(1);
    // Matches a prefix without regard to case, so "ON" finds "one" at index 0 and replaces the
    // selection of index 1 made just before.
    combo->selectString(-1, "ON");
    p.checkItem(ControlId{101}, 1);
    p.checkItem(ControlId{111}, 1);
    tabs->setCurSel(1);
    p.bind<Slider>(200)->setPos(40);
    checks->setCheck(0, 1);
    list->setCurSel(0);
    processAll();
    EXPECT_TRUE(s.rec.seen().empty());
    EXPECT_EQ(combo->getCurSel(), 0);
    EXPECT_EQ(tabs->getCurSel(), 1);

    // An edit's new text notifies once, also when the text does not change.
    p.setItemText(ControlId{130}, "12.5");
    // The same value a second time still sends EN_CHANGE, so a handler that sets the text of its
    // own edit would be called again.
    p.setItemText(ControlId{130}, "12.5");
    EXPECT_EQ(s.rec.seen(), (std::vector<Seen>{command(130, nc::EN_CHANGE), command(130, nc::EN_CHANGE)}));
    EXPECT_EQ(p.itemText(ControlId{130}), "12.5");
}

TEST(DialogControls, RadioGroupsFollowTheTemplate)
{
    Shown s;
    Page& p = s.page;
    // Chooses A1, then B1, then A2. The third click must clear A1 and leave B1, although all the
    // radios share one parent; the Group style, not the parent, sets the limits.
    click(p.item(ControlId{110}));
    click(p.item(ControlId{113}));
    click(p.item(ControlId{111}));
    EXPECT_EQ(p.isItemChecked(ControlId{110}), 0);
    EXPECT_EQ(p.isItemChecked(ControlId{111}), 1);
    EXPECT_EQ(p.isItemChecked(ControlId{113}), 1) << "the second group keeps its choice";
    click(p.item(ControlId{114}));
    EXPECT_EQ(p.isItemChecked(ControlId{111}), 1) << "the first group keeps its choice";
    EXPECT_EQ(p.isItemChecked(ControlId{113}), 0);

    // A non-automatic radio reports the click and stays as code left it.
    s.rec.clear();
    click(p.item(ControlId{115}));
    click(p.item(ControlId{115}));
    EXPECT_EQ(p.isItemChecked(ControlId{115}), 0);
    EXPECT_EQ(s.rec.seen(), (std::vector<Seen>{command(115, nc::BN_CLICKED), command(115, nc::BN_CLICKED)}));
    // Checks it by code and clicks once more: the click must not clear it either, since a manual
    // radio changes through checkItem alone.
    p.checkItem(ControlId{115}, 1);
    click(p.item(ControlId{115}));
    EXPECT_EQ(p.isItemChecked(ControlId{115}), 1);

    // Push-like radios (operator buttons with icons): a button that stays down while chosen.
    auto* plus = p.bind<RadioButton>(110);
    // The style is replaced while the page is up, so the existing widget has to take on the button
    // look without being created again.
    ASSERT_TRUE(p.setButtonStyle(ControlId{110}, bs::AutoRadioButton | bs::PushLike));
    QPixmap icon(16, 16);
    icon.fill(Qt::darkGreen);
    p.setItemIcon(ControlId{110}, QIcon(icon));
    plus->resize(40, 30);
    // Taken while A2 is chosen, so the button is still up; the click that follows makes the second
    // picture differ.
    const QImage up = plus->grab().toImage();
    click(plus, {3, 3}); // anywhere on the button
    EXPECT_EQ(p.isItemChecked(ControlId{110}), 1);
    EXPECT_EQ(p.isItemChecked(ControlId{111}), 0);
    const QImage down = plus->grab().toImage();
    EXPECT_NE(up, down);
    int green = 0;
    for (int y = 0; y < down.height(); ++y)
        for (int x = 0; x < down.width(); ++x) green += down.pixelColor(x, y) == QColor(Qt::darkGreen);
    // The icon has 16 by 16 = 256 pixels of this colour, so a threshold of 100 leaves room for
    // pixels altered in drawing.
    EXPECT_GT(green, 100) << "the icon is drawn on the button";
}

TEST(DialogControls, CheckBoxStates)
{
    Shown s;
    Page& p = s.page;
    std::vector<int> states;
    // Four clicks go once around and start again: from 0 to 1, to the indeterminate 2, back to 0,
    // then 1.
    for (int i = 0; i < 4; ++i) {
        click(p.item(ControlId{102}));
        states.push_back(p.isItemChecked(ControlId{102}));
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 0, 1}));

    // A manual box only reports.
    click(p.item(ControlId{103}));
    EXPECT_EQ(p.isItemChecked(ControlId{103}), 0);

    // Turned two-state at run time, an indeterminate box shows checked and then toggles.
    p.checkItem(ControlId{102}, 2);
    // The indeterminate 2 does not exist in a two-state box and becomes 1. The two clicks below
    // then go from 1 to 0 and back to 1.
    ASSERT_TRUE(p.setButtonStyle(ControlId{102}, bs::AutoCheckBox));
    EXPECT_EQ(p.isItemChecked(ControlId{102}), 1);
    click(p.item(ControlId{102}));
    click(p.item(ControlId{102}));
    EXPECT_EQ(p.isItemChecked(ControlId{102}), 1);

    // Push-like: drawn as a button that stays down while checked.
    auto* box = p.bind<CheckBox>(101);
    ASSERT_TRUE(p.setButtonStyle(ControlId{101}, bs::AutoCheckBox | bs::PushLike));
    box->resize(80, 24);
    // Sets a known state before the first picture, so that the two pictures differ by the check
    // alone.
    p.checkItem(ControlId{101}, 0);
    const QImage up = box->grab().toImage();
    p.checkItem(ControlId{101}, 1);
    const QImage down = box->grab().toImage();
    EXPECT_NE(up, down);
    click(box, {2, 2}); // anywhere on the button toggles it
    EXPECT_EQ(p.isItemChecked(ControlId{101}), 0);
}

// Clicks the arrows of three up-downs and checks the step asked for and the position reached. The
// rows run in order and carry positions over: the ranged spin goes 5, 6, 5 and stays at 5 when
// refused.
TEST(DialogControls, SpinsStepByRangeAndMayBeRefused)
{
    Shown s;
    Page& p = s.page;
    // Gets no range on purpose: its default range runs the other way round, so the up arrow asks
    // for -1 and stays at 0, and the down arrow asks for +1 and reaches 1.
    auto* plain = p.bind<UpDown>(191);
    auto* ranged = p.bind<UpDown>(190);
    auto* across = p.bind<UpDown>(192);
    across->setRange32(0, 10);
    ranged->setRange32(-100, 100);
    // The set-buddy style writes the position into edit 189, as the next check reads back.
    ranged->setPos(5);
    EXPECT_EQ(p.itemText(ControlId{189}), "5");

    bool refuse = false;
    // The handler reads refuse when it is called, so each row can switch it. A non-zero result
    // refuses the step before the position changes.
    p.onNotifyEx(ControlId{190}, nc::UDN_DELTAPOS, [&](Notify& n) { n.result = refuse ? 1 : 0; });
    const struct {
        const char* what;
        UpDown* spin;
        bool up;
        bool refused;
        int delta;
        int posAfter;
    } cases[] = {
        {"default range, up arrow", plain, true, false, -1, 0},
        {"default range, down arrow", plain, false, false, +1, 1},
        {"explicit range, up arrow", ranged, true, false, +1, 6},
        {"explicit range, down arrow", ranged, false, false, -1, 5},
        {"refused", ranged, true, true, +1, 5},
        {"horizontal, right arrow", across, true, false, +1, 1},
        {"horizontal, left arrow", across, false, false, -1, 0},
        {"at the low end the step is still asked, the position stays", across, false, false, -1, 0},
    };
    for (const auto& c : cases) {
        s.rec.clear();
        refuse = c.refused;
        // The up arrow of the horizontal spin is its right one, so the same flag serves both
        // directions.
        click(c.spin, (c.up ? c.spin->upRect() : c.spin->downRect()).center());
        // (The buddy's new text sends its own EN_CHANGE.)
        std::erase_if(s.rec.all, [](const Notify& n) { return n.id.value == 189; });
        // One click gives one request, also when it is refused or when the position is already at
        // its end.
        ASSERT_EQ(s.rec.all.size(), 1u) << c.what;
        EXPECT_EQ(s.rec.all[0].id, controlId(c.spin)) << c.what;
        EXPECT_EQ(s.rec.all[0].code, nc::UDN_DELTAPOS) << c.what;
        EXPECT_EQ(s.rec.all[0].delta, c.delta) << c.what;
        EXPECT_EQ(c.spin->getPos(), c.posAfter) << c.what;
    }
    EXPECT_EQ(p.itemText(ControlId{189}), "5");

    // Arrow keys in the buddy step the spin.
    s.rec.clear();
    refuse = false;
    // Goes to the edit, not to the spin: the arrow-keys style makes the buddy pass Up on, and the
    // position moves from 5 to 6 with the text following.
    key(p.item(ControlId{189}), Qt::Key_Up);
    EXPECT_EQ(ranged->getPos(), 6);
    EXPECT_EQ(p.itemText(ControlId{189}), "6");
}

TEST(DialogControls, HeldSpinArrowRepeatsUntilReleased)
{
    // Time moves only when advance is called, so the test checks exact moments without waiting.
    // The clock is installed before the page exists, so that the spin's timers come from it.
    ManualTimers clock;
    setTimers(&clock);
    {
        Shown s;
        auto* spin = s.page.bind<UpDown>(190);
        spin->setRange32(0, 100);
        spin->setPos(10);
        const QPoint up = spin->upRect().center();
        // The press itself makes the first step, 10 to 11, before any time has passed.
        mouse(spin, QEvent::MouseButtonPress, up);
        EXPECT_EQ(spin->getPos(), 11);
        // One millisecond short of the delay nothing may happen; the next millisecond completes it
        // and gives 12. Three repeat intervals more give 15.
        clock.advance(UpDown::kRepeatDelayMs - 1);
        EXPECT_EQ(spin->getPos(), 11);
        clock.advance(1);
        EXPECT_EQ(spin->getPos(), 12);
        clock.advance(3 * UpDown::kRepeatMs);
        EXPECT_EQ(spin->getPos(), 15);
        // After the release ten further intervals change nothing, so the repeat must have been
        // stopped.
        mouse(spin, QEvent::MouseButtonRelease, up);
        clock.advance(10 * UpDown::kRepeatMs);
        EXPECT_EQ(spin->getPos(), 15);
        int deltas = 0;
        for (const Notify& n : s.rec.all) deltas += n.code == nc::UDN_DELTAPOS;
        // One from the press, one after the delay and three from the repeats, matching the way
        // from 10 to 15.
        EXPECT_EQ(deltas, 5);
    }
    clock.advance(10 * UpDown::kRepeatMs); // nothing left to fire into a gone control
    // The clock is a local of this test, so it has to be taken out before it goes out of scope.
    setTimers(nullptr);
}

// Triggers Qt's slider actions and checks the scroll code and position each one reports. The codes
// come from the action, not from the direction of the change alone.
TEST(DialogControls, SliderActionsGiveScrollCodes)
{
    Shown s;
    Page& p = s.page;
    auto* slider = p.bind<Slider>(200);
    slider->setRange32(0, 100);
    slider->setPageSize(10);
    std::vector<std::pair<int, int>> scrolls;
    p.onScroll(ControlId{200}, [&](int code, int pos) { scrolls.emplace_back(code, pos); });
    const struct {
        QAbstractSlider::SliderAction action;
        int code;
        int pos;
    } cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, sb::LineDown, 51},
        {QAbstractSlider::SliderSingleStepSub, sb::LineUp, 50},
        {QAbstractSlider::SliderPageStepAdd, sb::PageDown, 60},
        {QAbstractSlider::SliderPageStepSub, sb::PageUp, 50},
        {QAbstractSlider::SliderToMinimum, sb::Top, 0},
        {QAbstractSlider::SliderToMaximum, sb::Bottom, 100},
    };
    for (const auto& c : cases) {
        // Gives each row a fixed start. The jumps to either end begin at 50; other rows go on from
        // where the last one stopped, or from 50 if that was 0. The rows thus run 50 to 51, 51 to
        // 50, 50 to 60, 60 to 50, 50 to 0 and 50 to 100.
        slider->setPos(c.code == sb::Top || c.code == sb::Bottom ? 50 : slider->getPos() == 0 ? 50 : slider->getPos());
        if (c.action == QAbstractSlider::SliderSingleStepAdd) slider->setPos(50);
        // Cleared after the start position is set, so just the triggered action is counted.
        scrolls.clear();
        slider->triggerAction(c.action);
        ASSERT_EQ(scrolls.size(), 1u) << c.code;
        EXPECT_EQ(scrolls[0], std::make_pair(c.code, c.pos));
        EXPECT_EQ(slider->getPos(), c.pos);
    }
    // A key press steps and its release ends the scroll.
    slider->setPos(20);
    scrolls.clear();
    // The helper sends press and release: the press steps from 20 to 21 and the release reports
    // EndScroll at the same position.
    key(slider, Qt::Key_Right);
    EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{sb::LineDown, 21}, {sb::EndScroll, 21}}));
    // Dragging tracks, and the release reports where the thumb was let go.
    scrolls.clear();
    // Stands for holding the thumb; a position set while it is held counts as tracking, and
    // letting go gives the final ThumbPosition.
    slider->setSliderDown(true);
    slider->setSliderPosition(70);
    slider->setSliderDown(false);
    EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{sb::ThumbTrack, 70}, {sb::ThumbPosition, 70}}));
}

TEST(DialogControls, AClosedDropDownComboIsOneLineHigh)
{
    Shown s;
    Page& p = s.page;
    // The template's height of a combo covers the dropped-down list as well. Both combos share the
    // same left edge and size, so one rectangle serves for both.
    const QRect listArea = p.mapDialogRect(QRect(108, 26, 40, 40));
    for (int id : {140, 141}) {
        auto* combo = p.bind<ComboBox>(id);
        // Height comes from the widget's own hint, while the width checked below still comes from
        // the template.
        EXPECT_EQ(combo->height(), combo->sizeHint().height()) << id;
        EXPECT_LT(combo->height(), listArea.height()) << id;
        EXPECT_EQ(combo->width(), listArea.width()) << id;
    }
}

TEST(DialogControls, ComboItemsDataAndPrefixSelection)
{
    Shown s;
    Page& p = s.page;
    auto* sorted = p.bind<ComboBox>(141);
    auto* plain = p.bind<ComboBox>(140);
    EXPECT_TRUE(sorted->isSorted());
    EXPECT_FALSE(plain->isSorted());
    // Added out of order on purpose. The sorted combo ends as Alpha, alphabet, beta, gamma,
    // ignoring case; the plain one keeps beta, Alpha, gamma, alphabet.
    for (const char* t : {"beta", "Alpha", "gamma", "alphabet"}) {
        // A value beyond 32 bits, so the check below would fail if item data were cut short on its
        // way through the combo.
        sorted->addString(t, std::int64_t(1) << 40);
        plain->addString(t);
    }
    EXPECT_EQ(sorted->getLBText(0), "Alpha");
    EXPECT_EQ(sorted->getLBText(1), "alphabet");
    EXPECT_EQ(sorted->getLBText(3), "gamma");
    EXPECT_EQ(plain->getLBText(0), "beta");
    EXPECT_EQ(plain->getCurSel(), -1);
    EXPECT_EQ(sorted->getItemData(2), std::int64_t(1) << 40);
    // The search starts after the index given: from -1 "ALPHA" finds index 1, and from 1 it goes
    // on to "alphabet" at 3. A failed search returns -1 and leaves the selection at 3.
    EXPECT_EQ(plain->selectString(-1, "ALPHA"), 1);
    EXPECT_EQ(plain->selectString(1, "alpha"), 3);
    EXPECT_EQ(plain->selectString(-1, "zeta"), -1);
    EXPECT_EQ(plain->getCurSel(), 3);
    // An index past the end returns -1 and also clears the selection, unlike the failed search
    // above.
    EXPECT_EQ(plain->setCurSel(9), -1);
    EXPECT_EQ(plain->getCurSel(), -1);
    plain->resetContent();
    EXPECT_EQ(plain->getCount(), 0);
    EXPECT_TRUE(s.rec.seen().empty());
}

TEST(DialogControls, LabelFontShowsSignsAndKeepsText)
{
    DialogTemplate t = everyClass();
    // The label font switches on a convention for signs in texts: '<' is shown as the micro sign
    // and '>' as plus-minus.
    t.font.face = "ZTArial";
    QWidget host;
    Page p(t, &host);
    ASSERT_TRUE(p.create()) << p.createError();
    p.setItemText(ControlId{121}, "10 <s >5%");
    // Reading back gives the text as the program set it, while the label itself holds the
    // converted signs, as the next check shows.
    EXPECT_EQ(p.itemText(ControlId{121}), "10 <s >5%");
    EXPECT_EQ(static_cast<QLabel*>(p.item(ControlId{121}))->text(), QString::fromUtf8("10 \u00b5s \u00b15%"));
    p.setItemText(ControlId{130}, "<V");
    EXPECT_EQ(p.itemText(ControlId{130}), "<V");
    // What the user types counts, shown signs read back in the label convention.
    auto* edit = static_cast<QLineEdit*>(p.item(ControlId{130}));
    edit->clear();
    type(edit, "25");
    EXPECT_EQ(p.itemText(ControlId{130}), "25");
    // Set directly on the widget, past the dialog's own setter, so the reading side has to turn
    // the shown signs back by itself.
    edit->setText(QString::fromUtf8("3 \u00b5s \u00b11"));
    EXPECT_EQ(p.itemText(ControlId{130}), "3 <s >1");
}

namespace {

// A dialog with a tab window of two pages, made while it initialises. The pointers are null until
// then, and the tabs are a child of the sheet.
struct Sheet : Dialog {
    using Dialog::Dialog;
    TabWindow* tabs = nullptr;
    Page* first = nullptr;
    Page* second = nullptr;
    int oks = 0;
    bool onInitDialog() override
    {
        tabs = new TabWindow(false, this);
        tabs->setGeometry(0, 0, width(), height());
        // Pages without a default button: Enter is IDOK.
        DialogTemplate t = everyClass();
        // Clears the type bits of button 100, so it turns from the default button into an ordinary
        // one. With the default kept, Enter would press that button instead of calling onOK on the
        // page.
        t.controls[0].style &= ~bs::TypeMask;
        first = new Page(t);
        second = new Page(t);
        tabs->addTab(first, "Board");
        tabs->addTab(second, "Trigger");
        return true;
    }
    void onOK() override
    {
        ++oks;
        Dialog::onOK();
    }
};

// Has no controls of its own, so the tab window made in onInitDialog can take the whole area.
DialogTemplate sheetTemplate()
{
    DialogTemplate t;
    t.id = 300;
    t.dlu = QSize(200, 150);
    t.caption = "Settings";
    return t;
}

} // namespace

TEST(DialogKeys, EnterAndEscOnAPageCloseNothing)
{
    // Collects the help requests made during the dialog, which are compared at the end.
    RecordingUiServices ui;
    Sheet sheet(sheetTemplate());
    int code = 0;
    // doModal does not return until the dialog ends, so the steps are queued here and run inside
    // its event loop.
    QTimer::singleShot(0, [&] {
        processAll();
        QWidget* edit = sheet.first->item(ControlId{130});
        // Return and Escape reach the page that holds the edit and are counted there. The sheet
        // around it stays open and gets no OK, and the other page hears nothing.
        key(edit, Qt::Key_Return);
        key(edit, Qt::Key_Escape);
        key(edit, Qt::Key_F1);
        // The first F1 was pressed with no context set and the second comes after this one, which
        // gives the two help values expected in order.
        sheet.first->setHelpContext(0x20078);
        key(edit, Qt::Key_F1);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.first->oks, 1);
        EXPECT_EQ(sheet.first->cancels, 1);
        EXPECT_EQ(sheet.oks, 0);
        EXPECT_EQ(sheet.second->oks, 0);
        // Ids are the dialog's own: the pages' controls are not the sheet's.
        EXPECT_EQ(sheet.item(ControlId{130}), nullptr);
        // Closing a page queues its Cancel.
        sheet.first->close();
        // Still 1, because the Cancel caused by close waits in the queue; it arrives with the
        // processAll below.
        EXPECT_EQ(sheet.first->cancels, 1);
        processAll();
        EXPECT_EQ(sheet.first->cancels, 2);
        // Ends the modal loop; the value becomes the result of doModal.
        sheet.endDialog(42);
    });
    code = sheet.doModal();
    EXPECT_EQ(code, 42);
    std::vector<std::uint32_t> help;
    for (const auto& c : ui.callsOf(RecordedCall::Kind::Help)) help.push_back(c.value);
    // 131286 is 0x20000 + 214, the default derived from the page's template id; the second value
    // is the context set by the test.
    EXPECT_EQ(help, (std::vector<std::uint32_t>{131286, 0x20078}));
}

// Opens a modal dialog for each row, sends one key to the focused control and compares the code
// the dialog ends with.
TEST(DialogKeys, TopLevelDefaultsEndTheDialog)
{
    const struct {
        const char* what;
        int key;
        bool withDefaultButton;
        std::uint32_t focus;
        int want;
    } cases[] = {
        {"Enter without a default button", Qt::Key_Return, false, 131, kIdOk},
        {"Esc", Qt::Key_Escape, false, 131, kIdCancel},
        // The button's command, which this dialog turns into its code.
        {"Enter with a default button", Qt::Key_Return, true, 131, 100},
        {"Enter on a focused push button", Qt::Key_Enter, false, 100, 100},
    };
    for (const auto& c : cases) {
        DialogTemplate t = everyClass(DialogKind::Popup);
        // Takes the default role away from button 100. A row that keeps it expects Enter to press
        // that button and return 100 instead of kIdOk.
        if (!c.withDefaultButton) t.controls[0].style &= ~bs::TypeMask;
        Page d(t);
        d.on(CommandId{100}, [&] { d.endDialog(100); });
        // Queued before doModal and run inside its loop. The window has to be active first, or
        // setFocus would not give the control the keyboard.
        QTimer::singleShot(0, [&] {
            QApplication::setActiveWindow(&d);
            d.item(ControlId{c.focus})->setFocus();
            processAll();
            key(d.item(ControlId{c.focus}), c.key);
        });
        EXPECT_EQ(d.doModal(), c.want) << c.what;
    }
}

TEST(DialogThreads, MadeOnTheGuiThreadAndReachedByPosts)
{
    Page page(everyClass(DialogKind::Popup));
    // Starts as true so that the false expected below must come from the call on the worker
    // thread.
    bool made = true;
    std::string why;
    std::thread([&] {
        made = page.create();
        // Read on the worker right after the failed create and examined after join, so the two
        // threads never use the string at once.
        why = page.createError();
    }).join();
    EXPECT_FALSE(made);
    EXPECT_NE(why.find("GUI thread"), std::string::npos);
    EXPECT_TRUE(page.controls().empty());

    // The refused attempt does no lasting harm: the same object can be created afterwards on the
    // GUI thread.
    ASSERT_TRUE(page.create()) << page.createError();
    int runs = 0;
    bool onGui = false;
    page.on(CommandId{4242}, [&] {
        ++runs;
        onGui = isGuiThread();
    });
    // A worker asks for a command; it runs when the GUI thread handles its queue.
    std::thread([&] { post(page.handle(), msg::Command, makeCommandWParam(4242, 0), 0); }).join();
    // The worker has finished by now, yet the command has not run: posting only queues it for the
    // GUI thread.
    EXPECT_EQ(runs, 0);
    processAll();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onGui);
}

TEST(DialogKinds, ModelessTopMostAndBorderless)
{
    Page modeless(everyClass(DialogKind::Popup));
    // The argument asks for a window that stays on top, which is checked through the window flags
    // below.
    ASSERT_TRUE(modeless.createModeless(true));
    processAll();
    EXPECT_TRUE(modeless.isVisible());
    EXPECT_FALSE(modeless.isModal());
    EXPECT_TRUE(modeless.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(modeless.isWindow());
    // Its OK ends it (hidden, with the code kept) without a modal loop.
    modeless.onCommand(kIdOk);
    EXPECT_FALSE(modeless.isVisible());
    // The code can be read after the dialog has closed, since there is no doModal to return it.
    EXPECT_EQ(modeless.result(), kIdOk);

    Page bare(everyClass(DialogKind::Borderless));
    ASSERT_TRUE(bare.create());
    EXPECT_TRUE(bare.windowFlags() & Qt::FramelessWindowHint);

    QWidget host;
    Page child(everyClass(DialogKind::Child), &host);
    ASSERT_TRUE(child.create());
    EXPECT_FALSE(child.isWindow());
    // The font is in place when onInitDialog runs.
    struct FontCheck : Page {
        using Page::Page;
        // Filled inside onInitDialog, so it records the font at that moment and not after create
        // has finished.
        int pixelSize = 0;
        bool onInitDialog() override
        {
            pixelSize = font().pixelSize();
            return Page::onInitDialog();
        }
    } fc(everyClass());
    ASSERT_TRUE(fc.create());
    // The template's 8 points in pixels at the dialog's own resolution; at 96 dots per inch this
    // is 11.
    EXPECT_EQ(fc.pixelSize, mulDiv(8, fc.logicalDpiY(), 72));
}

TEST(DialogThreads, WorkerFeedsAndEndsAModalDialog)
{
    // A progress dialog as a capture runs it: modal on the GUI thread, fed and ended by a worker.
    Application app;
    struct Progress : Page {
        using Page::Page;
        // Keeps the values in order of arrival, so the test checks the order of the posts as well
        // as their number.
        std::vector<std::uintptr_t> ticks;
        bool allOnGui = true;
        std::intptr_t onMessage(const Message& m) override
        {
            // Other messages go to the base class, which keeps its normal handling in place.
            if (m.msg != msg::App + 5) return Page::onMessage(m);
            ticks.push_back(m.wParam);
            allOnGui = allOnGui && isGuiThread();
            return 0;
        }
    } dlg(everyClass(DialogKind::Popup));
    // Created ahead of doModal so that the worker has a handle to post to as soon as the loop
    // runs.
    ASSERT_TRUE(dlg.create());
    std::thread worker;
    // The worker starts from inside the modal loop, so its posts arrive while the dialog is
    // running.
    QTimer::singleShot(0, [&] {
        worker = std::thread([&] {
            // The three ticks are posted before the request to end, and all three have to be
            // handled before doModal returns 7.
            for (std::uintptr_t i = 1; i <= 3; ++i) post(dlg.handle(), msg::App + 5, i);
            dlg.postEndDialog(7);
        });
    });
    EXPECT_EQ(dlg.doModal(), 7);
    // The worker uses dlg through a reference, so it has to be finished before the dialog goes out
    // of scope.
    worker.join();
    EXPECT_EQ(dlg.ticks, (std::vector<std::uintptr_t>{1, 2, 3}));
    EXPECT_TRUE(dlg.allOnGui);

    // A dialog that is gone drops the request.
    auto gone = std::make_unique<Page>(everyClass(DialogKind::Popup));
    ASSERT_TRUE(gone->create());
    gone->postEndDialog(3);
    // Destroys the dialog while its request is still waiting; the processAll that follows must get
    // through the queue without reaching the deleted object.
    gone.reset();
    processAll();
}

namespace {

// A page laid out for a narrower font than the one it is drawn with here: every box is tight.
DialogTemplate tightPage()
{
    DialogTemplate t;
    t.id = 215;
    t.kind = DialogKind::Child;
    t.dlu = QSize(120, 80);
    const std::uint32_t tab = ws::TabStop;
    // Neighbours touch or nearly touch, so growth of one has to move another: edit 301 ends at 22
    // + 20 = 42, where up-down 302 begins, and combo 308 sits below the group and its wrapped
    // static. Group 306 encloses 307 already in the template.
    t.controls = {
        ctl(300, ControlClass::Static, {4, 4, 16, 8}, 0, "Connect Dots"),
        ctl(301, ControlClass::Edit, {22, 2, 20, 12}, tab),
        ctl(302, ControlClass::UpDown, {42, 2, 8, 12}, 0x10 /* auto buddy */),
        ctl(303, ControlClass::CheckBox, {4, 18, 20, 10}, tab | bs::AutoCheckBox, "Running Average"),
        ctl(304, ControlClass::Radio, {26, 18, 14, 10}, tab | ws::Group | bs::AutoRadioButton, "Counting"),
        ctl(305, ControlClass::Button, {44, 18, 16, 12}, tab, "Impedance"),
        ctl(306, ControlClass::Group, {4, 32, 30, 30}, 0, "Acquisition Method"),
        ctl(307, ControlClass::Static, {8, 42, 22, 16}, 0, "Sample rate of the board"),
        ctl(308, ControlClass::Combo, {8, 64, 20, 40}, tab | cs::CbsDropDownList),
        ctl(309, ControlClass::Edit, {36, 34, 30, 12}, tab),
    };
    return t;
}

DialogTemplate widePage()
{
    DialogTemplate t;
    t.id = 216;
    t.kind = DialogKind::Child;
    t.dlu = QSize(100, 54);
    // Edits 401 and 404 both end at x = 88, where their up-downs begin, and list 403 ends at 96
    // with the up-downs. The label ends at 34, well short of the right edge, and should keep its
    // size.
    t.controls = {ctl(400, ControlClass::Static, {4, 4, 30, 8}, 0, "Name"),
                  ctl(401, ControlClass::Edit, {36, 2, 52, 12}, ws::TabStop),
                  ctl(402, ControlClass::UpDown, {88, 2, 8, 12}, 0x10),
                  ctl(403, ControlClass::ListBox, {4, 16, 92, 20}, ws::TabStop),
                  // A second edit and up-down in the same column, as a page of several values has.
                  ctl(404, ControlClass::Edit, {36, 38, 52, 12}, ws::TabStop),
                  ctl(405, ControlClass::UpDown, {88, 38, 8, 12})};
    return t;
}

DialogTemplate mnemonicPage()
{
    DialogTemplate t;
    t.id = 217;
    t.kind = DialogKind::Child;
    t.dlu = QSize(140, 40);
    // Label 500 stands directly before edit 501, which is what ties its marked letter to that
    // edit. 502 has a doubled ampersand for the case where one is drawn.
    t.controls = {ctl(500, ControlClass::Static, {4, 4, 100, 8}, 0, "Output &Directory"),
                  ctl(501, ControlClass::Edit, {4, 14, 100, 12}, ws::TabStop),
                  ctl(502, ControlClass::Static, {4, 28, 100, 8}, 0, "Fish && Chips")};
    return t;
}

// Pairs of controls that overlap now but did not in the template.
std::vector<std::string> newOverlaps(const Dialog& d)
{
    // Collects entries such as "300/301", so a failing test names the pairs.
    std::vector<std::string> out;
    const auto& cs = d.dialogTemplate().controls;
    for (size_t i = 0; i < cs.size(); ++i)
        for (size_t j = i + 1; j < cs.size(); ++j) {
            // Pairs that overlap by design are left out, such as a group box and the static inside
            // it.
            if (cs[i].dlu.intersects(cs[j].dlu)) continue;
            if (d.item(cs[i].id)->geometry().intersects(d.item(cs[j].id)->geometry()))
                out.push_back(std::to_string(cs[i].id.value) + "/" + std::to_string(cs[j].id.value));
        }
    return out;
}

// The rightmost column of a widget's picture that differs from its top-left pixel.
int rightmostInk(QWidget* w)
{
    const QImage img = w->grab().toImage();
    const QRgb back = img.pixel(0, 0);
    // Searches from the right and stops at the first differing pixel, taking the corner pixel as
    // the background. A picture of one colour gives -1.
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) != back) return x;
    return -1;
}

} // namespace

TEST(DialogFit, CaptionsAndValuesGrowTheirBoxesAndMoveTheirNeighbours)
{
    QWidget host;
    Page page(tightPage(), &host);
    ASSERT_TRUE(page.create()) << page.createError();
    // Before the layout takes them in, these do not fit the boxes the template gives them.
    const QRect template300 = page.mapDialogRect(QRect(4, 4, 16, 8));
    // The free function maps units to pixels without the layout, so it gives the template's
    // original box, which is too narrow for the caption. The page's own mapDialogRect, used above,
    // gives the place after the layout has moved things.
    EXPECT_GT(page.fontMetrics().horizontalAdvance("Connect Dots"), mapDialogRect(QRect(4, 4, 16, 8), page.baseUnits()).width());
    EXPECT_TRUE(zt::uitest::ClippedCaptions(&page).empty()) << ::testing::PrintToString(zt::uitest::ClippedCaptions(&page));
    EXPECT_TRUE(newOverlaps(page).empty()) << ::testing::PrintToString(newOverlaps(page));
    // The page grew with its controls, and the template's rectangles map to where they are now.
    const QSize mapped = mapDialogSize(page.dialogTemplate().dlu, page.baseUnits());
    EXPECT_GT(page.width(), mapped.width());
    EXPECT_GE(page.height(), mapped.height());
    // The fitted size is also the minimum, so the page cannot be made smaller than its controls
    // need.
    EXPECT_EQ(page.minimumSize(), page.fittedSize());
    EXPECT_EQ(page.item(ControlId{300})->geometry(), template300);
    // The wrapped static keeps its two lines and grows down: the combo under it moves down.
    auto* wrapped = page.item(ControlId{307});
    // Two lines need the template's 16 units of height; the 1 allows for rounding by a pixel.
    EXPECT_GT(wrapped->height(), mapDialogRect(QRect(8, 42, 22, 16), page.baseUnits()).height() - 1);
    EXPECT_GT(page.item(ControlId{308})->y(), wrapped->geometry().bottom());

    // Values set later: the edit grows to show its value, the up-down and the edit below follow;
    // a shorter value later shrinks nothing.
    auto* combo = page.bind<ComboBox>(308);
    combo->addString("Infinite time-out");
    combo->setCurSel(0);
    // Thirteen digits do not fit the edit's 20 units, so setting the text has to run the layout
    // again, without the page being shown.
    page.setItemText(ControlId{301}, "1234567890123");
    EXPECT_TRUE(zt::uitest::ClippedCaptions(&page).empty()) << ::testing::PrintToString(zt::uitest::ClippedCaptions(&page));
    EXPECT_TRUE(newOverlaps(page).empty()) << ::testing::PrintToString(newOverlaps(page));
    auto* edit = page.item(ControlId{301});
    // The up-down stays attached: its left edge is the pixel right after the edit's last one.
    EXPECT_EQ(page.item(ControlId{302})->x(), edit->geometry().right() + 1);
    EXPECT_GE(combo->width(), combo->sizeHint().width() - 2 * combo->iconSize().width());
    const QRect wide = edit->geometry();
    const QSize grown = page.size();
    // Boxes grow but do not shrink back, so the controls do not jump about as values change.
    page.setItemText(ControlId{301}, "1");
    EXPECT_EQ(edit->geometry(), wide);
    EXPECT_EQ(page.size(), grown);
}

TEST(DialogFit, AWiderPageWidensWhatReachesItsRightEdge)
{
    QWidget host;
    Page page(widePage(), &host);
    ASSERT_TRUE(page.create()) << page.createError();
    host.resize(600, 300);
    host.show();
    page.show();
    processAll();
    // Positions are noted after the first layout and showing, so the differences below come from
    // the later resize alone.
    const QRect label = page.item(ControlId{400})->geometry();
    const QRect edit = page.item(ControlId{401})->geometry();
    const QRect spin = page.item(ControlId{402})->geometry();
    const QRect list = page.item(ControlId{403})->geometry();
    const QRect edit2 = page.item(ControlId{404})->geometry();
    const QRect spin2 = page.item(ControlId{405})->geometry();
    // Widens the page by 60 pixels. The label keeps its place, edits and list gain 60 in width,
    // and the up-downs move by 60 without growing.
    page.resize(page.width() + 60, page.height());
    EXPECT_EQ(page.item(ControlId{400})->geometry(), label);
    EXPECT_EQ(page.item(ControlId{401})->geometry(), edit.adjusted(0, 0, 60, 0));
    EXPECT_EQ(page.item(ControlId{402})->geometry(), spin.translated(60, 0));
    EXPECT_EQ(page.item(ControlId{403})->geometry(), list.adjusted(0, 0, 60, 0));
    // Each edit grows once, up to its own up-down, whatever other up-downs share the column.
    EXPECT_EQ(page.item(ControlId{404})->geometry(), edit2.adjusted(0, 0, 60, 0));
    EXPECT_EQ(page.item(ControlId{405})->geometry(), spin2.translated(60, 0));
    // Back to its own width, everything is where the layout put it.
    page.resize(page.fittedSize());
    EXPECT_EQ(page.item(ControlId{401})->geometry(), edit);
    EXPECT_EQ(page.item(ControlId{402})->geometry(), spin);
}

namespace {

// A chooser as the New dialog's is: a list at the left, and to its right a pane that it makes in
// its own initialisation and places in the room the template leaves there.
struct Chooser : Dialog {
    // The base class needs its template before the body runs, so a lambda called at once builds it
    // in the initialiser list.
    Chooser() : Dialog([] {
        DialogTemplate t;
        t.id = 218;
        t.kind = DialogKind::Child;
        t.dlu = QSize(90, 50);
        t.controls = {ctl(600, ControlClass::ListBox, {2, 2, 30, 46}, ws::TabStop)};
        return t;
    }())
    {
    }
    bool onInitDialog() override
    {
        // The pane is a child of the chooser and is deleted with it.
        pane = new Page(tightPage(), this);
        if (!pane->create()) return false;
        const QRect list = item(ControlId{600})->geometry();
        // Fills the space from 4 pixels right of the list to just inside the template's right
        // edge. That is less than 60 units, while the pane's own template is 120 wide, so the room
        // given cannot hold it.
        pane->setGeometry(QRect(QPoint(list.right() + 4, list.top()), QPoint(mapDialogRect(QRect(0, 0, 90, 50)).right() - 1, list.bottom())));
        return true;
    }
    // Null until onInitDialog has run, which the test checks before using it.
    Page* pane = nullptr;
};

} // namespace

TEST(DialogFit, APanePlacedByCodeLiesWholeInItsHost)
{
    // The pane needs more room than the chooser's template leaves it: the chooser grows around
    // it, at once and again when the pane grows later.
    QWidget host;
    Chooser chooser;
    // The chooser has no parent when it is built and gets one here. Declared after the host, it is
    // destroyed first and so is not deleted a second time by the host.
    chooser.setParent(&host);
    ASSERT_TRUE(chooser.create()) << chooser.createError();
    ASSERT_NE(chooser.pane, nullptr);
    host.resize(1000, 600);
    host.show();
    chooser.show();
    processAll();
    EXPECT_TRUE(chooser.rect().contains(chooser.pane->geometry()))
        << chooser.pane->geometry().right() << " past " << chooser.width();
    EXPECT_TRUE(zt::uitest::CutByTheirHosts(&chooser).empty()) << ::testing::PrintToString(zt::uitest::CutByTheirHosts(&chooser));
    const int before = chooser.width();
    // Makes the pane grow after everything is on screen. The chooser has to follow, and processAll
    // lets that happen before its width is compared.
    chooser.pane->setItemText(ControlId{301}, "12345678901234567890123456789");
    processAll();
    EXPECT_GT(chooser.width(), before);
    EXPECT_TRUE(zt::uitest::CutByTheirHosts(&chooser).empty()) << ::testing::PrintToString(zt::uitest::CutByTheirHosts(&chooser));
    EXPECT_TRUE(zt::uitest::ClippedCaptions(&chooser).empty()) << ::testing::PrintToString(zt::uitest::ClippedCaptions(&chooser));
}

TEST(DialogFit, AmpersandsInStaticsAreMnemonics)
{
    QWidget host;
    Page page(mnemonicPage(), &host);
    ASSERT_TRUE(page.create()) << page.createError();
    host.resize(400, 200);
    host.show();
    page.show();
    QApplication::setActiveWindow(&host);
    processAll();
    // The text keeps its '&' as the program set it; the label draws no '&' ("&&" draws one).
    EXPECT_EQ(page.itemText(ControlId{500}), "Output &Directory");
    // Texts are measured in the label's own font, since the limits below compare drawn pixels with
    // text widths.
    const QFontMetrics fm = page.item(ControlId{500})->fontMetrics();
    const struct {
        std::uint32_t id;
        const char* shown;
        const char* literal;
    } cases[] = {{500, "Output Directory", "Output &Directory"}, {502, "Fish & Chips", "Fish && Chips"}};
    for (const auto& c : cases) {
        // The drawn text has to end near the width of the shown form. It may not pass it by more
        // than a pixel, must stay more than 3 short of the literal form with its extra ampersand,
        // and must come within 4 of the shown width, so that a cut or empty label fails too.
        const int ink = rightmostInk(page.item(ControlId{c.id}));
        EXPECT_LE(ink, fm.horizontalAdvance(c.shown) + 1) << c.shown;
        EXPECT_LT(ink, fm.horizontalAdvance(c.literal) - 3) << c.shown;
        EXPECT_GT(ink, fm.horizontalAdvance(c.shown) - 4) << c.shown;
    }
    // The marked letter leads to the control after the label.
    EXPECT_EQ(qobject_cast<QLabel*>(page.item(ControlId{500}))->buddy(), page.item(ControlId{501}));
}
