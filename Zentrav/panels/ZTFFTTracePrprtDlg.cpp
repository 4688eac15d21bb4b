// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "views/CAxTrace.h"
#include "views/ZTAxView.h"

#include "panels/ZTFFTTracePrprtDlg.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include <QPainter>
#include <QPixmap>

#include "model/engunits.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTSmartControls.h"
#include "ui/controls.h"
#include "ui/dlgtemplate.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using P = ZTFFTTracePrprtDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

// The position in each list is the type value itself: the selection handlers store currentIndex
// and UpdateControls passes the type to setCurSel. Reordering or inserting an item changes which
// type a choice sets.
const char* const kTypeItems[] = {"Full Scale (dBfs)", "1 milliwatt (dBm)", "1 Volt (dBV)"};
const char* const kWindowItems[] = {"Rect",     "Barlett",       "Hann",           "Welch",
                                    "Hamming", "ExactBlackman", "BlackmanHarris", "Flattop"};

// The "*" button's picture: a red asterisk.
QIcon UpdateIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(192, 0, 0), 2));
    p.drawLine(8, 2, 8, 14);
    p.drawLine(3, 5, 13, 11);
    p.drawLine(3, 11, 13, 5);
    // Painting has to end before the pixmap is handed to the icon, since a pixmap should not be
    // copied while a painter is active on it.
    p.end();
    return QIcon(pm);
}

void RegisterTemplate()
{
    static std::once_flag once;
    // The template refers to the ZTSmartEdit class by name and to the picture by its icon id, so
    // both are registered in the same single run, ahead of the template.
    std::call_once(once, [] {
        ZTRegisterPanelControls();
        zt::ui::registerTemplateIcon(kZTUpdateIconId, UpdateIcon());
        auto label = [](const char* text, int x, int y, int w, std::uint32_t id = 0xFFFF) {
            return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, 8), kChild};
        };
        auto combo = [](std::uint32_t id, int x, int y, int w) {
            return ControlTemplate{ControlId{id}, ControlClass::Combo, {}, {}, QRect(x, y, w, 80),
                                   kTab | ws::VScroll | cs::CbsDropDownList};
        };
        auto edit = [](std::uint32_t id, int x, int y) {
            return ControlTemplate{ControlId{id}, ControlClass::Custom, "ZTSmartEdit", {}, QRect(x, y, 50, 12),
                                   kTab | ws::Border};
        };
        // The spins only report steps. The numbers are changed by the page's own handlers in
        // OnInitPage, which also write the point count and the offset into their edits.
        auto spin = [](std::uint32_t id, int x, int y, int h = 12) {
            return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(x, y, 10, h),
                                   kChild | cs::UdsArrowKeys};
        };
        zt::ui::DialogTemplate t;
        t.id = kZTFFTTracePageTemplate;
        t.kind = zt::ui::DialogKind::Child;
        t.dlu = QSize(200, 62);
        t.controls = {
            label("Type", 4, 5, 20),
            combo(P::kTypeCombo, 26, 3, 72),
            label("Window", 102, 5, 26),
            combo(P::kWindowCombo, 130, 3, 66),
            label("Pts", 4, 20, 20),
            edit(P::kPointsEdit, 26, 18),
            spin(P::kPointsSpin, 76, 18),
            label("Off", 102, 20, 26),
            edit(P::kOffsetEdit, 130, 18),
            spin(P::kOffsetSpin, 180, 18),
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Averaging", QRect(4, 33, 110, 26), kChild},
            ControlTemplate{ControlId{P::kAveragingBox}, ControlClass::CheckBox, {}, "1", QRect(10, 43, 30, 12),
                            kTab | bs::AutoCheckBox | bs::PushLike},
            spin(P::kAverageSpin, 40, 43),
            ControlTemplate{ControlId{P::kRunningBox}, ControlClass::CheckBox, {}, "Running", QRect(58, 44, 50, 10),
                            kTab | bs::AutoCheckBox},
            label("Update", 124, 46, 28, P::kUpdateText),
            ControlTemplate{ControlId{P::kUpdateButton}, ControlClass::Button, {}, "*", QRect(154, 42, 18, 14),
                            kTab | bs::Icon, kZTUpdateIconId},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

} // namespace

ZTFFTTracePrprtDlg::ZTFFTTracePrprtDlg(CAxTrace* trace) : ZTFFTTracePageBase(kZTFFTTracePageTemplate), trace_(trace)
{
    RegisterTemplate();
}

ZTFFTTracePrprtDlg::~ZTFFTTracePrprtDlg() = default;

void ZTFFTTracePrprtDlg::bindControls()
{
    pointsEdit_ = bind<ZTSmartEdit>(kPointsEdit);
    offsetEdit_ = bind<ZTSmartEdit>(kOffsetEdit);
    auto* type = bind<zt::ui::ComboBox>(kTypeCombo);
    auto* window = bind<zt::ui::ComboBox>(kWindowCombo);
    if (type)
        for (const char* item : kTypeItems)
            type->addString(item);
    if (window)
        for (const char* item : kWindowItems)
            window->addString(item);
}

bool ZTFFTTracePrprtDlg::OnInitPage()
{
    onNotifyEx(ControlId{kPointsSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        // A negative delta means up. The step starts from pointCount_, not from text typed since
        // the last apply. The result must be written into the edit before onOK, because OnApply
        // parses the count from that text again and would otherwise bring back the old one.
        pointCount_ = ZTFFTStepPointCount(pointCount_, n.delta < 0);
        ShowInt64(kPointsEdit, pointCount_);
        n.result = 0;
        onOK();
    });
    onNotifyEx(ControlId{kOffsetSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        // Subtracting turns the negative delta of an upward step into an increase: from 5, a delta
        // of -1 gives 6. At 0 a downward step stays at 0.
        offset_ = std::max<std::int64_t>(offset_ - n.delta, 0);
        ShowInt64(kOffsetEdit, offset_);
        n.result = 0;
        onOK();
    });
    onNotifyEx(ControlId{kAverageSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        // Only the sign of the delta counts, so each notice changes the count by one, and the
        // limit tests prevent signed overflow. Unlike the point count and offset, this number is
        // not parsed from a control: OnApply takes it straight from averageCount_.
        if (n.delta < 0)
            averageCount_ = averageCount_ < INT32_MAX ? averageCount_ + 1 : averageCount_;
        else
            averageCount_ = averageCount_ > INT32_MIN ? averageCount_ - 1 : averageCount_;
        n.result = 0;
        onOK();
    });
    onNotify(ControlId{kTypeCombo}, nc::CBN_SELCHANGE, [this] {
        auto* combo = static_cast<zt::ui::ComboBox*>(item(kTypeCombo));
        fftType_ = ZTFFTSpectrumTypeOrDefault(combo->currentIndex());
        onOK();
    });
    onNotify(ControlId{kWindowCombo}, nc::CBN_SELCHANGE, [this] {
        auto* combo = static_cast<zt::ui::ComboBox*>(item(kWindowCombo));
        windowType_ = ZTFFTWindowTypeOrDefault(combo->currentIndex());
        onOK();
    });
    // This box has no member behind it; PageValues and OnApply read its state from the control.
    onNotify(ControlId{kRunningBox}, nc::BN_CLICKED, [this] { onOK(); });
    onNotify(ControlId{kAveragingBox}, nc::BN_CLICKED, [this] { OnAveragingClicked(); });
    // Asks the buffer for a new spectrum without applying any page values.
    onNotify(ControlId{kUpdateButton}, nc::BN_CLICKED, [this] {
        if (trace_ && trace_->GetFFTBuffer())
            trace_->GetFFTBuffer()->SignalUpdate();
    });
    UpdateControls();
    PostHideUpdate(this);
    return true;
}

void ZTFFTTracePrprtDlg::ShowInt64(std::uint32_t id, std::int64_t value)
{
    // The longest 64-bit value, the minimum with its sign, takes 20 characters and the terminator,
    // so 32 are enough.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    setItemText(ControlId{id}, text);
}

void ZTFFTTracePrprtDlg::UpdateControls()
{
    if (!trace_ || !trace_->GetFFTBuffer() || !isCreated())
        return;
    ZTFFTBuffer* buffer = trace_->GetFFTBuffer();
    const std::int32_t count = buffer->GetAverageCount();
    // A count of 1 means averaging is off. averageCount_ is deliberately not overwritten in this
    // branch: after a count of 8 it still holds 8, and that is the value used when the averaging
    // box is checked again.
    if (count == 1) {
        checkItem(ControlId{kAveragingBox}, 0);
        showItem(ControlId{kAverageSpin}, false);
        checkItem(ControlId{kRunningBox}, 0);
        enableItem(ControlId{kRunningBox}, false);
    } else {
        checkItem(ControlId{kAveragingBox}, 1);
        showItem(ControlId{kAverageSpin}, true);
        averageCount_ = count;
        enableItem(ControlId{kRunningBox}, true);
        checkItem(ControlId{kRunningBox}, buffer->GetAverageRunning() != 0 ? 1 : 0);
    }
    // The averaging box is a push-like button whose caption is the count in use, so it reads "1"
    // while averaging is off.
    setItemText(ControlId{kAveragingBox}, std::to_string(count));

    pointCount_ = trace_->GetNumPoint();
    ShowInt64(kPointsEdit, pointCount_);
    // The mark is cleared after the text is set, so that a number written by the page does not
    // count as typed input.
    pointsEdit_->MarkModified(false);
    offset_ = trace_->GetOffset();
    ShowInt64(kOffsetEdit, offset_);
    offsetEdit_->MarkModified(false);

    // Radians and degrees have no item: the list shows no selection for them.
    fftType_ = ZTFFTSpectrumTypeOrDefault(trace_->GetFFTType());
    static_cast<zt::ui::ComboBox*>(item(kTypeCombo))->setCurSel(fftType_);
    windowType_ = ZTFFTWindowTypeOrDefault(trace_->GetWindowType());
    static_cast<zt::ui::ComboBox*>(item(kWindowCombo))->setCurSel(windowType_);
}

ZTFFTPageValues ZTFFTTracePrprtDlg::PageValues() const
{
    // The numbers come from the members, not from the edits, so text typed into an edit is not
    // part of the comparison until OnApply has parsed it. The two check states are read from the
    // controls.
    ZTFFTPageValues v;
    v.pointCount = pointCount_;
    v.offset = offset_;
    v.averageCount = averageCount_;
    v.averagingChecked = isItemChecked(ControlId{kAveragingBox}) == 1;
    v.runningChecked = isItemChecked(ControlId{kRunningBox}) == 1;
    v.fftType = fftType_;
    v.windowType = windowType_;
    return v;
}

ZTFFTTraceValues ZTFFTTracePrprtDlg::TraceValues() const
{
    ZTFFTTraceValues v;
    // trace_ and its buffer are used unchecked here; IsChanged tests both before it calls this.
    ZTFFTBuffer* buffer = trace_->GetFFTBuffer();
    v.pointCount = trace_->GetNumPoint();
    v.offset = trace_->GetOffset();
    v.averageCount = buffer->GetAverageCount();
    v.running = buffer->GetAverageRunning() != 0;
    v.fftType = trace_->GetFFTType();
    v.windowType = trace_->GetWindowType();
    return v;
}

bool ZTFFTTracePrprtDlg::IsChanged() const
{
    // Besides the trace and its buffer the window must exist, because PageValues reads the check
    // boxes.
    if (!trace_ || !trace_->GetFFTBuffer() || !isCreated())
        return false;
    return ZTFFTPageIsChanged(PageValues(), TraceValues());
}

void ZTFFTTracePrprtDlg::OnApply()
{
    if (!trace_ || !trace_->GetFFTBuffer())
        return;
    // The edits are parsed first because IsChanged compares the members. The enabled state of the
    // update button is then taken before ShowUpdate, which enables that same button; read
    // afterwards, it would report a waiting change on every edit and request a spectrum even when
    // no setter changed anything.
    pointCount_ = ParseInt64(itemText(ControlId{kPointsEdit}));
    offset_ = ParseInt64(itemText(ControlId{kOffsetEdit}));
    // An earlier change still waiting for its spectrum keeps the indicator up.
    const bool waiting = isItemEnabled(ControlId{kUpdateButton});
    // Up before the first setting reaches the worker: the notice of a spectrum computed with it
    // may come before this returns, and must find the indicator to take down.
    if (IsChanged() || waiting)
        ShowUpdate();

    // The box and the stored count together give the count to apply, so unchecking the box need
    // not alter averageCount_.
    const std::int32_t count = ZTFFTAppliedAverageCount(isItemChecked(ControlId{kAveragingBox}) == 1, averageCount_);
    ZTFFTBuffer* buffer = trace_->GetFFTBuffer();
    bool edited = buffer->SetAverageCount(count);
    // The running flag is passed on only while averaging. With averaging off the box is cleared
    // and disabled, and writing its state would lose the setting that OnAveragingClicked restores
    // from the buffer.
    if (count > 1)
        edited |= buffer->SetAverageRunning(isItemChecked(ControlId{kRunningBox}) == 1 ? 1 : 0);

    // The results are collected with |= because it evaluates its right side each time; a
    // short-circuiting || would skip the remaining setters after the first one that reports a
    // change.
    edited |= trace_->SetFFTType(fftType_);
    edited |= trace_->SetWindowType(windowType_);
    edited |= trace_->SetNumPoint(pointCount_);
    edited |= trace_->SetOffset(offset_);

    // Reads everything back after the last setter, so the page shows what the trace holds and not
    // what was asked for. If a typed count is limited to the one already in use, IsChanged was
    // true and the indicator went up, but edited stays false; unless an earlier change is waiting,
    // the indicator is then taken down again.
    UpdateControls();
    // Values the spectrum clamps to the ones it has ask for no new spectrum, and none would come
    // to take the indicator down.
    if (edited || waiting)
        buffer->SignalUpdate(); // a source that never moves again (a file) would keep the old spectrum
    else
        PostHideUpdate(this);
}

void ZTFFTTracePrprtDlg::OnAveragingClicked()
{
    // The box toggles itself before this notice arrives, so the state read here is the new one.
    if (isItemChecked(ControlId{kAveragingBox}) == 1) {
        showItem(ControlId{kAverageSpin}, true);
        // UpdateControls cleared the running box while the count was 1. It has to show the
        // buffer's flag again before onOK, or applying the page would write the cleared state into
        // the buffer and stop running averaging.
        if (trace_ && trace_->GetFFTBuffer())
            checkItem(ControlId{kRunningBox}, trace_->GetFFTBuffer()->GetAverageRunning() != 0 ? 1 : 0);
    } else {
        showItem(ControlId{kAverageSpin}, false);
    }
    onOK();
}

void ZTFFTTracePrprtDlg::ShowUpdate()
{
    // The flag lets HideUpdate act once for each time the indicator is shown. The enabled button
    // is a state too: OnApply reads it to see whether a change is still waiting.
    updatePending_ = true;
    enableItem(ControlId{kUpdateButton}, true);
    showItem(ControlId{kUpdateButton}, true);
    showItem(ControlId{kUpdateText}, true);
}

void ZTFFTTracePrprtDlg::HideUpdate()
{
    // Notices can arrive when the controls do not exist or the indicator is already down; both
    // cases change nothing.
    if (!item(kUpdateButton) || !updatePending_)
        return;
    updatePending_ = false;
    enableItem(ControlId{kUpdateButton}, false);
    showItem(ControlId{kUpdateButton}, false);
    showItem(ControlId{kUpdateText}, false);
}

void ZTFFTTracePrprtDlg::PostHideUpdate(const ZTFFTTracePrprtDlg* page)
{
    // The message carries the page's window handle and not its address, and it goes through the
    // main window's queue, so the indicator is not taken down within the caller. A null page posts
    // nothing.
    if (page)
        zt::ui::post(zt::ui::mainWindowHandle(), ZTAxView::kMsgTracePageUpdated, page->handle().toParam());
}

// A page without a trace gives an empty name.
std::string ZTFFTTracePrprtDlg::GetChannelName() const { return trace_ ? trace_->GetChannelName() : std::string(); }
