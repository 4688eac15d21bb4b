// The component model's headers come before Qt's, whose `slots` keyword they would meet.
#include "com/bstr.h"
#include "com/enumerator.h"
#include "com/variant.h"
#include "panels/ZTDialogNewParameter1.h"

#include "panels/ZTDialogNewParameter.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "panels/ZTLinkControls.h"
#include "panels/ZTPanelControls.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"

namespace {

using zt::com::ComPtr;
using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace cs = zt::ui::cs;
namespace bs = zt::ui::bs;
using P1 = ZTDialogNewParameter1;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
constexpr zt::ui::StringId kStrOneChannel{430};
constexpr std::uint32_t kPageTabWindowId = 0xE900;

// Both constructors call this, and the first call registers the templates of the tab and of its
// page together.
void RegisterTemplates()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ZTRegisterPanelControls();
    if (!zt::ui::findString(kStrOneChannel))
        zt::ui::registerString(kStrOneChannel, "One Channel");

    zt::ui::DialogTemplate t;
    t.id = ZTDialogNewParameter::IDD;
    t.dlu = QSize(274, 150);
    t.kind = zt::ui::DialogKind::Child;
    t.controls = {
        ControlTemplate{ControlId{ZTDialogNewParameter::kTree}, ControlClass::Tree, {}, {}, QRect(5, 5, 96, 140),
                        kTab | ws::Border | cs::TvsHasButtons},
    };
    zt::ui::registerDialogTemplate(std::move(t));

    const std::uint32_t spin = kChild | cs::UdsAlignRight | cs::UdsArrowKeys;
    zt::ui::DialogTemplate p;
    p.id = P1::IDD;
    p.dlu = QSize(168, 123);
    p.kind = zt::ui::DialogKind::Child;
    // The order matters: ShowChannelState walks the controls and treats those from kList on as the
    // channel state. The unnamed labels share the id 0xFFFF, so only their position tells where
    // they belong.
    p.controls = {
        ControlTemplate{ControlId{P1::kNoData}, ControlClass::Custom, "CLabel", "No data available",
                        QRect(5, 30, 158, 20), kChild | cs::SsCenter},
        ControlTemplate{ControlId{P1::kSelectHint}, ControlClass::Custom, "CLabel",
                        "Select a channel to \ndisplay its parameters.", QRect(5, 54, 158, 30), kChild | cs::SsCenter},
        // Everything from the list onward belongs to the channel state.
        ControlTemplate{ControlId{P1::kList}, ControlClass::CheckList, {}, {}, QRect(5, 5, 90, 113),
                        kTab | ws::Border | ws::VScroll},
        ControlTemplate{ControlId{P1::kSelectAll}, ControlClass::Button, {}, "Select All", QRect(100, 5, 63, 14), kTab},
        ControlTemplate{ControlId{P1::kDeselectAll}, ControlClass::Button, {}, "Deselect All", QRect(100, 21, 63, 14),
                        kTab},
        ControlTemplate{ControlId{P1::kGroupLabel}, ControlClass::Static, {}, "Group:", QRect(100, 38, 63, 8), kChild},
        ControlTemplate{ControlId{P1::kGroup}, ControlClass::Combo, {}, {}, QRect(100, 47, 63, 40),
                        kTab | cs::CbsDropDownList},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Method:", QRect(100, 38, 63, 8), kChild},
        ControlTemplate{ControlId{P1::kMethod}, ControlClass::Combo, {}, {}, QRect(100, 47, 63, 40),
                        kTab | cs::CbsDropDownList},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "References:", QRect(100, 64, 63, 8), kChild},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "High", QRect(100, 76, 24, 8), kChild},
        ControlTemplate{ControlId{P1::kHigh}, ControlClass::Edit, {}, {}, QRect(126, 74, 24, 12), kTab | ws::Border},
        ControlTemplate{ControlId{P1::kHighSpin}, ControlClass::UpDown, {}, {}, QRect(150, 74, 8, 12), spin},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "%", QRect(160, 76, 6, 8), kChild},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Middle", QRect(100, 92, 24, 8), kChild},
        ControlTemplate{ControlId{P1::kMiddle}, ControlClass::Edit, {}, {}, QRect(126, 90, 24, 12), kTab | ws::Border},
        ControlTemplate{ControlId{P1::kMiddleSpin}, ControlClass::UpDown, {}, {}, QRect(150, 90, 8, 12), spin},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "%", QRect(160, 92, 6, 8), kChild},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Low", QRect(100, 108, 24, 8), kChild},
        ControlTemplate{ControlId{P1::kLow}, ControlClass::Edit, {}, {}, QRect(126, 106, 24, 12), kTab | ws::Border},
        ControlTemplate{ControlId{P1::kLowSpin}, ControlClass::UpDown, {}, {}, QRect(150, 106, 8, 12), spin},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "%", QRect(160, 108, 6, 8), kChild},
    };
    zt::ui::registerDialogTemplate(std::move(p));
}

// The display a row names (a display row) or its parent names; null when gone.
ZTDisplay* DisplayOf(const ZTTreeItemData& row, const ZTTreeItemData& parent)
{
    // The row itself is used when it is a display, otherwise its parent. The cast also gives null
    // for an object that is not a ZTDisplay.
    const ZTTreeItemData& d = row.kind == ZTTreeItemData::Kind::Display ? row : parent;
    if (d.kind != ZTTreeItemData::Kind::Display)
        return nullptr;
    return dynamic_cast<ZTDisplay*>(d.display.resolve());
}

} // namespace

// ---- the tab ----

ZTDialogNewParameter::ZTDialogNewParameter(ZTDialogNew* owner, const zt::gdi::ImageList* treeImages, QWidget* parent)
    : zt::ui::Dialog(IDD, parent), owner_(owner), treeImages_(treeImages)
{
    RegisterTemplates();
    setHelpContext(kHelpContext);
}

ZTDialogNewParameter::~ZTDialogNewParameter() { releaseHandle(); }

void ZTDialogNewParameter::bindControls() { tree_ = bind<zt::ui::TreeCtrl>(kTree); }

// Fills the tree, places the tab window beside it and adds the page. A page that cannot be added
// makes the whole initialisation fail.
bool ZTDialogNewParameter::onInitDialog()
{
    ZTApplyNewDialogFont(this);
    if (treeImages_)
        tree_->setImageList(treeImages_);
    tree_->clear();
    if (zt::ui::Application* app = zt::ui::Application::instance())
        FillSystemsTree(*tree_, *app);

    const QRect treeRect = tree_->geometry();
    // The rectangle repeats the size of the template in dialog units, so a change there has to be
    // made here as well.
    const int right = mapDialogRect(QRect(0, 0, 274, 150)).width() - 1;
    tabs_ = new zt::ui::TabWindow(true, this);
    zt::ui::setControlId(tabs_, ControlId{kPageTabWindowId});
    // QRect::right() is the last pixel inside, hence the + 1 before the gap of 4. A tree at x = 10
    // with width 192 ends at 201, so the tabs start at 206.
    tabs_->setGeometry(treeRect.right() + 1 + 4, treeRect.top(), right - (treeRect.right() + 1 + 4), treeRect.height());
    page_ = new ZTDialogNewParameter1(this);
    if (tabs_->addTab(page_, zt::ui::loadString(kStrOneChannel)) < 0)
        return false;
    tabs_->activateTab(0);
    tabs_->show();

    // The handler is hooked before the first row is selected, so that this selection can reach the
    // page through OnSelChanged.
    onNotify(ControlId{kTree}, zt::ui::nc::TVN_SELCHANGED, [this] { OnSelChanged(); });
    if (tree_->topLevelItemCount() > 0)
        tree_->selectItem(tree_->topLevelItem(0));
    return true;
}

void ZTDialogNewParameter::OnSelChanged()
{
    // The page is reached as a message target, so nothing is sent when there is no tab window or
    // no active page.
    auto* page = dynamic_cast<zt::ui::MessageTarget*>(tabs_ ? tabs_->activePage() : nullptr);
    if (!page)
        return;
    // The tags travel by address: the message is delivered before this handler returns.
    QTreeWidgetItem* item = tree_->selectedItem();
    const ZTTreeItemData row = ZTGetTreeItemData(*tree_, item);
    const ZTTreeItemData parent = ZTGetTreeItemData(*tree_, item ? item->parent() : nullptr);
    // With nothing selected wParam is 0, which the page turns into an empty row tag. Using post
    // here instead of send would leave the page with addresses of locals that are gone.
    zt::ui::send(page->handle(), ZTDialogNewParameter1::kSelectionMessage,
                 item ? reinterpret_cast<std::uintptr_t>(&row) : 0, reinterpret_cast<std::intptr_t>(&parent));
}

// Returns Nothing because no channel or view is created here: the page has already written each
// change to the range, and its RunOK only asks for a refresh.
ZTNewResult ZTDialogNewParameter::RunOK()
{
    if (page_)
        page_->RunOK();
    return ZTNewResult::Nothing;
}

// The flag is set before the page is called and not cleared here, so a second cancel, or one
// arriving during the first, does nothing.
void ZTDialogNewParameter::RunCancel()
{
    if (cancelling_)
        return;
    cancelling_ = true;
    if (page_)
        page_->RestoreChanges();
}

void ZTDialogNewParameter::onOK() { RunOK(); }

void ZTDialogNewParameter::onCancel()
{
    // The New dialog cancels this tab (once) and ends.
    if (owner_)
        owner_->onCancel();
    else
        RunCancel();
}

// ---- the page ----

ZTDialogNewParameter1::ZTDialogNewParameter1(ZTDialogNewParameter* owner, QWidget* parent)
    : zt::ui::Dialog(IDD, parent), owner_(owner)
{
    RegisterTemplates();
    setHelpContext(ZTDialogNewParameter::kHelpContext);
}

ZTDialogNewParameter1::~ZTDialogNewParameter1() { releaseHandle(); }

// The spins and edits are not bound; they are reached by id through item, itemText and setItemInt.
void ZTDialogNewParameter1::bindControls()
{
    list_ = bind<zt::ui::CheckListBox>(kList);
    method_ = bind<zt::ui::ComboBox>(kMethod);
    noData_ = bind<CLabel>(kNoData);
    hint_ = bind<CLabel>(kSelectHint);
}

bool ZTDialogNewParameter1::onInitDialog()
{
    ZTApplyNewDialogFont(this);
    noData_->SetTextColor(zt::gdi::RGB(128, 0, 0)).SetFontHeight(18).SetFontBold(true);
    hint_->SetTextColor(zt::gdi::RGB(0, 0, 128)).SetFontHeight(16);
    // The order of the two entries must match the values of CalculateRefMethod, since ReadRange
    // uses the value as the row and OnMethod turns the row back into the value.
    method_->addString("MinMax");
    method_->addString("Histogram");
    for (std::uint32_t id : {kHighSpin, kMiddleSpin, kLowSpin})
        if (auto* spin = qobject_cast<zt::ui::UpDown*>(item(id)))
            spin->setRange32(-100, 100); // the level itself is kept by the page

    onNotifyEx(ControlId{kList}, zt::ui::nc::CLBN_CHKCHANGE, [this](zt::ui::Notify&) { OnCheckChange(); });
    on(zt::ui::CommandId{kSelectAll}, [this] { CheckAll(true); });
    on(zt::ui::CommandId{kDeselectAll}, [this] { CheckAll(false); });
    onNotify(ControlId{kMethod}, zt::ui::nc::CBN_SELCHANGE, [this] { OnMethod(); });
    const std::pair<std::uint32_t, int> spins[] = {{kHighSpin, rtHighReference},
                                                   {kMiddleSpin, rtMiddleReference},
                                                   {kLowSpin, rtLowReference}};
    for (auto [id, ref] : spins)
        onNotifyEx(ControlId{id}, zt::ui::nc::UDN_DELTAPOS, [this, ref = ref](zt::ui::Notify& n) {
            StepLevel(ref, n.delta);
            n.result = 1; // the page keeps the level, not the spin
        });
    // The conversions to int give the list a single element type. A typed level is read when its
    // edit loses the focus, not at each key.
    for (int ref : {int(rtLowReference), int(rtMiddleReference), int(rtHighReference)})
        onNotify(ControlId{EditOf(ref)}, zt::ui::nc::EN_KILLFOCUS, [this, ref] { ReadLevel(ref); });

    ShowChannelState(false);
    // The owner's tree may have a selection before this page can receive messages, so the page
    // fetches the current row itself.
    if (owner_ && owner_->Tree() && owner_->Tree()->selectedItem()) {
        zt::ui::TreeCtrl* tree = owner_->Tree();
        QTreeWidgetItem* item = tree->selectedItem();
        SelectRow(ZTGetTreeItemData(*tree, item), ZTGetTreeItemData(*tree, item->parent()));
    }
    return true;
}

// The one mapping from a reference to its edit, used for reading and for writing. A value that is
// neither low nor middle falls to the high edit.
std::uint32_t ZTDialogNewParameter1::EditOf(int refType)
{
    switch (refType) {
    case rtLowReference: return kLow;
    case rtMiddleReference: return kMiddle;
    default: return kHigh;
    }
}

// levels_ is indexed by the reference type itself, 1 to 3; another value gives 0 instead of
// reading outside it.
int ZTDialogNewParameter1::Level(int refType) const
{
    return refType >= 1 && refType <= 3 ? levels_[refType] : 0;
}

// Switches between the two hint labels and the channel controls. fromList turns true at kList and
// stays so, which is how the unnamed labels after it are caught. The group combo and its label
// stay hidden in both states, as the method controls occupy the same place.
void ZTDialogNewParameter1::ShowChannelState(bool channel)
{
    bool fromList = false;
    for (QWidget* w : controls()) {
        const std::uint32_t id = zt::ui::controlId(w).value;
        if (id == kList)
            fromList = true;
        if (id == kNoData || id == kSelectHint)
            w->setVisible(!channel);
        else if (id == kGroup || id == kGroupLabel)
            w->setVisible(false);
        else if (fromList)
            w->setVisible(channel);
    }
}

// Takes the two tags by address and uses them only during this call. A null address becomes a
// default tag, which SelectRow handles as a row without a channel.
std::intptr_t ZTDialogNewParameter1::onMessage(const zt::ui::Message& m)
{
    if (m.msg != kSelectionMessage)
        return zt::ui::Dialog::onMessage(m);
    const auto* parent = reinterpret_cast<const ZTTreeItemData*>(m.lParam);
    const auto* row = reinterpret_cast<const ZTTreeItemData*>(m.wParam);
    SelectRow(row ? *row : ZTTreeItemData{}, parent ? *parent : ZTTreeItemData{});
    return 0;
}

void ZTDialogNewParameter1::SelectRow(const ZTTreeItemData& row, const ZTTreeItemData& parent)
{
    // A row that is not a channel, or has no data object, drops the old object and cookie too, so
    // that later edits cannot reach the channel shown before.
    if (row.kind != ZTTreeItemData::Kind::Channel || !row.dataObject) {
        dataObject_ = nullptr;
        cookie_ = 0;
        list_->resetContent();
        ShowChannelState(false);
        return;
    }
    ShowChannelState(true);
    // dataObject_ and cookie_ have to be set before FillList and ReadRange, because both find
    // their range through these two members.
    dataObject_ = row.dataObject;
    // Ranges are keyed by the display; a spectrum view (no time-domain display) keys with 0.
    ZTDisplay* display = DisplayOf(row, parent);
    cookie_ = display ? display->GetRangeCookie() : 0;
    FillList();
    ReadRange();
}

// Asks the data object for the range at each call instead of keeping it, so the answer follows the
// current selection. Null means no channel or a failed call, and callers have to test for it.
ComPtr<IRange> ZTDialogNewParameter1::Range() const
{
    ComPtr<IRange> range;
    if (!dataObject_ || FAILED(dataObject_->get_Range(cookie_, range.put())))
        return nullptr;
    return range;
}

// Goes through Range(), so it is null whenever that is, and also when the range does not give its
// parameters.
ComPtr<IVornParameters> ZTDialogNewParameter1::Parameters() const
{
    ComPtr<IVornParameters> parameters;
    ComPtr<IRange> range = Range();
    if (!range || FAILED(range->get_Parameters(parameters.put())))
        return nullptr;
    return parameters;
}

// Rebuilds the list from the parameter collection, one row for each parameter with its name and
// check. Without parameters the list stays empty.
void ZTDialogNewParameter1::FillList()
{
    list_->resetContent();
    ComPtr<IVornParameters> parameters = Parameters();
    if (!parameters)
        return;
    ComPtr<IUnknown> unknown;
    ComPtr<IEnumVARIANT> items;
    if (FAILED(parameters->get__NewEnum(unknown.put())) || !unknown ||
        FAILED(unknown->QueryInterface(IID_IEnumVARIANT, items.putVoid())) || !items)
        return;
    for (;;) {
        // Declared inside the loop so that each call of Next fills a fresh variant.
        zt::com::Variant v;
        std::uint32_t fetched = 0;
        // Both tests end the loop: the end of the items gives a result other than S_OK, and a
        // count other than 1 means nothing usable came back.
        if (items->Next(1, &v, &fetched) != S_OK || fetched != 1)
            break;
        if (v.vt != VT_DISPATCH || !v.pdispVal)
            continue;
        ComPtr<IVornParameter> parameter;
        if (FAILED(v.pdispVal->QueryInterface(IID_IVornParameter, parameter.putVoid())) || !parameter)
            continue;
        BSTR name = nullptr;
        parameter->get_Name(&name);
        const int row = list_->addString(zt::com::bstrToLatin1(name));
        // The string returned by get_Name belongs to the caller, so it is freed once its converted
        // text is in the list.
        SysFreeString(name);
        std::int32_t checked = 0;
        parameter->get_Checked(&checked);
        list_->setCheck(row, checked ? 1 : 0);
    }
}

// Loads the method and the three levels into the page. Without a range it shows the first method
// and the levels 10, 50 and 90, and writes nothing back.
void ZTDialogNewParameter1::ReadRange()
{
    ComPtr<IRange> range = Range();
    if (range) {
        CalculateRefMethod method = crmMinMax;
        range->get_CalculateReferencesMethod(&method);
        method_->setCurSel(static_cast<int>(method));
        for (int ref : {int(rtLowReference), int(rtMiddleReference), int(rtHighReference)}) {
            double value = 0;
            range->get_Reference(static_cast<enumRefType>(ref), &value);
            // The range holds fractions and the page whole percents. The 0.5 rounds to the
            // nearest: 0.29 * 100 comes out just below 29 in floating point, and the cast alone
            // would give 28.
            levels_[ref] = static_cast<int>(value * 100.0 + 0.5);
        }
    } else {
        method_->setCurSel(0);
        levels_[rtLowReference] = 10;
        levels_[rtMiddleReference] = 50;
        levels_[rtHighReference] = 90;
    }
    for (int ref : {int(rtLowReference), int(rtMiddleReference), int(rtHighReference)})
        setItemInt(ControlId{EditOf(ref)}, levels_[ref]);
}

// Copies the box of the current row to its parameter and logs the opposite value, which is what
// RestoreChanges needs to undo the click.
void ZTDialogNewParameter1::OnCheckChange()
{
    const int i = list_->getCurSel();
    ComPtr<IVornParameters> parameters = Parameters();
    if (i < 0 || !parameters)
        return;
    const int c = list_->getCheck(i) == 1 ? 1 : 0;
    ComPtr<IVornParameter> parameter;
    // The list counts rows from 0 and the collection counts items from 1, so row 2 is item 3.
    if (FAILED(parameters->get_Item(zt::com::Variant(std::int32_t(i + 1)), parameter.put())) || !parameter)
        return;
    parameter->put_Checked(c);
    log_.emplace_back(parameter, c ? 0 : 1);
}

void ZTDialogNewParameter1::CheckAll(bool on)
{
    if (ComPtr<IVornParameters> parameters = Parameters()) {
        // The collection makes the change itself, and the list is then read back from it, so the
        // boxes show what it really holds.
        parameters->CheckAll(on ? 1 : 0);
        FillList();
    }
}

// Row 1 selects method 1, and any other row, including no selection, gives method 0.
void ZTDialogNewParameter1::OnMethod()
{
    if (ComPtr<IRange> range = Range())
        range->put_CalculateReferencesMethod(static_cast<CalculateRefMethod>(method_->getCurSel() == 1 ? 1 : 0));
}

// Turns the percent back into a fraction, so 50 is written as 0.5. Without a range the level stays
// in the page alone.
void ZTDialogNewParameter1::WriteLevel(int refType)
{
    if (ComPtr<IRange> range = Range())
        range->put_Reference(static_cast<enumRefType>(refType), levels_[refType] / 100.0);
}

// Each notification moves the level by one point whatever the size of delta, so 5 counts as 1. The
// clamp holds the ends: a step up from 100 stays at 100.
void ZTDialogNewParameter1::StepLevel(int refType, int delta)
{
    // The spins run -100..100: a positive step is the up arrow.
    int& level = levels_[refType];
    level = std::clamp(level + (delta > 0 ? 1 : -1), 0, 100);
    setItemInt(ControlId{EditOf(refType)}, level);
    WriteLevel(refType);
}

// Takes the typed level when the edit is left. Spaces around the number are accepted, while "4.5"
// fails at the point and "250" fails the range test.
void ZTDialogNewParameter1::ReadLevel(int refType)
{
    // begin and end point into this string, so it has to live until the parsing is done.
    const std::string text = itemText(ControlId{EditOf(refType)});
    const char* begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    // Empty text, text that is not a whole number, and numbers outside 0..100 keep the level.
    bool valid = end != begin;
    while (valid && end && *end == ' ')
        ++end;
    valid = valid && end && *end == '\0' && value >= 0 && value <= 100;
    // The edit is rewritten in both cases: " 045 " becomes 45, and refused text gives way to the
    // level in force.
    setItemInt(ControlId{EditOf(refType)}, valid ? static_cast<int>(value) : levels_[refType]);
    if (!valid)
        return; // the range keeps its level too
    levels_[refType] = static_cast<int>(value);
    WriteLevel(refType);
}

void ZTDialogNewParameter1::RunOK()
{
    // The watch tree is rebuilt by the main window, as the displays ask for it.
    const zt::ui::WindowHandle main = zt::ui::mainWindowHandle();
    // The command is posted, so the main window handles it after this call has returned. Without a
    // main window nothing happens.
    if (!main.isNull())
        zt::ui::post(main, zt::ui::msg::Command, zt::ui::makeCommandWParam(33117, 0), 0);
}

// Undoes the logged clicks once; the flag makes further calls do nothing.
void ZTDialogNewParameter1::RestoreChanges()
{
    if (cancelling_)
        return;
    cancelling_ = true;
    // Newest first, so the oldest entry for a parameter is written last. A box that was on, then
    // clicked off and on again, logged 1 and 0; backwards this writes 0, then 1, its first state.
    for (auto it = log_.rbegin(); it != log_.rend(); ++it)
        it->first->put_Checked(it->second);
    log_.clear();
}

void ZTDialogNewParameter1::onOK() { RunOK(); }

// With an owner the cancel climbs to the tab and from there to the New dialog when there is one;
// the tab's RunCancel then calls RestoreChanges on this page. Without an owner the page undoes its
// changes directly.
void ZTDialogNewParameter1::onCancel()
{
    if (owner_)
        owner_->onCancel();
    else
        RestoreChanges();
}

void ZTDialogNewParameter1::onHelp()
{
    // Shows the same help topic as the tab; without UI services the request is ignored.
    if (zt::ui::UiServices* s = zt::ui::uiServices())
        s->showHelp(ZTDialogNewParameter::kHelpContext);
}

// The page class is declared in its own header.
#include "moc_ZTDialogNewParameter1.cpp"
