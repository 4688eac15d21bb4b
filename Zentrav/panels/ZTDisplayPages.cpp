// First: the data-object headers behind the spectrum view use a name that Qt's keywords take.
#include "views/ZTAxView.h"

#include "panels/ZTDisplayPages.h"

#include <QPainter>

#include <cstdio>

#include "model/ZTSystemView.h"
#include "model/ZTTrace.h"
#include "panels/ZTChannelsListCtrl.h"
#include "panels/ZTPanelControls.h"
#include "ui/dlgtemplate.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTStatusBar.h"

using namespace ztdisppage;
using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;

namespace {

// Each image list is given one mask colour, and its pictures are painted on a ground of that same
// colour: white in SmallImage, red in StateImage. Change a mask and the matching BlankImage call
// together.
constexpr zt::gdi::COLORREF kSmallMask = zt::gdi::RGB(255, 255, 255);
constexpr zt::gdi::COLORREF kStateMask = zt::gdi::RGB(255, 0, 0);
constexpr int kImageSize = 16;

QImage BlankImage(QColor mask)
{
    QImage image(kImageSize, kImageSize, QImage::Format_RGB32);
    image.fill(mask);
    return image;
}

// The channel kinds' pictures ((kind - 6) / 2: board channel, file channel, spectrum, maths, ...),
// a small trace in the kind's colour, and the "shown" overlay (image 6): a green tick.
QImage SmallImage(int index)
{
    QImage image = BlankImage(Qt::white);
    QPainter p(&image);
    if (index == 6) {
        p.setPen(QPen(QColor(0, 150, 0), 2));
        p.drawLine(9, 11, 11, 14);
        p.drawLine(11, 14, 15, 8);
        return image;
    }
    static const QColor kinds[] = {QColor(0, 0, 160), QColor(0, 120, 120), QColor(160, 0, 160),
                                   QColor(160, 80, 0), QColor(80, 80, 80),  QColor(0, 120, 0)};
    // Six colours cover indexes 0 to 5; the modulo keeps a larger index inside the table, so 7
    // would draw like 1.
    const QColor ink = kinds[index % 6];
    p.setPen(QPen(ink, 1));
    p.drawRect(1, 2, 13, 11);
    const QPoint wave[] = {{3, 8}, {5, 4}, {7, 11}, {9, 5}, {11, 9}, {13, 7}};
    p.drawPolyline(wave, 6);
    return image;
}

// The state marks: 1 an empty box (hidden), 2 a ticked box (shown).
QImage StateImage(int state)
{
    QImage image = BlankImage(Qt::red);
    QPainter p(&image);
    p.fillRect(2, 2, 12, 12, Qt::white);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(2, 2, 11, 11);
    if (state == 2) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(4, 8, 7, 11);
        p.drawLine(7, 11, 12, 4);
    }
    return image;
}

// The time-base step buttons: a wider and a narrower division.
QIcon StepIcon(bool up)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    const int half = up ? 6 : 3;
    p.drawLine(8 - half, 8, 8 + half, 8);
    p.drawLine(8 - half, 5, 8 - half, 11);
    p.drawLine(8 + half, 5, 8 + half, 11);
    // The arrow heads point outwards for more time per division, inwards for less.
    const int dir = up ? 1 : -1;
    p.drawLine(8 + half, 8, 8 + half - 2 * dir, 6);
    p.drawLine(8 + half, 8, 8 + half - 2 * dir, 10);
    p.drawLine(8 - half, 8, 8 - half + 2 * dir, 6);
    p.drawLine(8 - half, 8, 8 - half + 2 * dir, 10);
    return QIcon(pixmap);
}

// Called from both page constructors: the first call registers the control classes, the icons and
// the two templates, later calls return at once. The classes come first because the templates name
// them as Custom controls.
void RegisterTemplates()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using namespace zt::ui;
    ZTRegisterPanelControls();
    ZTRegisterChannelsListCtrlClass();
    registerTemplateIcon(kIconTimeBaseUp, StepIcon(true));
    registerTemplateIcon(kIconTimeBaseDown, StepIcon(false));

    const std::uint32_t child = ws::Visible | ws::Child;
    const std::uint32_t tab = child | ws::TabStop;
    DialogTemplate general;
    general.id = kZTDisplayGeneralPageTemplate;
    general.kind = DialogKind::Child;
    general.dlu = QSize(128, 96);
    general.controls = {
        ControlTemplate{ControlId{kTimeBaseGroup}, ControlClass::Group, {}, "Timebase", QRect(4, 2, 120, 28), child},
        ControlTemplate{ControlId{kTimeBaseUp}, ControlClass::Custom, "ZTSmartButton", {}, QRect(10, 12, 16, 13),
                        tab | bs::PushButton | bs::Icon, kIconTimeBaseUp},
        ControlTemplate{ControlId{kTimeBaseDown}, ControlClass::Custom, "ZTSmartButton", {}, QRect(28, 12, 16, 13),
                        tab | bs::PushButton | bs::Icon, kIconTimeBaseDown},
        ControlTemplate{ControlId{kTimeBaseText}, ControlClass::Custom, "CLabel", {}, QRect(48, 12, 72, 13),
                        child | cs::SsCenter | cs::SsCenterImage},
        ControlTemplate{ControlId{kChannelList}, ControlClass::Custom, "ZTChannelsListCtrl", {}, QRect(4, 34, 120, 58),
                        tab},
    };
    registerDialogTemplate(std::move(general));

    DialogTemplate settings;
    settings.id = kZTDisplaySettingPageTemplate;
    settings.kind = DialogKind::Child;
    settings.dlu = QSize(128, 96);
    // box and button lay out one row of the page from its y. The button is 2 units taller, so it
    // starts 1 unit higher to share the box's centre: at y 18 the box covers 18 to 28 and the
    // button 17 to 29.
    auto box = [&](std::uint32_t id, const char* text, int y) {
        return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(6, y, 60, 10), tab | bs::AutoCheckBox};
    };
    auto button = [&](std::uint32_t id, const char* text, int y) {
        return ControlTemplate{ControlId{id}, ControlClass::Button, {}, text, QRect(72, y - 1, 48, 12), tab | bs::PushButton};
    };
    // The Back Color button stands in the Trigger Lines row but has its own handler, unrelated to
    // those lines. The "1 s" caption is only a start value; ShowTime replaces it with the real
    // persistence.
    settings.controls = {
        box(kGrid, "Grid", 4),
        button(kGridColor, "Color...", 4),
        box(kXAxis, "X Axis", 18),
        button(kXAxisColor, "Color...", 18),
        box(kYAxis, "Y Axis", 32),
        button(kYAxisColor, "Color...", 32),
        box(kTriggerLines, "Trigger Lines", 46),
        button(kBackColor, "Back Color", 46),
        box(kZeroLines, "Zero Lines", 60),
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Persistence", QRect(4, 72, 120, 22), child},
        ControlTemplate{ControlId{kPersistTime}, ControlClass::CheckBox, {}, "1 s", QRect(10, 81, 40, 10),
                        tab | bs::AutoCheckBox},
        ControlTemplate{ControlId{kPersistSpin}, ControlClass::UpDown, {}, {}, QRect(50, 80, 10, 12), child},
        ControlTemplate{ControlId{kInfinite}, ControlClass::CheckBox, {}, "Infinite", QRect(72, 81, 46, 10),
                        tab | bs::AutoCheckBox},
    };
    registerDialogTemplate(std::move(settings));
}

// Null for a view that is not a ZTDisplay. Both pages accept any ZTView, so the time-base text,
// the trace list, the trigger and zero lines and erasing are skipped when this gives null.
ZTDisplay* AsDisplay(ZTView* view)
{
    const ZTViewKind kind = ZTGetViewKind(view);
    return kind == ZTViewKind::Display || kind == ZTViewKind::DecDisplay ? dynamic_cast<ZTDisplay*>(view) : nullptr;
}

zt::gdi::ImageList MakeImages(zt::gdi::COLORREF mask, int count, QImage (*draw)(int), int first)
{
    zt::gdi::ImageList list;
    list.Create(kImageSize, kImageSize, mask);
    for (int i = 0; i < count; ++i)
        list.Add(draw(first + i));
    return list;
}

} // namespace

const zt::ui::ImageList& ZTTraceListSmallImages()
{
    static const zt::ui::ImageList images = [] {
        zt::ui::ImageList list;
        list.Create(kImageSize, kImageSize, kSmallMask);
        // Adds the channel kinds at 0 to 5 and the tick at 6, the position SetOverlayImage refers
        // to below. UpdatePage then asks for overlay 1 on a shown trace's row and 0 on a hidden
        // one.
        for (int i = 0; i < 7; ++i)
            list.Add(SmallImage(i));
        // The tick marks a shown trace's icon.
        list.SetOverlayImage(6, 1);
        return list;
    }();
    return images;
}

const zt::gdi::ImageList& ZTTraceListStateImages()
{
    static const zt::gdi::ImageList images = MakeImages(kStateMask, 2, StateImage, 1);
    return images;
}

// Zero and negative values both read as no persistence; 1500 gives "1.5 s". One decimal is enough
// for steps of 500 ms.
std::string ZTPersistenceCaption(int ms)
{
    if (ms <= 0)
        return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// ---- general page ---------------------------------------------------------------------------------

ZTDisplayGeneralPrprtDlg::ZTDisplayGeneralPrprtDlg(ZTView* view)
    : ZTPropertyPage(kZTDisplayGeneralPageTemplate), view_(view)
{
    // The base constructor has so far only been given the template id; the template itself must be
    // registered before the page's window is made from it.
    RegisterTemplates();
    setHelpContext(0x200D9);
}

// list_ and label_ are null until this has run, which is why the update methods test them before
// use.
void ZTDisplayGeneralPrprtDlg::bindControls()
{
    list_ = bind<ZTChannelsListCtrl>(kChannelList);
    label_ = bind<CLabel>(kTimeBaseText);
}

bool ZTDisplayGeneralPrprtDlg::OnInitPage()
{
    list_->setColumnWidth(0, ZTChannelsListCtrl::kItemWidth);
    list_->SetImageLists(&ZTTraceListSmallImages(), &ZTTraceListStateImages());
    setItemIcon(ControlId{kTimeBaseDown}, StepIcon(false));
    setItemIcon(ControlId{kTimeBaseUp}, StepIcon(true));
    label_->SetFontBold(true);
    onNotify(ControlId{kTimeBaseUp}, zt::ui::nc::BN_CLICKED, [this] { OnTimeBaseStep(true); });
    onNotify(ControlId{kTimeBaseDown}, zt::ui::nc::BN_CLICKED, [this] { OnTimeBaseStep(false); });
    UpdateChannelList();
    // Without a ZTDisplay there is no time-base text to show: the group is headed "Span" instead,
    // and the two buttons still step the view through OnTimeBaseStep.
    if (AsDisplay(view_))
        UpdateTimeBase();
    else
        setItemText(ControlId{kTimeBaseGroup}, "Span");
    return true;
}

void ZTDisplayGeneralPrprtDlg::OnTimeBaseStep(bool up)
{
    if (!view_)
        return;
    up ? view_->TimeBaseUp(32997) : view_->TimeBaseDown(32997);
    UpdateTimeBase();
}

void ZTDisplayGeneralPrprtDlg::UpdateTimeBase()
{
    ZTDisplay* display = AsDisplay(view_);
    if (!display || !label_)
        return;
    label_->setText8(display->GetTimeBaseText() + "/d");
    const zt::gdi::COLORREF back = display->GetBackgroundColor();
    // The text takes the complement of the background's 24 colour bits, so 0xFFFFFF gives black
    // text and 0x000000 gives white.
    label_->SetBkColor(back).SetTextColor(~back & 0xFFFFFF);
    if (list_)
        list_->viewport()->update();
    if (ZTChildFrm* child = display->GetChildFrame())
        if (ZTStatusBar* bar = child->GetStatusBar(); bar && bar->isVisible()) {
            bar->DrawTimeBasePane(nullptr);
            bar->DrawPositionPane(nullptr);
        }
}

void ZTDisplayGeneralPrprtDlg::UpdateChannelList()
{
    if (ZTDisplay* display = AsDisplay(view_); display && list_)
        list_->FillFromDisplay(display);
}

// Brings the rows already listed in line with their traces; it adds and removes none, which is
// left to UpdateChannelList.
void ZTDisplayGeneralPrprtDlg::UpdatePage()
{
    UpdateTimeBase();
    ZTDisplay* display = AsDisplay(view_);
    if (display && list_) {
        for (int row = 0; row < list_->itemCount(); ++row) {
            // The item data is compared with the addresses of the display's present traces and is
            // never turned back into a pointer, so a row left over from a trace that is gone finds
            // no match and is skipped.
            ZTTrace* trace = nullptr;
            for (ZTTrace* t : display->GetTraceList())
                if (static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(t)) == list_->itemData(row))
                    trace = t;
            if (!trace)
                continue;
            // The trace's own flag decides: it sets the row's check and tick, and the display is
            // then given the same state. ShowTrace and HideTrace are called after the loop over
            // the trace list has ended, so they cannot disturb that iteration.
            if (trace->IsShown()) {
                list_->setCheck(row, true);
                list_->SetRowOverlay(row, 1);
                display->ShowTrace(trace);
            } else {
                list_->setCheck(row, false);
                list_->SetRowOverlay(row, 0);
                display->HideTrace(trace);
            }
        }
    }
    if (list_)
        list_->setEnabled(true);
    enableItem(ControlId{kTimeBaseUp}, true);
    enableItem(ControlId{kTimeBaseDown}, true);
    UpdateTimeBase();
}

// ---- settings page --------------------------------------------------------------------------------

ZTDisplaySettingPrprtDlg::ZTDisplaySettingPrprtDlg(ZTView* view)
    : ZTPropertyPage(kZTDisplaySettingPageTemplate), view_(view)
{
    RegisterTemplates();
    setHelpContext(0x200DA);
}

bool ZTDisplaySettingPrprtDlg::OnInitPage()
{
    using zt::ui::nc::BN_CLICKED;
    // Each handler keeps its own copy of id, as the loop variable is gone when a click arrives.
    for (std::uint32_t id : {kGrid, kXAxis, kYAxis})
        onNotify(ControlId{id}, BN_CLICKED, [this, id] { OnShownFlag(id); });
    for (std::uint32_t id : {kTriggerLines, kZeroLines})
        onNotify(ControlId{id}, BN_CLICKED, [this, id] { OnLines(id); });
    const std::pair<std::uint32_t, int> colours[] = {{kBackColor, 1}, {kGridColor, 2}, {kXAxisColor, 3}, {kYAxisColor, 4}};
    for (const auto& pair : colours) {
        const int which = pair.second;
        onNotify(ControlId{pair.first}, BN_CLICKED, [this, which] {
            if (view_)
                view_->ChooseColor(which);
        });
    }
    onNotify(ControlId{kInfinite}, BN_CLICKED, [this] { OnInfinite(); });
    onNotify(ControlId{kPersistTime}, BN_CLICKED, [this] { OnTimeBox(); });
    // A result of 0 lets the control accept the step; the persistence itself is kept in current_,
    // not in the spin's position.
    onNotifyEx(ControlId{kPersistSpin}, zt::ui::nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        OnSpin(n.delta);
        n.result = 0;
    });
    // Reset first, because UpdateControls leaves current_ alone when the view's persistence is
    // infinite; clearing Infinite then starts from 0.
    current_ = 0;
    UpdateControls();
    return true;
}

void ZTDisplaySettingPrprtDlg::UpdateControls()
{
    if (!view_)
        return;
    checkItem(ControlId{kGrid}, view_->IsGridShown() ? 1 : 0);
    checkItem(ControlId{kXAxis}, view_->IsXAxisShown() ? 1 : 0);
    checkItem(ControlId{kYAxis}, view_->IsYAxisShown() ? 1 : 0);
    ZTDisplay* display = AsDisplay(view_);
    enableItem(ControlId{kTriggerLines}, display != nullptr);
    enableItem(ControlId{kZeroLines}, display != nullptr);
    if (display) {
        checkItem(ControlId{kTriggerLines}, display->GetTriggerLines() ? 1 : 0);
        checkItem(ControlId{kZeroLines}, display->GetZeroLines() ? 1 : 0);
    }
    // Infinite hides the time box and the spin and leaves current_ at the last finite time, which
    // OnInfinite goes back to when its box is cleared. Any other value goes into current_, and
    // ShowTime sets up the controls from it.
    const int p = view_->GetPersistence();
    if (p == ZTView::kPersistInfinite) {
        checkItem(ControlId{kInfinite}, 1);
        showItem(ControlId{kPersistSpin}, false);
        showItem(ControlId{kPersistTime}, false);
        return;
    }
    checkItem(ControlId{kInfinite}, 0);
    showItem(ControlId{kPersistTime}, true);
    current_ = p;
    ShowTime();
}

// The spin is visible only while the time is above 0, so from "none" the way back is to tick the
// time box.
void ZTDisplaySettingPrprtDlg::ShowTime()
{
    setItemText(ControlId{kPersistTime}, ZTPersistenceCaption(current_));
    checkItem(ControlId{kPersistTime}, current_ > 0 ? 1 : 0);
    showItem(ControlId{kPersistSpin}, current_ > 0);
}

// Called when persistence is switched off or leaves Infinite, not when the time changes to another
// value above 0. Views other than a ZTDisplay are left as they are.
void ZTDisplaySettingPrprtDlg::Erase()
{
    if (ZTDisplay* display = AsDisplay(view_))
        display->OnEraseDisplay();
}

void ZTDisplaySettingPrprtDlg::OnShownFlag(std::uint32_t id)
{
    if (!view_)
        return;
    // An AutoCheckBox has already changed its mark when the click is reported, so this reads the
    // new state.
    const bool on = isItemChecked(ControlId{id}) != 0;
    if (id == kGrid)
        view_->SetGridShown(on);
    else if (id == kXAxis)
        view_->SetXAxisShown(on);
    else
        view_->SetYAxisShown(on);
    view_->invalidate();
}

void ZTDisplaySettingPrprtDlg::OnLines(std::uint32_t id)
{
    ZTDisplay* display = AsDisplay(view_);
    if (!display)
        return;
    const bool on = isItemChecked(ControlId{id}) != 0;
    id == kTriggerLines ? display->SetTriggerLines(on) : display->SetZeroLines(on);
    display->UpdateSettingPrprtDlg();
    display->invalidate();
}

void ZTDisplaySettingPrprtDlg::OnInfinite()
{
    if (!view_)
        return;
    if (isItemChecked(ControlId{kInfinite})) {
        view_->SetPersistence(ZTView::kPersistInfinite);
        showItem(ControlId{kPersistSpin}, false);
        showItem(ControlId{kPersistTime}, false);
        return;
    }
    // Made visible here because ShowTime sets the box's caption and mark but not its visibility.
    showItem(ControlId{kPersistTime}, true);
    view_->SetPersistence(current_);
    // The box shows the persistence now in force, also when the page opened on "Infinite".
    ShowTime();
    Erase();
}

// Clearing the box parks the time in remembered_ and ticking it brings that time back: 1500 ms
// returns as 1500. With nothing remembered it starts at one step, 500 ms.
void ZTDisplaySettingPrprtDlg::OnTimeBox()
{
    if (!view_)
        return;
    if (isItemChecked(ControlId{kPersistTime})) {
        current_ = remembered_ > 0 ? remembered_ : kPersistStepMs;
        view_->SetPersistence(current_);
        ShowTime();
        return;
    }
    remembered_ = current_;
    current_ = 0;
    view_->SetPersistence(0);
    ShowTime();
    Erase();
}

// A negative delta lengthens the time. Downwards the last step lands on 0 and never below it: 1000
// goes to 500, then 500 to 0, where ShowTime hides the spin and the display is erased. remembered_
// is not touched here, so ticking the box afterwards restores the time OnTimeBox last parked, or
// 500 ms if there is none.
void ZTDisplaySettingPrprtDlg::OnSpin(int delta)
{
    if (!view_)
        return;
    if (delta < 0)
        current_ += kPersistStepMs;
    else
        current_ = current_ <= kPersistStepMs ? 0 : current_ - kPersistStepMs;
    view_->SetPersistence(current_);
    ShowTime();
    if (current_ == 0)
        Erase();
}
