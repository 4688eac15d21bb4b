// First: the data-object headers behind the spectrum trace use a name that Qt's keywords take.
#include "views/CAxTrace.h"
#include "views/ZTAxView.h"

#include "views/ZTPreviewView.h"

#include <mutex>

#include <QPainter>
#include <QPointer>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"
#include "views/ZTView.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

// The closing button carries the cancel id but is the default button and reads "Continue".
// OnChange has already stored each chosen colour in its channel by then, so closing the dialog
// takes nothing back.
void RegisterTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = ZTPrintTraceDlg::IDD;
    t.caption = "Print Trace Colors";
    t.dlu = QSize(118, 126);
    t.controls = {
        ControlTemplate{ControlId{ZTPrintTraceDlg::kList}, ControlClass::Custom, ZTTraceListCtrl::kClassName, {},
                        QRect(7, 7, 104, 92), kTab | ws::Border},
        ControlTemplate{ControlId{ZTPrintTraceDlg::kChange}, ControlClass::Button, {}, "Change", QRect(7, 105, 50, 14),
                        kTab},
        ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Continue", QRect(61, 105, 50, 14),
                        kTab | bs::DefPushButton},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

// A display or spectrum view prints in colour on this printer (as its last print job found it).
bool PrintsInColour(const zt::ui::Printable* view)
{
    // Both casts give null for a null view, so a preview without a view counts as not printing in
    // colour.
    if (const auto* v = dynamic_cast<const ZTView*>(view))
        return v->GetPrinterColourMode() > 1;
    if (const auto* ax = dynamic_cast<const ZTAxView*>(view))
        return ax->GetPrinterColorClass() > 1;
    return false;
}

} // namespace

// ---- trace list ----

ZTTraceListCtrl::ZTTraceListCtrl(QWidget* parent)
    : zt::ui::ListView(cs::LvsReport | cs::LvsSingleSel | cs::LvsSortAscending, parent)
{
    setObjectName(kClassName);
    setBackground(0xFFFFFF);
    // Registers the same DrawItem that drawRow calls, so a row looks alike whichever way it is
    // painted.
    setOwnerDraw(kItemHeight, [this](const zt::ui::ItemDraw& item) { DrawItem(item); });
}

void ZTTraceListCtrl::RegisterClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        zt::ui::registerControlClass(kClassName, [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTTraceListCtrl(parent);
        });
    });
}

int ZTTraceListCtrl::AddTrace(const std::string& name, const ZTChannel* channel)
{
    // Reference 0 stands for a row without a channel: GetRowChannel looks up only positive
    // references, so such a row shows its name but no line and cannot be changed.
    const auto reference = channel ? static_cast<std::int64_t>(channel->GetSerial()) : 0;
    // The row is asked for at the end, but the list sorts by name, so only the returned index says
    // where it landed; the selection below must use that one.
    const int row = insertItem(itemCount(), name, -1, reference);
    if (row < 0)
        return row;
    // One row is selected at a time: the new one.
    clearSelection();
    const std::uint32_t marks = zt::ui::lvis::Selected | zt::ui::lvis::Focused;
    setItemState(row, marks, marks);
    ++m_added;
    return row;
}

ZTChannel* ZTTraceListCtrl::GetRowChannel(int row) const
{
    if (!m_system || row < 0 || row >= itemCount())
        return nullptr;
    // The row keeps a serial rather than a pointer, so the channel is searched for on each call
    // and the result should not be kept across calls.
    const std::int64_t reference = itemData(row);
    return reference > 0 ? m_system->FindChannelBySerial(static_cast<std::uint64_t>(reference)) : nullptr;
}

void ZTTraceListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // DrawItem speaks GDI, so the Qt painter is wrapped in a device context for the one row. The
    // context lets go of the painter before restore() undoes what the drawing changed. If
    // attaching fails, the row stays unpainted.
    zt::gdi::Dc dc;
    painter->save();
    if (dc.AttachPaint(*painter)) {
        zt::ui::ItemDraw item;
        item.dc = &dc;
        item.row = index.row();
        item.rect = itemRect(index.row());
        DrawItem(item);
        dc.DeleteDC();
    }
    painter->restore();
}

void ZTTraceListCtrl::DrawItem(const zt::ui::ItemDraw& item) const
{
    using namespace zt::gdi;
    if (!item.dc || item.row < 0)
        return;
    Dc& dc = *item.dc;
    // drawRow leaves the selected and focused flags of the item unset, so the list's own state is
    // asked as well; without it, rows painted that way would never show the mark.
    const std::uint32_t state = itemState(item.row);
    const bool marked =
        item.selected || item.focused || (state & (zt::ui::lvis::Selected | zt::ui::lvis::Focused)) != 0;
    // QRect's right() and bottom() are the last pixels inside, while a GDI RECT ends one past
    // them: a 16 pixel row at top 16 has bottom() 31 and needs 32 here.
    const RECT row{item.rect.left(), item.rect.top(), item.rect.right() + 1, item.rect.bottom() + 1};
    Brush fill(marked ? kMarkedColour : RGB(255, 255, 255));
    dc.FillRect(row, &fill);

    // The header supplies position and width, so the name follows a resized or scrolled column.
    const int nameLeft = row.left + header()->sectionViewportPosition(0);
    RECT name{nameLeft, row.top, nameLeft + header()->sectionSize(0), row.bottom};
    const COLORREF oldText = dc.SetTextColor(RGB(0, 0, 0));
    const int oldBk = dc.SetBkMode(TRANSPARENT);
    dc.DrawText(itemText(item.row, 0), &name, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.SetBkMode(oldBk);
    dc.SetTextColor(oldText);

    // A list that has not been given its second column yet has no place for the line.
    if (columnCount() < 2)
        return;
    const ZTChannel* channel = GetRowChannel(item.row);
    if (!channel)
        return;
    const int colourLeft = row.left + header()->sectionViewportPosition(1);
    // A row from 16 to 32 gets its line at 24.
    const int middle = (row.top + row.bottom) / 2;
    Pen pen(PS_SOLID, 2, channel->GetPrintColor());
    const Pen* oldPen = dc.SelectObject(&pen);
    dc.MoveTo(colourLeft, middle);
    dc.LineTo(colourLeft + header()->sectionSize(1), middle);
    // The pen is local, so the former one goes back into the context before this one is destroyed.
    if (oldPen)
        dc.SelectObject(oldPen);
}

// ---- dialog ----

void ZTRegisterPrintTraceResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ZTTraceListCtrl::RegisterClass();
        RegisterTemplate();
    });
}

ZTPrintTraceDlg::ZTPrintTraceDlg(zt::ui::Printable* view, QWidget* parent) : zt::ui::Dialog(IDD, parent), m_view(view)
{
    // Repeating this for every dialog is harmless, since the registration runs once; no start-up
    // call has to come first.
    ZTRegisterPrintTraceResources();
    onNotifyEx(ControlId{kList}, zt::ui::nc::NM_DBLCLK, [this](zt::ui::Notify&) { OnChange(); });
}

// m_list is null until this has run, which is why OnChange checks it.
void ZTPrintTraceDlg::bindControls() { m_list = bind<ZTTraceListCtrl>(kList); }

bool ZTPrintTraceDlg::onInitDialog()
{
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    if (!lf.faceName().empty())
        setFont(ZTQFontFromLogFont(lf));
    // The columns come before the rows because DrawItem takes the text and line positions from
    // them. Since AddTrace selects each row it adds, the dialog opens with the last added trace
    // selected, not necessarily the top one.
    m_list->insertColumn(0, zt::ui::ListColumn{"Trace", 72, Qt::AlignHCenter});
    m_list->insertColumn(1, zt::ui::ListColumn{"Color", 70, Qt::AlignHCenter});

    // A display lists only its shown traces, including one whose channel is not found; a spectrum
    // view leaves out traces without a source channel.
    if (auto* display = dynamic_cast<ZTDisplay*>(m_view)) {
        m_list->SetSystem(display->GetSystem());
        for (ZTTrace* trace : display->GetTraceList())
            if (trace->IsShown())
                m_list->AddTrace(trace->GetChannelName(), ZTDisplay::ChannelOf(trace));
    } else if (auto* spectrum = dynamic_cast<ZTAxView*>(m_view)) {
        m_list->SetSystem(spectrum->GetSystem());
        for (CAxTrace* trace : spectrum->GetTraces())
            if (ZTChannel* source = trace->GetSourceChannel())
                m_list->AddTrace(source->GetName(), source);
    }
    return true;
}

bool ZTPrintTraceDlg::onCommand(std::uint32_t id)
{
    if (id == kChange) {
        OnChange();
        return true;
    }
    return zt::ui::Dialog::onCommand(id);
}

void ZTPrintTraceDlg::OnChange()
{
    if (!m_list)
        return;
    // With no selection, or a channel that has since left the system, the lookup gives null and
    // nothing opens.
    ZTChannel* channel = m_list->GetRowChannel(m_list->selectedRow());
    if (!channel)
        return;
    zt::ui::UiServices* ui = zt::ui::uiServices();
    const std::optional<zt::ui::ColorRef> chosen = ui ? ui->chooseColor(channel->GetPrintColor()) : std::nullopt;
    // Without a UI service or a chosen colour the channel keeps the colour it had.
    if (chosen)
        channel->SetPrintColor(*chosen);
    m_list->viewport()->repaint();
}

// ---- preview view ----

ZTPreviewView::ZTPreviewView()
{
    on(ztviewcmd::PrintColors, [this] { OnColors(); });
    // The handler above and this update share CanChangeColors, so the button's state and what a
    // click does follow the same test.
    zt::ui::CommandTarget::onUpdate(ztviewcmd::PrintColors, [this](zt::ui::CmdUI& ui) { OnUpdateColors(ui); });
}

bool ZTPreviewView::CanChangeColors() const { return PrintsInColour(printView()); }

void ZTPreviewView::OnUpdateColors(zt::ui::CmdUI& ui) const { ui.enable(CanChangeColors()); }

void ZTPreviewView::OnColors()
{
    // The button may still show enabled from an earlier idle pass.
    if (!CanChangeColors())
        return;
    // The preview owns this view: should it close while the dialog runs (its display went), only
    // the guards below are touched afterwards.
    QPointer<zt::ui::PreviewWindow> preview = window();
    // The dialog is a child of the preview window and may be destroyed with it during doModal. The
    // guard is then null, and deleting null does nothing; otherwise the dialog is freed here.
    QPointer<ZTPrintTraceDlg> dlg = new ZTPrintTraceDlg(printView(), preview);
    dlg->doModal();
    delete dlg.data();
    // The page is rendered again even when no colour was changed, but not for a preview that is
    // gone or already finished.
    if (preview && !preview->isFinished())
        preview->refresh();
}
