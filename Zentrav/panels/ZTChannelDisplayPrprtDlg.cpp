// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTSubBuffer.h"

#include "panels/ZTChannelDisplayPrprtDlg.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "model/ZTChannel.h"
#include "model/ZTTrace.h"
#include "model/engunits.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTDisplayPageRules.h"
#include "panels/ZTEngUnitsDlg.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTTraceStylesPrprtDlg.h"
#include "ui/controls.h"
#include "ui/dlgtemplate.h"
#include "uicore/document.h"
#include "win/sinks.h"
#include "views/ZTDisplay.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using namespace ztdisppage;

// Both bases carry the visible flag; controls that must start hidden, such as the record row, are
// built from ws::Child directly instead.
constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
// Below record 1 the up-down handlers beep as the trace does at its limits.
constexpr unsigned kRecordBeep = kZTTraceLimitBeep;

// Null when no view is active or the active one is not a trace display. Callers either test for it
// or pass the result on to a helper that accepts null.
ZTDisplay* ActiveDisplay() { return dynamic_cast<ZTDisplay*>(zt::ui::activeView()); }

// Flips the 24 colour bits, so a black background (0x000000) yields white text (0xFFFFFF) and a
// white one yields black.
zt::gdi::COLORREF ComplementOf(zt::gdi::COLORREF c) { return c ^ 0xFFFFFFu; }

// The step icons, drawn here: waves for the scale, arrows for the position.
QIcon DrawIcon(std::uint32_t id)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    if (id == kIconLargeWave || id == kIconSmallWave) {
        // The control points lie 2 * a from the centre line and a cubic reaches three quarters of
        // that, so the small wave swings 3.75 pixels to either side.
        const double a = id == kIconLargeWave ? 6.0 : 2.5;
        QPainterPath path(QPointF(1, 8));
        path.cubicTo(QPointF(4, 8 - 2 * a), QPointF(5, 8 - 2 * a), QPointF(8, 8));
        path.cubicTo(QPointF(11, 8 + 2 * a), QPointF(12, 8 + 2 * a), QPointF(15, 8));
        p.drawPath(path);
    } else {
        // The down arrow is the up arrow mirrored in the 16-pixel square: bar 14 becomes 2, tip 2
        // becomes 14 and head 6 becomes 10. An id that is neither a wave nor the up arrow also
        // draws the down arrow.
        const bool up = id == kIconArrowUp;
        const double bar = up ? 14 : 2, tip = up ? 2 : 14, head = up ? 6 : 10;
        p.drawLine(QPointF(3, bar), QPointF(13, bar));
        p.drawLine(QPointF(8, bar), QPointF(8, tip));
        p.drawLine(QPointF(8, tip), QPointF(4, head));
        p.drawLine(QPointF(8, tip), QPointF(12, head));
    }
    return QIcon(pm);
}

ControlTemplate Label(std::uint32_t id, const char* text, QRect r)
{
    return ControlTemplate{ControlId{id}, ControlClass::Custom, "CLabel", text, r, kChild | cs::SsCenter};
}
ControlTemplate Step(std::uint32_t id, QRect r)
{
    return ControlTemplate{ControlId{id}, ControlClass::Custom, "ZTSmartButton", {}, r, kTab};
}
// Appends the record label, edit and up-down at height y. They lack the visible flag, so they stay
// hidden until ShowRecordControls or the composite page's Refresh shows them. Both templates use
// the same ids, which lets RecordEdit serve either page.
void AddRecordControls(zt::ui::DialogTemplate& t, int y)
{
    t.controls.push_back({ControlId{kRecordLabelId}, ControlClass::Static, {}, "Record:", QRect(80, y + 2, 26, 8), ws::Child});
    t.controls.push_back({ControlId{kRecordEditId}, ControlClass::Custom, "ZTSmartEdit", {}, QRect(106, y, 26, 12),
                          ws::Child | ws::TabStop | ws::Border});
    // No range is set for the up-down, and its default one is reversed; the sign handling in both
    // OnRecordSpin methods depends on that.
    t.controls.push_back({ControlId{kRecordSpinId}, ControlClass::UpDown, {}, {}, QRect(132, y, 16, 12),
                          ws::Child | cs::UdsHorz | cs::UdsArrowKeys});
}

zt::ui::ComboBox* Combo(const zt::ui::Dialog* page, std::uint32_t id)
{
    return dynamic_cast<zt::ui::ComboBox*>(page->item(id));
}

// Null when the item is missing or of another class. Each OnInitPage fails in that case, which is
// why later handlers use some of these results without testing them.
CLabel* LabelOf(const zt::ui::Dialog* page, std::uint32_t id) { return dynamic_cast<CLabel*>(page->item(id)); }

ZTSmartEdit* RecordEdit(const zt::ui::Dialog* page) { return dynamic_cast<ZTSmartEdit*>(page->item(kRecordEditId)); }

// A null channel counts as an ordinary one. The answer selects how record numbers are converted
// and whether "All" may be displayed.
bool IsSplitFileChannel(const ZTChannel* c) { return c && c->GetKind() == ZTChannel::kKindSplitFilePlayback; }

// Null for a null channel, for a channel without a bar and for a bar of another type, so callers
// can chain it straight from ChannelOf.
ZTChannelPrprtBar* BarOf(const ZTChannel* c)
{
    return c ? dynamic_cast<ZTChannelPrprtBar*>(c->GetPropertyBar()) : nullptr;
}

// Collects the traces that are currently shown, in trace-list order; the pointers are borrowed
// from the display. A null display gives an empty list, so the result of ActiveDisplay can be
// passed in untested.
std::vector<ZTTrace*> ShownTraces(const ZTDisplay* display)
{
    std::vector<ZTTrace*> shown;
    if (display)
        for (ZTTrace* t : display->GetTraceList())
            if (t->IsShown())
                shown.push_back(t);
    return shown;
}

// The display must not be null. The left bar is invalidated separately from the trace area.
void Redraw(ZTDisplay* display)
{
    display->TraceDisplay()->InvalidateLeftBar();
    display->TraceDisplay()->Invalidate();
}

std::string ScaleText(const ZTTrace* t)
{
    std::string s;
    t->GetVerticalScaleText(&s);
    return s;
}

std::string PositionText(const ZTTrace* t)
{
    std::string s;
    t->GetPositionText(&s);
    return s;
}

} // namespace

// Both page constructors call this, and call_once makes the later calls do nothing. The icons are
// built from QPixmap, so the first call must come from the GUI thread after the application object
// exists.
void ZTRegisterChannelDisplayPages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ZTRegisterPanelControls();
        for (std::uint32_t icon : {kIconLargeWave, kIconSmallWave, kIconArrowDown, kIconArrowUp})
            zt::ui::registerTemplateIcon(icon, DrawIcon(icon));

        zt::ui::DialogTemplate t;
        t.id = ZTChannelDisplayPrprtDlg::IDD;
        t.kind = zt::ui::DialogKind::Child;
        t.dlu = QSize(152, 42);
        t.controls = {
            {ControlId{kScaleGroupId}, ControlClass::Group, {}, "Vert. Scale", QRect(2, 0, 74, 27), kChild},
            Label(kScaleLabelId, "1 V/div", QRect(6, 10, 40, 12)),
            Step(kScaleDownId, QRect(48, 9, 12, 14)),
            Step(kScaleUpId, QRect(61, 9, 12, 14)),
            {ControlId{0xFFFF}, ControlClass::Group, {}, "Position, div", QRect(78, 0, 72, 27), kChild},
            Label(kPositionLabelId, "0.0 div", QRect(82, 10, 36, 12)),
            Step(kPositionUpId, QRect(120, 9, 12, 14)),
            Step(kPositionDownId, QRect(134, 9, 12, 14)),
            {ControlId{kZTUnitsButtonId}, ControlClass::Button, {}, "Units ...", QRect(2, 29, 44, 12), kTab},
        };
        AddRecordControls(t, 29);
        zt::ui::registerDialogTemplate(t);

        // Reuses the scale and record ids of the single-channel template, so the lookup helpers
        // work on both pages. In place of position controls it has the drawing method and the
        // connect-dots button.
        zt::ui::DialogTemplate all;
        all.id = ZTCompositeChannelDisplayPrprtDlg::IDD;
        all.kind = zt::ui::DialogKind::Child;
        all.dlu = QSize(152, 42);
        all.controls = {
            {ControlId{kScaleGroupId}, ControlClass::Group, {}, "Vert. Scale", QRect(2, 0, 74, 27), kChild},
            Label(kScaleLabelId, "1 V/div", QRect(6, 10, 40, 12)),
            Step(kScaleDownId, QRect(48, 9, 12, 14)),
            Step(kScaleUpId, QRect(61, 9, 12, 14)),
            {ControlId{kTraceGroupId}, ControlClass::Group, {}, "Trace", QRect(78, 0, 72, 27), kChild},
            {ControlId{kConnectDotsId}, ControlClass::CheckBox, {}, "Connect Dots", QRect(2, 29, 52, 12),
             kTab | bs::AutoCheckBox | bs::PushLike},
            {ControlId{0xFFFF}, ControlClass::Static, {}, "Method", QRect(82, 11, 24, 8), kChild},
            {ControlId{kMethodId}, ControlClass::Combo, {}, {}, QRect(106, 9, 42, 40), kTab | cs::CbsDropDownList},
        };
        AddRecordControls(all, 29);
        zt::ui::registerDialogTemplate(std::move(all));
    });
}

// ---- one channel's page -------------------------------------------------------------------------

ZTChannelDisplayPrprtDlg::ZTChannelDisplayPrprtDlg(ZTChannel* channel, QWidget* parent)
    : ZTChannelDisplayPageBase(IDD, parent), channel_(channel)
{
    ZTRegisterChannelDisplayPages();
}

ZTChannelDisplayPrprtDlg::~ZTChannelDisplayPrprtDlg() = default;

// Checks the needed controls before wiring anything; a missing one makes the page fail here and
// not in a later handler.
bool ZTChannelDisplayPrprtDlg::OnInitPage()
{
    ZTSmartEdit* edit = RecordEdit(this);
    CLabel* scale = LabelOf(this, kScaleLabelId);
    CLabel* position = LabelOf(this, kPositionLabelId);
    if (!edit || !scale || !position || !item(kRecordSpinId))
        return false;
    // The icons show the effect on the curve, not on the number: more units per division draw a
    // smaller wave, so the up button gets the small one.
    setItemIcon(ControlId{kScaleUpId}, zt::ui::findTemplateIcon(kIconSmallWave));
    setItemIcon(ControlId{kScaleDownId}, zt::ui::findTemplateIcon(kIconLargeWave));
    setItemIcon(ControlId{kPositionUpId}, zt::ui::findTemplateIcon(kIconArrowUp));
    setItemIcon(ControlId{kPositionDownId}, zt::ui::findTemplateIcon(kIconArrowDown));
    for (std::uint32_t id : {kScaleDownId, kScaleUpId, kPositionUpId, kPositionDownId})
        on(zt::ui::CommandId{id}, [this, id] { OnStep(id); });
    on(zt::ui::CommandId{kZTUnitsButtonId}, [this] { OnUnits(); });
    // A zero result lets the up-down accept the step. Its own position is not used, because
    // OnRecordSpin works from the text of the edit.
    onNotifyEx(ControlId{kRecordSpinId}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        OnRecordSpin(n.delta);
        n.result = 0;
    });
    // UpdateFromView leaves a marked edit alone, so the mark has to be clear before the page can
    // follow the trace.
    edit->MarkModified(false);
    edit->setText8("1");
    scale->SetFontBold(true);
    position->SetFontBold(true);
    UpdateColors();
    // Placeholder until UpdateFromView or a scale step writes the trace's real scale.
    scale->setText8("1V/d");
    return true;
}

bool ZTChannelDisplayPrprtDlg::IsSplitFile() const { return IsSplitFileChannel(channel_); }

// Finds this channel's trace in the active display. The display is handed out only together with a
// trace, so callers need to test just the returned pointer.
ZTTrace* ZTChannelDisplayPrprtDlg::ActiveTrace(ZTDisplay** displayOut) const
{
    ZTDisplay* display = ActiveDisplay();
    ZTTrace* trace = display && channel_ ? display->FindTrace(channel_) : nullptr;
    if (displayOut)
        *displayOut = trace ? display : nullptr;
    return trace;
}

void ZTChannelDisplayPrprtDlg::UpdateFromActiveView()
{
    if (ZTDisplay* display = ActiveDisplay())
        UpdateFromView(display);
}

// The label colours follow the display even when it has no trace of this channel; the texts need a
// trace. A record entry still marked as modified is kept, so a refresh does not wipe out what is
// being typed.
void ZTChannelDisplayPrprtDlg::UpdateFromView(zt::ui::View* view)
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    if (!display || !isCreated() || !channel_)
        return;
    SetLabelColors(display);
    if (ZTTrace* trace = display->FindTrace(channel_)) {
        SetScaleText(ScaleText(trace));
        LabelOf(this, kPositionLabelId)->setText8(PositionText(trace));
        if (ZTSmartEdit* edit = RecordEdit(this); !edit->IsMarkedModified())
            edit->setText8(ztdisp::RecordText(trace->GetCurrentRecord(), IsSplitFile()));
    }
    display->UpdateVertScrollBar();
    display->TraceDisplay()->Invalidate();
}

void ZTChannelDisplayPrprtDlg::UpdateColors()
{
    if (ZTDisplay* display = ActiveDisplay(); display && isCreated() && channel_)
        SetLabelColors(display);
}

// Callers make sure that the page is created and channel_ is set; neither is tested here.
void ZTChannelDisplayPrprtDlg::SetLabelColors(const ZTDisplay* display)
{
    for (std::uint32_t id : {kScaleLabelId, kPositionLabelId}) {
        LabelOf(this, id)->SetBkColor(display->GetBackgroundColor());
        LabelOf(this, id)->SetTextColor(channel_->GetColor());
    }
}

// The composite page calls this after enlarging the scale, to bring the position label up to date.
void ZTChannelDisplayPrprtDlg::UpdatePosition()
{
    if (ZTTrace* trace = ActiveTrace(); trace && isCreated())
        LabelOf(this, kPositionLabelId)->setText8(PositionText(trace));
}

// Returns true only when the visibility really changed. The edit stands for all three controls, so
// they must always be shown and hidden together.
bool ZTChannelDisplayPrprtDlg::ShowRecordControls(bool show)
{
    if (!isCreated() || isItemVisibleTo(ControlId{kRecordEditId}) == show)
        return false;
    for (std::uint32_t id : {kRecordLabelId, kRecordEditId, kRecordSpinId})
        showItem(ControlId{id}, show);
    return true;
}

// Takes a one-based record, while RecordText expects the zero-based index: record 3 is passed on
// as 2. Text that already matches is not written again.
void ZTChannelDisplayPrprtDlg::SetRecordText(int record)
{
    if (ZTSmartEdit* edit = RecordEdit(this)) {
        const std::string text = ztdisp::RecordText(record - 1, IsSplitFile());
        if (edit->text8() != text)
            edit->setText8(text);
    }
}

void ZTChannelDisplayPrprtDlg::SetScaleText(const std::string& text)
{
    if (CLabel* scale = LabelOf(this, kScaleLabelId))
        scale->setText8(text);
}

// The up arrow lowers the trace's position value and the down arrow raises it. Only four ids are
// connected to this handler, so the default case is the down arrow.
void ZTChannelDisplayPrprtDlg::OnStep(std::uint32_t id)
{
    ZTTrace* trace = ActiveTrace();
    if (!trace)
        return;
    switch (id) {
    case kScaleDownId:
        trace->DecreaseVerticalScale();
        break;
    case kScaleUpId:
        trace->IncreaseVerticalScale();
        break;
    case kPositionUpId:
        trace->DecreasePosition();
        break;
    default:
        trace->IncreasePosition();
        break;
    }
    if (id == kScaleDownId || id == kScaleUpId)
        SetScaleText(ScaleText(trace));
    // Written for scale steps too, so a position that moves along with the scale is shown
    // correctly.
    LabelOf(this, kPositionLabelId)->setText8(PositionText(trace));
}

// Clears the modified mark, hands the typed record to the trace and then shows the record the
// trace reports back. The edit therefore displays what was accepted, which need not be what was
// typed.
void ZTChannelDisplayPrprtDlg::OnApply()
{
    ZTDisplay* display = nullptr;
    ZTTrace* trace = ActiveTrace(&display);
    if (!trace)
        return;
    SetScaleText(ScaleText(trace));
    ZTSmartEdit* edit = RecordEdit(this);
    edit->MarkModified(false);
    trace->SetCurrentRecord(ztdisp::RecordForEntry(ParseInt(edit->text8()), IsSplitFile()));
    SetRecordText(trace->GetCurrentRecord() + 1);
    display->TraceDisplay()->InvalidateLeftBar();
}

// Counts from the number in the edit, not from the trace's record, so a number typed but not yet
// applied is the starting point.
void ZTChannelDisplayPrprtDlg::OnRecordSpin(int delta)
{
    ZTDisplay* display = nullptr;
    ZTTrace* trace = ActiveTrace(&display);
    if (!trace)
        return;
    // The up-down keeps its reversed default range: the right arrow reports -1, the next record.
    int64_t r = static_cast<int64_t>(ParseInt(RecordEdit(this)->text8())) - delta;
    // With "5" in the edit, delta -1 gives 6, which is index 5. With "1", delta +1 gives 0, so it
    // beeps and stays at record 1.
    if (r <= 0) {
        zt::win::beep(kRecordBeep);
        r = 1;
    }
    // The sum is kept in 64 bits because stepping up from INT32_MAX would overflow an int; the
    // index is limited before the cast.
    trace->SetCurrentRecord(static_cast<int32_t>(std::min<int64_t>(r - 1, INT32_MAX)));
    SetRecordText(trace->GetCurrentRecord() + 1);
    Redraw(display);
}

void ZTChannelDisplayPrprtDlg::OnUnits()
{
    if (!channel_)
        return;
    ZTRunEngUnitsDialog(channel_);
    // The dialog may have changed the channel's units, so the scale text is read again afterwards.
    if (ZTTrace* trace = ActiveTrace())
        SetScaleText(ScaleText(trace));
}

// ---- the " All " page ---------------------------------------------------------------------------

ZTCompositeChannelDisplayPrprtDlg::ZTCompositeChannelDisplayPrprtDlg(QWidget* parent)
    : ZTCompositeDisplayPageBase(IDD, parent)
{
    ZTRegisterChannelDisplayPages();
}

ZTCompositeChannelDisplayPrprtDlg::~ZTCompositeChannelDisplayPrprtDlg() = default;

bool ZTCompositeChannelDisplayPrprtDlg::OnInitPage()
{
    ZTSmartEdit* edit = RecordEdit(this);
    CLabel* scale = LabelOf(this, kScaleLabelId);
    zt::ui::ComboBox* method = Combo(this, kMethodId);
    if (!edit || !scale || !method || !item(kRecordSpinId))
        return false;
    // The order matters: the list index is used directly as the draw style, 0 for "Mean" and 1 for
    // "Min Max", by OnMethod and UpdateMethod.
    method->addString("Mean");
    method->addString("Min Max");
    setItemIcon(ControlId{kScaleUpId}, zt::ui::findTemplateIcon(kIconSmallWave));
    setItemIcon(ControlId{kScaleDownId}, zt::ui::findTemplateIcon(kIconLargeWave));
    on(zt::ui::CommandId{kScaleDownId}, [this] { OnScaleStep(false); });
    on(zt::ui::CommandId{kScaleUpId}, [this] { OnScaleStep(true); });
    on(zt::ui::CommandId{kConnectDotsId}, [this] { OnConnectDots(); });
    onNotify(ControlId{kMethodId}, nc::CBN_SELCHANGE, [this] { OnMethod(); });
    onNotifyEx(ControlId{kRecordSpinId}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        OnRecordSpin(n.delta);
        n.result = 0;
    });
    edit->MarkModified(false);
    scale->SetFontBold(true);
    UpdateLabelColors(ActiveDisplay());
    return true;
}

// Lets other code request a refresh by message; everything else goes to the base class.
std::intptr_t ZTCompositeChannelDisplayPrprtDlg::onMessage(const zt::ui::Message& m)
{
    if (m.msg == kZTRefreshPageMsg) {
        Refresh();
        return 0;
    }
    return ZTCompositeDisplayPageBase::onMessage(m);
}

// The traces can change through the single-channel pages while this page is not in use, so it
// reads them again on gaining the focus.
void ZTCompositeChannelDisplayPrprtDlg::focusInEvent(QFocusEvent* e)
{
    ZTCompositeDisplayPageBase::focusInEvent(e);
    Refresh();
}

// Fills the page from the given view, whereas Refresh takes the active one. Views of another type
// are ignored, and the visibility of the record controls is left as it is.
void ZTCompositeChannelDisplayPrprtDlg::SetView(zt::ui::View* view)
{
    if (!isCreated() || !dynamic_cast<ZTDisplay*>(view))
        return;
    UpdateLabelColors(view);
    UpdateMethod(view);
    UpdateConnectDots(view);
    UpdateRecordText(view, true);
    UpdateScaleLabel(view, false, false);
}

void ZTCompositeChannelDisplayPrprtDlg::Refresh()
{
    ZTDisplay* display = ActiveDisplay();
    if (!display || !isCreated())
        return;
    bool several = false;
    // Hidden traces count here as well: one channel with more than one record is enough to show
    // the record controls.
    for (ZTTrace* t : display->GetTraceList())
        if (ZTChannel* c = ZTDisplay::ChannelOf(t); c && c->GetTotalRecordCount() > 1)
            several = true;
    for (std::uint32_t id : {kRecordLabelId, kRecordEditId, kRecordSpinId})
        showItem(ControlId{id}, several);
    UpdateLabelColors(display);
    UpdateConnectDots(display);
    UpdateRecordText(display, true);
    UpdateScaleLabel(display, false, false);
    UpdateMethod(display);
}

// The label stands for several channels and so has no channel colour of its own; the complement of
// the background keeps it apart from the background.
void ZTCompositeChannelDisplayPrprtDlg::UpdateLabelColors(zt::ui::View* view)
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    CLabel* scale = LabelOf(this, kScaleLabelId);
    if (!display || !scale)
        return;
    scale->SetBkColor(display->GetBackgroundColor());
    scale->SetTextColor(ComplementOf(display->GetBackgroundColor()));
}

// Selects the draw style shared by the shown traces. Styles 1 and 1 select "Min Max", while 0 and
// 1 clear the selection with -1. With traces present but none shown it falls back to "Mean"; with
// no traces the selection stays.
void ZTCompositeChannelDisplayPrprtDlg::UpdateMethod(zt::ui::View* view)
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    zt::ui::ComboBox* method = Combo(this, kMethodId);
    if (!display || !method)
        return;
    enableItem(ControlId{kMethodId}, display->GetViewKind() != ZTViewKind::DecDisplay);
    if (display->GetTraceList().empty())
        return;
    const std::vector<ZTTrace*> shown = ShownTraces(display);
    if (shown.empty()) {
        method->setCurSel(0);
        return;
    }
    const int style = shown.front()->GetDrawStyle();
    const bool same = std::all_of(shown.begin(), shown.end(), [&](ZTTrace* t) { return t->GetDrawStyle() == style; });
    method->setCurSel(same ? (style == 1 ? 1 : 0) : -1);
}

// The box is checked only when every shown trace connects its dots. Once the flag drops to false
// it cannot return: for true, false, true the third trace differs from false and sets false again.
// With traces present but none shown the box is checked.
void ZTCompositeChannelDisplayPrprtDlg::UpdateConnectDots(zt::ui::View* view)
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    if (!display)
        return;
    enableItem(ControlId{kConnectDotsId}, display->GetViewKind() != ZTViewKind::DecDisplay);
    if (display->GetTraceList().empty())
        return;
    const std::vector<ZTTrace*> shown = ShownTraces(display);
    bool on = true;
    if (!shown.empty()) {
        on = shown.front()->GetConnectDots();
        for (ZTTrace* t : shown)
            if (t->GetConnectDots() != on)
                on = false;
    }
    checkItem(ControlId{kConnectDotsId}, on ? 1 : 0);
}

// Summarises the shown traces as one-based records, where 0 means all records. Records 4 and 4
// give "4", 2 and 4 give a blank, and 0 throughout gives "All", or a blank if a split-file channel
// is among them. An entry marked as modified is not overwritten.
void ZTCompositeChannelDisplayPrprtDlg::UpdateRecordText(zt::ui::View* view, bool useHighest)
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    ZTSmartEdit* edit = RecordEdit(this);
    if (!display || !edit || display->GetTraceList().empty() || edit->IsMarkedModified())
        return;
    const std::vector<ZTTrace*> shown = ShownTraces(display);
    if (shown.empty())
        return;
    int lowest = INT32_MAX, highest = INT32_MIN;
    bool splitFile = false;
    for (ZTTrace* t : shown) {
        const int r = t->GetCurrentRecord() + 1;
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
        splitFile = splitFile || IsSplitFileChannel(ZTDisplay::ChannelOf(t));
    }
    const int b = useHighest ? highest : lowest;
    std::string text;
    if (b == 0)
        text = splitFile ? " " : "All";
    else
        text = lowest == highest ? std::to_string(b) : " ";
    edit->setText8(text);
}

// After a step button the label shows the largest or smallest scale, matching the direction of the
// step; otherwise it shows the text common to the shown traces. With nothing to compare the old
// text stays.
void ZTCompositeChannelDisplayPrprtDlg::UpdateScaleLabel(zt::ui::View* view, bool afterButton, bool useLargest)
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    CLabel* scale = LabelOf(this, kScaleLabelId);
    if (!display || !scale)
        return;
    std::vector<ztdisp::ScaleOf> scales;
    for (ZTTrace* t : ShownTraces(display)) {
        ZTChannel* c = ZTDisplay::ChannelOf(t);
        scales.push_back({t->GetVerticalScale(), ScaleText(t), c ? c->GetUnits() : std::string()});
    }
    const ztdisp::ScaleWalk walk = ztdisp::WalkScales(scales);
    if (!walk.any)
        return;
    if (afterButton)
        scale->setText8(useLargest ? walk.highestText : walk.lowestText);
    else
        scale->setText8(ztdisp::CommonScaleText(walk));
}

// Brings the shown traces to one scale and then steps them together. With scales 1, 2 and 5, a
// larger step sets each to 5 and moves up from there; a smaller one sets each to 1 and moves down.
void ZTCompositeChannelDisplayPrprtDlg::OnScaleStep(bool larger)
{
    ZTDisplay* display = ActiveDisplay();
    const std::vector<ZTTrace*> shown = ShownTraces(display);
    if (shown.empty())
        return;
    // The extremes must be known before the next loop, which overwrites the scales they come from.
    double lowest = shown.front()->GetVerticalScale(), highest = lowest;
    for (ZTTrace* t : shown) {
        lowest = std::min(lowest, t->GetVerticalScale());
        highest = std::max(highest, t->GetVerticalScale());
    }
    for (ZTTrace* t : shown) {
        t->SetVerticalScale(larger ? highest : lowest);
        if (larger)
            t->IncreaseVerticalScale();
        else
            t->DecreaseVerticalScale();
        // Each channel's own display page shows the same scale, so it is updated along with the
        // trace.
        if (ZTChannelPrprtBar* bar = BarOf(ZTDisplay::ChannelOf(t)))
            if (auto* page = dynamic_cast<ZTChannelDisplayPrprtDlg*>(bar->GetDisplayPage())) {
                page->SetScaleText(ScaleText(t));
                if (larger)
                    page->UpdatePosition();
            }
    }
    UpdateScaleLabel(display, true, larger);
}

// Gives the shown traces the one-based record n; below 1 it means all records. The edit finally
// shows the highest record the traces report back: if they end on 4 and 9, it reads "9".
void ZTCompositeChannelDisplayPrprtDlg::SetRecordForAll(int n)
{
    ZTDisplay* display = ActiveDisplay();
    ZTSmartEdit* edit = RecordEdit(this);
    if (!display || !edit)
        return;
    std::string text = n < 1 ? "All" : std::string();
    int highest = 0;
    const std::vector<ZTTrace*> shown = ShownTraces(display);
    for (ZTTrace* t : shown) {
        ZTChannel* c = ZTDisplay::ChannelOf(t);
        const bool splitFile = IsSplitFileChannel(c);
        t->SetCurrentRecord(ztdisp::RecordForEntry(n, splitFile));
        // Split-file channels are not described as "All", so the text becomes blank, and their
        // record is kept out of the highest value.
        if (splitFile && n < 1)
            text = " ";
        else
            highest = std::max(highest, t->GetCurrentRecord() + 1);
        // The channel's page reads its trace again, so its record text follows the change made
        // here.
        if (ZTChannelPrprtBar* bar = BarOf(c))
            if (ZTChannelDisplayPageBase* page = bar->GetDisplayPage())
                page->UpdateFromActiveView();
    }
    if (!shown.empty())
        Redraw(display);
    // Zero means that no counted trace stands on a single record, so "All" or the blank chosen
    // above remains.
    if (highest != 0)
        text = std::to_string(highest);
    edit->setText8(text);
}

void ZTCompositeChannelDisplayPrprtDlg::OnApply()
{
    UpdateScaleLabel(ActiveDisplay(), false, false);
    ZTSmartEdit* edit = RecordEdit(this);
    edit->MarkModified(false);
    SetRecordForAll(ParseInt(edit->text8()));
}

// Steps from the traces' records, not from the edit. With records 2 and 5 the right arrow (delta
// -1) sends the shown traces to 6, and the left arrow (delta +1) sends them to 1.
void ZTCompositeChannelDisplayPrprtDlg::OnRecordSpin(int delta)
{
    ZTDisplay* display = ActiveDisplay();
    const std::vector<ZTTrace*> shown = ShownTraces(display);
    if (shown.empty())
        return;
    int64_t lowest = INT32_MAX, highest = 0;
    for (ZTTrace* t : shown) {
        lowest = std::min<int64_t>(lowest, t->GetCurrentRecord() + 1);
        highest = std::max<int64_t>(highest, t->GetCurrentRecord() + 1);
    }
    int64_t r = (delta < 0 ? highest : lowest) - delta;
    // A trace showing all records counts as 0, so the left arrow arrives at -1 here, beeps and
    // selects record 1.
    if (r <= 0) {
        zt::win::beep(kRecordBeep);
        r = 1;
    }
    SetRecordForAll(static_cast<int>(std::min<int64_t>(r, INT32_MAX)));
    // SetRecordForAll has just written the highest record; if the traces ended on different
    // records, this replaces it with a blank or the text for the chosen end.
    UpdateRecordText(display, delta < 0);
}

// The button toggles itself before the command arrives, so the state read here is already the new
// one. Hidden traces keep their setting, and the trace-styles pages are synchronised because they
// show the same option.
void ZTCompositeChannelDisplayPrprtDlg::OnConnectDots()
{
    const bool on = isItemChecked(ControlId{kConnectDotsId}) == 1;
    for (ZTTrace* t : ShownTraces(ActiveDisplay())) {
        t->SetConnectDots(on);
        if (ZTChannelPrprtBar* bar = BarOf(ZTDisplay::ChannelOf(t)))
            if (ZTTraceStylesPrprtDlg* styles = bar->GetTraceStylesPage())
                styles->SetConnectDotsCheck(on);
    }
}

void ZTCompositeChannelDisplayPrprtDlg::OnMethod()
{
    zt::ui::ComboBox* method = Combo(this, kMethodId);
    const int index = method ? method->getCurSel() : -1;
    // A cleared selection, as left by UpdateMethod for mixed styles, must not reach the traces as
    // a draw style.
    if (index < 0)
        return;
    for (ZTTrace* t : ShownTraces(ActiveDisplay())) {
        t->SetDrawStyle(index);
        if (ZTChannelPrprtBar* bar = BarOf(ZTDisplay::ChannelOf(t)))
            if (ZTTraceStylesPrprtDlg* styles = bar->GetTraceStylesPage())
                styles->SetMethod(index);
    }
}
