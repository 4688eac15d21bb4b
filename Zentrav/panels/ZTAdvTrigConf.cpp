/*
 * Edits a card's trigger engines in a dialog, on a working copy that reaches the card only with
 * OK. The constructor reads the card's limits into m_rules, and BuildRows turns the engines in use
 * into m_rows. m_rows and the list view run in parallel with the same indexes, so an insertion or
 * removal has to touch both. The handlers act on the selected row and keep its entry, its list
 * cells and the side controls in step. OK writes row i to engine i and disables the engines that
 * have no row.
 */
#include "panels/ZTAdvTrigConf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "brindex.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTTrigger.h"
#include "panels/ZTPropertyPage.h"
#include "panels/ZTTriggerSourcePrprtDlg.h"
#include "ui/controls.h"
#include "ui/dlgtemplate.h"
#include "ui/imagelist.h"
#include "views/ZTViewServices.h"

using namespace advtrig;
using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;

namespace {

// Borrowed, not owned: the image list must outlive the dialogs that use it. While it is null the
// rows show no slope images.
const zt::ui::ImageList* g_rowImages = nullptr;

// Bit in the external trigger capabilities for an adjustable level; without it BuildRows shows
// "TTL" for external inputs.
constexpr int32_t kCapLevel = 0x1;
constexpr const char* kNoValue = "----";

// The list's columns: caption and width in pixels, all centred.
struct Column {
    const char* caption;
    int width;
};
constexpr Column kColumns[] = {{"Slope", 40}, {"Source", 60}, {"Level", 50}, {"Range", 55}, {"Coupling", 55}, {"Impedance", 65}};
// These are indexes into kColumns, so the two must keep the same order. The slope column gets no
// text: ShowRow shows the slope as the item's image.
enum { kColSlope, kColSource, kColLevel, kColRange, kColCoupling, kColImpedance };

// Registers the dialog's layout on first use; later constructions find the flag set and return at
// once.
void RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The two slope buttons below refer to these icons by number, so the icons are registered
    // along with the template.
    ZTRegisterSlopeIcons();
    using namespace zt::ui;
    const std::uint32_t child = ws::Visible | ws::Child;
    const std::uint32_t tab = child | ws::TabStop;
    DialogTemplate t;
    t.id = kTemplate;
    t.caption = "Advanced triggering setup";
    t.kind = DialogKind::Popup;
    t.dlu = QSize(318, 172);
    // The order fixes the tab order and the groups. The rising button opens a group and the
    // falling one has no group flag, so the two exclude each other; the "Level" box opens the next
    // group. Controls with the id 0xFFFF are captions and frames that the code does not address.
    t.controls = {
        ControlTemplate{ControlId{kList}, ControlClass::ListView, {}, {}, QRect(6, 6, 212, 136),
                        tab | ws::Border | cs::LvsReport | cs::LvsSingleSel},
        ControlTemplate{ControlId{kAdd}, ControlClass::Button, {}, "Add", QRect(6, 150, 50, 14), tab | bs::PushButton},
        ControlTemplate{ControlId{kRemove}, ControlClass::Button, {}, "Remove", QRect(62, 150, 50, 14), tab | bs::PushButton},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Source", QRect(226, 6, 60, 8), child},
        ControlTemplate{ControlId{kSource}, ControlClass::Combo, {}, {}, QRect(226, 16, 86, 12),
                        tab | ws::VScroll | cs::CbsDropDownList},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Slope", QRect(226, 34, 60, 8), child},
        ControlTemplate{ControlId{kSlopeRising}, ControlClass::Radio, {}, {}, QRect(226, 44, 20, 14),
                        tab | ws::Group | bs::AutoRadioButton | bs::PushLike | bs::Icon, ztrig::kIconRising},
        ControlTemplate{ControlId{kSlopeFalling}, ControlClass::Radio, {}, {}, QRect(248, 44, 20, 14),
                        child | bs::AutoRadioButton | bs::PushLike | bs::Icon, ztrig::kIconFalling},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Level", QRect(222, 62, 90, 30), child | ws::Group},
        ControlTemplate{ControlId{kLevelText}, ControlClass::Static, {}, "0 %", QRect(228, 75, 40, 9), child},
        ControlTemplate{ControlId{kSpin}, ControlClass::UpDown, {}, {}, QRect(270, 72, 10, 14), child},
        ControlTemplate{ControlId{kZero}, ControlClass::Button, {}, "0", QRect(284, 72, 20, 14), tab | bs::PushButton},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "External Trigger", QRect(222, 96, 90, 48), child},
        ControlTemplate{ControlId{kRange}, ControlClass::CheckBox, {}, ">5V", QRect(228, 107, 60, 10),
                        tab | ws::Group | bs::AutoCheckBox},
        ControlTemplate{ControlId{kCoupling}, ControlClass::CheckBox, {}, "AC", QRect(228, 119, 60, 10), tab | bs::AutoCheckBox},
        ControlTemplate{ControlId{kImpedance}, ControlClass::CheckBox, {}, "Hi Z", QRect(228, 131, 60, 10),
                        tab | bs::AutoCheckBox},
        ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(200, 152, 52, 14),
                        tab | ws::Group | bs::DefPushButton},
        ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel", QRect(258, 152, 52, 14),
                        tab | bs::PushButton},
    };
    registerDialogTemplate(std::move(t));
}

// The list draws in a plain font: the label font's '>' is written as the plus-minus sign itself.
std::string PlainRange(double millivolts, bool unipolarExternal)
{
    std::string text = FormatRange(millivolts, unipolarExternal);
    // B1 is the plus-minus sign in the one-byte Latin-1 set, so the result is not valid UTF-8.
    // ">5V" becomes the sign followed by "5V".
    std::replace(text.begin(), text.end(), '>', '\xB1');
    return text;
}

std::string TriggerLevelText(const ZTTrigger* t)
{
    std::string text;
    t->GetLevelText(&text);
    return text;
}

} // namespace

// The pointer is read in onInitDialog, so it has to be set before a dialog opens; one already open
// does not change.
void ZTAdvTrigConf::SetRowImages(const zt::ui::ImageList* images) { g_rowImages = images; }

ZTAdvTrigConf::ZTAdvTrigConf(ZTCard* card, QWidget* parent) : zt::ui::Dialog(kTemplate, parent), m_card(card)
{
    RegisterTemplate();
    setHelpContext(kHelpContext);
    if (!m_card)
        return;
    const TYPE_TRIGGER type = m_card->GetTriggerType();
    m_advancedType = type == TRIGGER_TYPE_ADVANCED_KIND2 || type == TRIGGER_TYPE_ADVANCED;
    m_type1 = type == TRIGGER_TYPE_SIMPLE;
    const IDirectZentravControl* control = m_card->GetControl();
    // Without a control object the system info is zeroed, and the board counts below are raised to
    // 1.
    const DrevikSystemInfo info = control ? control->GetSystemInfo() : DrevikSystemInfo{};
    // Only TRIGGER_TYPE_ADVANCED offers one external input per board, so three boards give three.
    // The other types, KIND2 included, have one.
    m_externalCount = type == TRIGGER_TYPE_ADVANCED ? static_cast<int>(std::max<uint32_t>(info.boards, 1)) : 1;
    m_enginesPerChannel = ::GetTriggerEnginesPerChannel(m_card->GetHandle());

    // Both advanced types share one kind; they differ only in the external count.
    m_rules.kind = m_advancedType ? ZTTriggerKind::Advanced : m_type1 ? ZTTriggerKind::Type1 : ZTTriggerKind::Plain;
    m_rules.channels = static_cast<int>(info.channels);
    m_rules.boards = static_cast<int>(std::max<uint32_t>(info.boards, 1));
    m_rules.step = static_cast<int>(IDirectZentravControl::ComputeChannelIncrement(m_card->GetMode(), info.boards, info.channels));
    m_rules.enginesPerChannel = m_enginesPerChannel;
    m_rules.externalCount = m_externalCount;
}

ZTAdvTrigConf::~ZTAdvTrigConf() = default;

// Has to run before onInitDialog, which uses these pointers without a check.
void ZTAdvTrigConf::bindControls()
{
    m_list = bind<zt::ui::ListView>(kList);
    m_combo = bind<zt::ui::ComboBox>(kSource);
    m_spin = bind<zt::ui::UpDown>(kSpin);
}

// Sets up the fonts, columns and handlers, then fills the rows from the card, and last derives the
// button states and the level from those rows.
bool ZTAdvTrigConf::onInitDialog()
{
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (!lf.faceName().empty())
        setFont(ZTPropertyPage::QtFont(lf));
    // This caption is written with '>' for the label font, which draws it as the plus-minus sign;
    // in a plain font it would read ">5V".
    zt::ui::setLabelFont(item(kRange), true);
    if (!m_card)
        return false;

    for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c)
        m_list->insertColumn(c, {kColumns[c].caption, kColumns[c].width, Qt::AlignHCenter});
    if (g_rowImages)
        m_list->setImageList(g_rowImages);

    // A result of 0 leaves the list's own click handling in force.
    onNotifyEx(ControlId{kList}, zt::ui::nc::NM_CLICK, [this](zt::ui::Notify& n) {
        OnRowClick();
        n.result = 0;
    });
    onNotifyEx(ControlId{kList}, zt::ui::nc::NM_DBLCLK, [this](zt::ui::Notify&) { OnDoubleClick(); });
    // Sent when the operator settles on an entry, not when code sets the selection, so refilling
    // the combo inside the handler does not call it again.
    onNotify(ControlId{kSource}, zt::ui::nc::CBN_SELENDOK, [this] { OnSourceChosen(); });
    onNotify(ControlId{kSlopeRising}, zt::ui::nc::BN_CLICKED, [this] { OnSlope(1); });
    onNotify(ControlId{kSlopeFalling}, zt::ui::nc::BN_CLICKED, [this] { OnSlope(0); });
    onNotify(ControlId{kRange}, zt::ui::nc::BN_CLICKED, [this] { OnRange(); });
    onNotify(ControlId{kCoupling}, zt::ui::nc::BN_CLICKED, [this] { OnCoupling(); });
    onNotify(ControlId{kImpedance}, zt::ui::nc::BN_CLICKED, [this] { OnImpedance(); });
    onNotify(ControlId{kZero}, zt::ui::nc::BN_CLICKED, [this] { OnZero(); });
    onNotify(ControlId{kAdd}, zt::ui::nc::BN_CLICKED, [this] { OnAdd(); });
    onNotify(ControlId{kRemove}, zt::ui::nc::BN_CLICKED, [this] { OnRemove(); });
    // Arrives before the control moves, which lets OnSpin refuse a step.
    onNotifyEx(ControlId{kSpin}, zt::ui::nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) { OnSpin(n); });

    BuildRows();
    FillFirstEngineSources();

    const int engines = m_card->GetTriggerCount();
    // A row needs an engine to be written to, so Add stops at the engine count. Remove stops at
    // one row.
    enableItem(ControlId{kAdd}, static_cast<int>(m_rows.size()) < engines);
    enableItem(ControlId{kRemove}, m_rows.size() > 1);
    // The level is a percentage, and OnSpin clamps to the same limits.
    m_spin->setRange32(-100, 100);

    // The combo shows engine 0, while m_rows holds only engines in use. Item data 0 means engine 0
    // is disabled, and then the first row belongs to another engine and its level is not shown.
    const int sel = m_combo->getCurSel();
    if (sel >= 0 && m_combo->getItemData(sel) != 0 && !m_rows.empty()) {
        m_spin->setPos(m_rows.front().level);
        SetLevelText(FormatPercent(m_rows.front().level));
    } else {
        SetLevelText("0.00");
    }
    return true;
}

// ---- helpers -----------------------------------------------------------------------------------

void ZTAdvTrigConf::SelectRow(int r)
{
    // One row at a time, as the platform's single-selection list keeps it.
    m_list->clearSelection();
    m_list->setItemState(r, zt::ui::lvis::Selected | zt::ui::lvis::Focused, zt::ui::lvis::Selected | zt::ui::lvis::Focused);
}

// The index is checked against m_rows too, so a list row without an entry gives -1. The handlers
// that call this take -1 as nothing to do.
int ZTAdvTrigConf::Selected() const
{
    const int r = m_list ? m_list->selectedRow() : -1;
    return r >= 0 && r < static_cast<int>(m_rows.size()) ? r : -1;
}

bool ZTAdvTrigConf::Unipolar() const { return m_card->IsUnipolar(); }

int32_t ZTAdvTrigConf::Caps() const { return ::GetExtTrigCapsEx(m_card->GetHandle()); }

void ZTAdvTrigConf::SetLevelText(const std::string& text) { setItemText(ControlId{kLevelText}, text); }

// Negative sources are external inputs, positive ones are channels counted from 1. So -2 gives
// "External 2", or plain "External" on a card of the Plain kind, and 3 gives the name of
// GetChannel(2). A channel the card lacks gets a made-up name such as "Ch 05".
std::string ZTAdvTrigConf::SourceText(int32_t source) const
{
    char text[32];
    if (source < 0) {
        if (m_rules.kind == ZTTriggerKind::Plain)
            return "External";
        std::snprintf(text, sizeof text, "External %d", -source);
        return text;
    }
    if (const ZTChannel* channel = source > 0 ? m_card->GetChannel(source - 1) : nullptr)
        return channel->GetName();
    std::snprintf(text, sizeof text, "Ch %02d", source);
    return text;
}

// Writes one entry of m_rows to the list, so the entry must exist first. The source and level come
// as text because they are not always the row's own numbers: an external level can be "TTL".
void ZTAdvTrigConf::ShowRow(int r, const std::string& source, const std::string& level)
{
    const ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    const bool external = row.source < 0;
    m_list->setItemImage(r, row.slope == 1 ? kImageRising : kImageFalling);
    m_list->setItemText(r, kColSource, source);
    m_list->setItemText(r, kColLevel, level);
    // The unipolar form applies only to external inputs; a channel's range is shown the same way
    // on either kind of board.
    m_list->setItemText(r, kColRange, PlainRange(row.range, external && Unipolar()));
    m_list->setItemText(r, kColCoupling, ZTCouplingCaption(row.coupling));
    m_list->setItemText(r, kColImpedance, ZTImpedanceColumn(row.impedance));
}

// Changes only the list; the caller sets the row's entry.
void ZTAdvTrigConf::ShowDisabledRow(int r)
{
    m_list->setItemImage(r, kImageDisabled);
    m_list->setItemText(r, kColSource, "Disabled");
    for (int c : {kColLevel, kColRange, kColCoupling, kColImpedance})
        m_list->setItemText(r, c, kNoValue);
}

// The list returns the index of the new item, and the entry goes in at that same index before
// ShowRow reads it.
void ZTAdvTrigConf::AppendRow(const ZTEngineRow& row, const std::string& source, const std::string& level)
{
    const int r = m_list->insertItem(m_list->itemCount(), "");
    m_rows.insert(m_rows.begin() + r, row);
    ShowRow(r, source, level);
}

void ZTAdvTrigConf::BuildRows()
{
    m_rows.clear();
    m_list->deleteAllItems();
    const bool levelCap = Caps() & kCapLevel;
    for (int i = 0; i < m_card->GetTriggerCount(); ++i) {
        const ZTTrigger* t = m_card->GetTrigger(i);
        const ZTTriggerSource s = m_card->GetTriggerSource(t);
        // Disabled engines get no row, so a row's number need not be its engine's: with engines 0
        // and 2 in use, the rows are 0 and 1.
        if (!s.IsChannel() && s.code == 0)
            continue;
        ZTEngineRow row;
        row.slope = static_cast<int32_t>(m_card->GetTriggerSlope(t));
        row.level = m_card->GetTriggerLevel(t);
        std::string level = TriggerLevelText(t);
        if (s.IsChannel()) {
            // For a channel source the range, coupling and impedance are the channel's own and
            // serve only for display; onOK does not write them back.
            row.source = s.channel->GetBoardChannelNumber();
            // Any fraction is cut off, not rounded: 1999.9 would become 1999.
            row.range = static_cast<int32_t>(std::trunc(s.channel->GetInputRange()));
            row.coupling = s.channel->GetCoupling();
            row.impedance = s.channel->GetImpedance();
            AppendRow(row, s.channel->GetName(), level);
        } else {
            row.source = static_cast<int32_t>(s.code);
            row.range = static_cast<int32_t>(m_card->GetTriggerRange(t));
            row.coupling = static_cast<int32_t>(m_card->GetTriggerCoupling(t));
            row.impedance = static_cast<int32_t>(m_card->GetTriggerImpedance(t));
            AppendRow(row, "External " + std::to_string(-row.source), levelCap ? level : "TTL");
        }
    }
    if (!m_rows.empty())
        SelectRow(0);
}

// Item data carries the source number, which OnSourceChosen reads back. If a value occurs twice
// the first entry wins, and if it is absent the first entry of the list is selected; the row's own
// source does not change.
void ZTAdvTrigConf::FillCombo(const std::vector<ZTSourceEntry>& entries, int32_t select)
{
    m_combo->resetContent();
    int match = -1;
    for (const ZTSourceEntry& e : entries) {
        const int i = m_combo->addString(e.text, e.value);
        if (e.value == select && match < 0)
            match = i;
    }
    m_combo->setCurSel(match >= 0 ? match : 0);
}

// A box is enabled only for an external source and only if the board has that capability. The
// boxes still show the values when the capability is missing.
void ZTAdvTrigConf::ShowExternalBoxes(int32_t source, const ZTEngineRow& values)
{
    const int32_t caps = Caps();
    const bool external = source < 0;
    enableItem(ControlId{kRange}, external && (caps & ZTCard::kExtTrigRange));
    enableItem(ControlId{kCoupling}, external && (caps & ZTCard::kExtTrigCoupling));
    enableItem(ControlId{kImpedance}, external && (caps & ZTCard::kExtTrigImpedance));
    // For a channel or a disabled row the boxes are greyed but keep their last ticks and captions.
    if (!external)
        return;
    // Only 10000 shows as unticked; any other range, such as 2000, is ticked.
    checkItem(ControlId{kRange}, values.range != 10000 ? 1 : 0);
    setItemText(ControlId{kRange}, ZTExtRangeCaption(values.range, Unipolar()));
    checkItem(ControlId{kCoupling}, values.coupling != 2 ? 1 : 0);
    setItemText(ControlId{kCoupling}, ZTCouplingCaption(values.coupling));
    checkItem(ControlId{kImpedance}, ZTImpedanceChecked(values.impedance) ? 1 : 0);
    setItemText(ControlId{kImpedance}, ZTImpedanceCaption(values.impedance));
}

// Fills the side controls for the opening state straight from the card, not from m_rows, so it
// also works when engine 0 is disabled and has no row.
void ZTAdvTrigConf::FillFirstEngineSources()
{
    const ZTTrigger* first = m_card->GetTrigger(0);
    ZTEngineRow values;
    if (first) {
        const ZTTriggerSource s = m_card->GetTriggerSource(first);
        values.source = s.IsChannel() ? s.channel->GetBoardChannelNumber() : static_cast<int32_t>(s.code);
        values.slope = static_cast<int32_t>(m_card->GetTriggerSlope(first));
        values.range = static_cast<int32_t>(m_card->GetTriggerRange(first));
        values.coupling = static_cast<int32_t>(m_card->GetTriggerCoupling(first));
        values.impedance = static_cast<int32_t>(m_card->GetTriggerImpedance(first));
    }
    FillCombo(ZTFirstEngineSources(m_rules), values.source);
    ShowExternalBoxes(values.source, values);
    checkRadioButton(ControlId{kSlopeFalling}, ControlId{kSlopeRising},
                     ControlId{values.slope == 1 ? kSlopeRising : kSlopeFalling});
}

// The choices are worked out from the other rows as well as the card's rules, so the combo is
// rebuilt on each selection and each change of source.
void ZTAdvTrigConf::RefillRowSources()
{
    const int r = Selected();
    if (r < 0)
        return;
    const ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    FillCombo(ZTRowSources(m_rules, m_rows, r), row.source);
    ShowExternalBoxes(row.source, row);
    // A disabled row leaves the slope buttons as they stand, and OnSourceChosen takes the slope
    // from them when the row is given a source.
    if (row.source != 0)
        checkRadioButton(ControlId{kSlopeFalling}, ControlId{kSlopeRising},
                         ControlId{row.slope == 1 ? kSlopeRising : kSlopeFalling});
}

// The range, coupling and impedance boxes are not handled here, as they depend on the board too;
// see ShowExternalBoxes.
void ZTAdvTrigConf::EnableRowControls(int32_t source)
{
    for (std::uint32_t id : {kSlopeRising, kSlopeFalling, kLevelText, kZero, kSpin})
        enableItem(ControlId{id}, source != 0);
}

// ---- the operator's edits ----------------------------------------------------------------------

void ZTAdvTrigConf::OnRowClick()
{
    const int r = Selected();
    if (r < 0)
        return;
    RefillRowSources();
    const ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    EnableRowControls(row.source);
    // A disabled row leaves the spin at the level shown before, and OnSourceChosen starts from
    // that. After viewing a row at 25 %, a newly added row given a channel begins at 25 %.
    if (row.source != 0) {
        m_spin->setPos(row.level);
        SetLevelText(FormatPercent(row.level));
    }
}

// Turns the selected row into the chosen source. The level and slope come from the side controls;
// the range, coupling and impedance come from the channel, or for an external input from the card.
void ZTAdvTrigConf::OnSourceChosen()
{
    const int r = Selected();
    const int sel = m_combo->getCurSel();
    if (r < 0 || sel < 0)
        return;
    const int32_t s = static_cast<int32_t>(m_combo->getItemData(sel));
    ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    const int32_t slope = isItemChecked(ControlId{kSlopeRising}) ? 1 : 0;
    const ZTChannel* channel = s > 0 ? m_card->GetChannel(s - 1) : nullptr;
    if (s < 0) {
        // There are never more rows than engines, so engine r exists. Its values are the card's,
        // so choosing an external source again drops range, coupling or impedance edits made in
        // the dialog.
        const ZTTrigger* engine = m_card->GetTrigger(r);
        row.source = s;
        row.coupling = static_cast<int32_t>(m_card->GetTriggerCoupling(engine));
        row.range = static_cast<int32_t>(m_card->GetTriggerRange(engine));
        row.impedance = static_cast<int32_t>(m_card->GetTriggerImpedance(engine));
        row.level = m_spin->getPos();
        // On a unipolar board an external input starts at 0, whatever the spin held, since
        // negative levels do not apply there.
        if (Unipolar()) {
            row.level = 0;
            m_spin->setPos(0);
            SetLevelText("0.00 %");
        }
        row.slope = slope;
        ShowRow(r, SourceText(s), FormatPercent(row.level));
    } else if (channel) {
        row.source = s;
        row.range = static_cast<int32_t>(std::trunc(channel->GetInputRange()));
        row.coupling = channel->GetCoupling();
        row.impedance = channel->GetImpedance();
        row.level = m_spin->getPos();
        row.slope = slope;
        ShowRow(r, channel->GetName(), FormatPercent(row.level));
    } else {
        // "Disabled", or a channel the card does not have.
        row = ZTEngineRow{0, slope, m_spin->getPos(), 2000, 1, 1000000};
        ShowDisabledRow(r);
    }
    // Both calls work from the row's new source, so they come after the branches above.
    EnableRowControls(row.source);
    RefillRowSources();
}

// Updates only the row and its image; the buttons switch themselves when clicked, but
// OnDoubleClick has to set them.
void ZTAdvTrigConf::OnSlope(int32_t slope)
{
    const int r = Selected();
    if (r < 0)
        return;
    ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    if (row.slope == slope || row.source == 0)
        return;
    row.slope = slope;
    m_list->setItemImage(r, slope == 1 ? kImageRising : kImageFalling);
}

void ZTAdvTrigConf::OnDoubleClick()
{
    const int r = Selected();
    if (r < 0 || m_rows[static_cast<size_t>(r)].source == 0)
        return;
    // Worked out before OnSlope changes the row, so the same value can then set the buttons.
    const int32_t slope = m_rows[static_cast<size_t>(r)].slope == 1 ? 0 : 1;
    OnSlope(slope);
    checkRadioButton(ControlId{kSlopeFalling}, ControlId{kSlopeRising}, ControlId{slope == 1 ? kSlopeRising : kSlopeFalling});
}

// Only external inputs have a range of their own here; for a channel it follows the channel's
// setting.
void ZTAdvTrigConf::OnRange()
{
    const int r = Selected();
    if (r < 0 || m_rows[static_cast<size_t>(r)].source >= 0)
        return;
    ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    // Switches 2000 to 10000, and any other value to 2000.
    row.range = row.range == 2000 ? 10000 : 2000;
    // The tick is set from the row, so it follows the stored value and not the box's own toggling.
    checkItem(ControlId{kRange}, row.range != 10000 ? 1 : 0);
    setItemText(ControlId{kRange}, ZTExtRangeCaption(row.range, Unipolar()));
    m_list->setItemText(r, kColRange, PlainRange(row.range, Unipolar()));
}

void ZTAdvTrigConf::OnCoupling()
{
    const int r = Selected();
    if (r < 0 || m_rows[static_cast<size_t>(r)].source >= 0)
        return;
    ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    // Switches 1 to 2, and any other value to 1; 2 is the unticked state.
    row.coupling = row.coupling == 1 ? 2 : 1;
    checkItem(ControlId{kCoupling}, row.coupling != 2 ? 1 : 0);
    setItemText(ControlId{kCoupling}, ZTCouplingCaption(row.coupling));
    m_list->setItemText(r, kColCoupling, ZTCouplingCaption(row.coupling));
}

void ZTAdvTrigConf::OnImpedance()
{
    const int r = Selected();
    if (r < 0 || m_rows[static_cast<size_t>(r)].source >= 0)
        return;
    ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    // The next value depends on whether the card offers high impedance, so the row takes what the
    // helper returns and the tick and texts are derived from it.
    row.impedance = ZTToggledImpedance(row.impedance, m_card->IsHighZAvailable());
    checkItem(ControlId{kImpedance}, ZTImpedanceChecked(row.impedance) ? 1 : 0);
    setItemText(ControlId{kImpedance}, ZTImpedanceCaption(row.impedance));
    m_list->setItemText(r, kColImpedance, ZTImpedanceColumn(row.impedance));
}

void ZTAdvTrigConf::OnZero()
{
    const int r = Selected();
    if (r < 0)
        return;
    ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    // Tested before the level is reset. A disabled row keeps its "----" in the list although its
    // stored level becomes 0.
    if (row.level != 0 && row.source != 0)
        m_list->setItemText(r, kColLevel, FormatPercent(0));
    row.level = 0;
    SetLevelText(FormatPercent(0));
    m_spin->setPos(0);
}

// The notice carries the old position and the step: 40 with a step of 1 gives 41. A result of 0
// lets the control move, 1 keeps it where it is.
void ZTAdvTrigConf::OnSpin(zt::ui::Notify& n)
{
    n.result = 0;
    const int r = Selected();
    if (r < 0)
        return;
    ZTEngineRow& row = m_rows[static_cast<size_t>(r)];
    int level = n.pos + n.delta;
    if (row.source < 0 && Unipolar() && level < 0) {
        // An external input of a unipolar board does not trigger below 0 V.
        level = 0;
        // The refused step leaves the control where it was, so it is put at 0 by hand. From 0, a
        // step of -1 gives -1, is raised to 0 and refused.
        m_spin->setPos(0);
        n.result = 1;
    }
    // A step at the end of the range would otherwise store a level such as 101.
    level = std::clamp(level, -100, 100);
    SetLevelText(FormatPercent(level));
    if (level != row.level) {
        row.level = level;
        if (row.source != 0)
            m_list->setItemText(r, kColLevel, FormatPercent(level));
    }
}

void ZTAdvTrigConf::OnAdd()
{
    const int engines = m_card->GetTriggerCount();
    if (static_cast<int>(m_rows.size()) >= engines)
        return;
    const int r = m_list->insertItem(m_list->itemCount(), "");
    // The entry has to be in m_rows before SelectRow and OnRowClick, or Selected would return -1
    // and the side controls would stay on the old row.
    m_rows.insert(m_rows.begin() + r, ZTEngineRow{});
    ShowDisabledRow(r);
    SelectRow(r);
    enableItem(ControlId{kAdd}, static_cast<int>(m_rows.size()) < engines);
    enableItem(ControlId{kRemove}, m_rows.size() > 1);
    // Selecting a row from code sends no click, so the side controls are refreshed by a direct
    // call.
    OnRowClick();
}

void ZTAdvTrigConf::OnRemove()
{
    const int r = Selected();
    if (r < 0)
        return;
    // The same index goes from both, which keeps the later rows matched.
    m_list->deleteItem(r);
    m_rows.erase(m_rows.begin() + r);
    enableItem(ControlId{kAdd}, static_cast<int>(m_rows.size()) < m_card->GetTriggerCount());
    enableItem(ControlId{kRemove}, m_rows.size() > 1);
    // The selection moves to the last row, not to the neighbour of the removed one.
    if (!m_rows.empty())
        SelectRow(static_cast<int>(m_rows.size()) - 1);
    OnRowClick();
}

// ---- OK and Cancel -----------------------------------------------------------------------------

void ZTAdvTrigConf::onOK()
{
    for (int i = 0; i < m_card->GetTriggerCount(); ++i) {
        ZTTrigger* t = m_card->GetTrigger(i);
        const ZTEngineRow* row = i < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<size_t>(i)] : nullptr;
        ZTChannel* channel = row && row->source > 0 ? m_card->GetChannel(row->source - 1) : nullptr;
        // No row, a disabled row and a channel the card lacks all end the same way. Only the
        // source is written; the engine's level and slope keep their old values.
        if (!row || row->source == 0 || (row->source > 0 && !channel)) {
            t->SetSource(ZTItemData::Code(kZTTriggerDisabled));
            continue;
        }
        t->SetSource(channel ? ZTItemData::Channel(channel) : ZTItemData::Code(row->source));
        t->SetLevel(row->level);
        t->SetSlope(static_cast<uint32_t>(row->slope));
        // A channel's coupling, range and impedance belong to the channel, so the engine's own are
        // written only for external inputs.
        if (!channel) {
            m_card->SetTriggerCoupling(t, static_cast<uint32_t>(row->coupling));
            m_card->SetTriggerRange(t, static_cast<uint32_t>(row->range));
            m_card->SetTriggerImpedance(t, static_cast<uint32_t>(row->impedance));
        }
    }
    // Cleared only after the loop, which reads it. From here Selected returns -1, so a late
    // notification finds nothing to edit.
    m_rows.clear();
    endDialog(zt::ui::kIdOk);
}

// The handlers change only m_rows and the controls, so dropping the rows discards the edits and
// the card stays as it was.
void ZTAdvTrigConf::onCancel()
{
    m_rows.clear();
    endDialog(zt::ui::kIdCancel);
}
