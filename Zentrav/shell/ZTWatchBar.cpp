// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#include "com/bstr.h"
#include "com/variant.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTMeasureWorker.h"
#include "vornitems.h"

#include "shell/ZTWatchBar.h"

#include "gdi/dc.h"
#include "gdi/text.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "ui/application.h"
#include "uicore/uiservices.h"
#include "views/ZTAxView.h"
#include "views/ZTDisplay.h"
#include "views/ZTSystemsTree.h"
#include "views/ZTView.h"
#include "views/ZTViewServices.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <optional>
#include <vector>

using zt::com::ComPtr;
using Kind = ZTTreeItemData::Kind;

namespace {

// Where a value row keeps the text it showed last (column 1, beside the row).
constexpr int kLastTextRole = Qt::UserRole + 40;
// The measurement worker has new values.
constexpr std::uint32_t kMsgMeasured = zt::ui::msg::App + 20;
// The docked size of the bar.
constexpr int kDockedWidth = 100;
// The tree takes this size before the bar lays it out, and calcFixedLayout reports the same one.
constexpr int kDockedHeight = 300;

// Waveform Parameters: the main frame's New dialog with its Parameter tab only (channel kinds 1,
// pane set 4).
class FrameNewDialog : public IZTWatchDialog {
public:
    // Just stores the frame. Nothing opens until DoModal runs, so OnNewParameter can still stop
    // the capture between making the dialog and showing it.
    explicit FrameNewDialog(ZTMainFrame* frame) : frame_(frame) {}
    void DoModal() override
    {
        if (frame_)
            frame_->OpenNewChannelDialog(1, 4);
    }

private:
    ZTMainFrame* frame_;
};

// Looks for this pointer among the open documents of each template. It compares addresses and
// reads nothing through `system`, so OnNewParameter can ask after a modal dialog during which the
// document may have been closed. A null system, or no application, counts as not live.
bool IsLiveSystem(const ZTSystem* system)
{
    zt::ui::Application* app = zt::ui::Application::instance();
    if (!app || !system)
        return false;
    for (zt::ui::DocTemplate* t : app->docTemplates())
        for (zt::ui::Document* d : t->documents())
            if (d == system)
                return true;
    return false;
}

// Decimals of the measured values: the application's setting.
int AppPrecision()
{
    // The cast gives null both when there is no application and when the running one is not a
    // ZTApplication; the default of three decimals applies then.
    if (auto* app = dynamic_cast<ZTApplication*>(zt::ui::Application::instance()))
        return app->GetParameterPrecision();
    return kZTDefaultParameterPrecision;
}

// Rows record a channel's data object rather than its engine buffer, so comparing a buffer with a
// row goes through here. The result is null for a null buffer and for one that is not an
// IDirectZentravBuffer.
IVornBuffer* DataObjectOf(IDirectVornBuffer* buffer)
{
    auto* zentrav = dynamic_cast<IDirectZentravBuffer*>(buffer);
    return zentrav ? zentrav->GetDataObject() : nullptr;
}

// Calls `visit` with every row still in the tree, parents before their children; `visit` may
// remove rows (rows it removed are not visited afterwards).
void ForEachRow(zt::ui::TreeCtrl& tree, const std::function<void(QTreeWidgetItem*, const ZTTreeItemData&)>& visit)
{
    // The whole tree is listed before the first visit, because deleting rows under a running
    // iterator could leave it on a freed item. Qt makes a persistent index invalid when its row
    // goes and shifts it when an earlier sibling goes: with channels A and B under one display,
    // removing A leaves B's index pointing at B.
    std::vector<QPersistentModelIndex> rows;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        rows.emplace_back(tree.indexFromItem(*it, 0));
    for (const QPersistentModelIndex& index : rows)
        if (QTreeWidgetItem* item = index.isValid() ? tree.itemFromIndex(index) : nullptr)
            visit(item, ZTGetTreeItemData(tree, item));
}

} // namespace

bool ZTIsWatchBarWindow(const QWidget* w)
{
    // The search starts at the window itself, so the bar counts as being inside; a null window
    // gives false.
    for (; w; w = w->parentWidget())
        if (qobject_cast<const ZTWatchControlBar*>(w))
            return true;
    return false;
}

// ---- tree ----------------------------------------------------------------------------------------

ZTWatchWnd::ZTWatchWnd(ZTWatchControlBar* bar)
    // A child of the bar from the start: the fill below lists measurements only inside the bar.
    : zt::ui::TreeCtrl(zt::ui::cs::TvsHasButtons, bar ? bar->body() : nullptr), m_bar(bar)
{
    setObjectName(QStringLiteral("ZTWatchWnd"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMultipleSelection(true);
    setDragEnabled(false);
    setAcceptDrops(false);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    // The font is set before the columns are sized, because FitValueColumn measures with font().
    // If it cannot be created, the tree keeps the font it has and NormalFont() stays uncreated,
    // which DrawCaption checks for.
    if (m_normalFont.CreateFontIndirect(lf)) {
        zt::gdi::LOGFONT bold = lf;
        bold.lfWeight = 700;
        m_boldFont.CreateFontIndirect(bold);
        setFont(ZTQFontFromLogFont(lf));
        // The values hold '<' and '>' for the micro and plus-minus signs, as the label font draws.
        if (zt::gdi::isLabelFace(lf.faceName()))
            zt::ui::setLabelFont(this, true);
    }
    // This sets up column 1, so the header calls that address section 1 follow it. The column's
    // text is asked from ValueText when needed, not stored as item text; that is why a viewport
    // update is enough to show new values.
    setCallbackColumns({{"Value", 70, Qt::AlignLeft}}, [this](Item item, int) { return ValueText(item); });
    // Wide enough for a whole value with its unit; the operator may still drag it.
    header()->setSectionResizeMode(1, QHeaderView::Interactive);
    FitValueColumn(AppPrecision());
    setHeaderHidden(false);
    headerItem()->setText(0, QStringLiteral("Name"));
    // The columns keep their widths whatever the bar's: a wider bar shows empty room.
    header()->setStretchLastSection(false);
    header()->resizeSection(0, 180);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (auto* app = dynamic_cast<ZTApplication*>(zt::ui::Application::instance()))
        setImageList(&app->GetImageList(ZTImageList::Tree));
    if (zt::ui::Application* app = zt::ui::Application::instance())
        FillSystemsTree(*this, *app);
    setColors(std::nullopt, kZTWatchTreeColor);
}

ZTWatchWnd::~ZTWatchWnd()
{
    m_normalFont.DeleteObject();
    m_boldFont.DeleteObject();
}

// Counts the row and its ancestors: a top-level row gives 1 and null gives 0. DeleteSelected
// chooses its action by this number.
int ZTWatchWnd::Level(QTreeWidgetItem* item)
{
    int level = 0;
    for (; item; item = item->parent())
        ++level;
    return level;
}

// A measurement row carries its own parameter. An Average or Deviation row carries a mark, so its
// parameter comes from the parent row and the mark selects the value. The returned pointer is
// borrowed from the row: use it before the row can go, or hold it in a ComPtr as
// ScheduleMeasurements does.
ZTWatchWnd::RowMeasurement ZTWatchWnd::MeasurementOf(QTreeWidgetItem* item) const
{
    RowMeasurement m;
    if (!item)
        return m;
    const ZTTreeItemData data = ZTGetTreeItemData(*this, item);
    if (data.kind == Kind::Measurement) {
        m.parameter = data.parameter.get();
    } else if (data.kind == Kind::Mark && (data.mark == kZTTreeMarkAverage || data.mark == kZTTreeMarkDeviation)) {
        // The row's parent holds the reference; it lives as long as this row.
        m.parameter = ZTGetTreeItemData(*this, item->parent()).parameter.get();
        m.kind = data.mark == kZTTreeMarkAverage ? pvAverage : pvDeviation;
    }
    return m;
}

// Climbs from the measurement row to its channel row and display row, then searches the traces the
// display has at present. The channel pointer stored in the row is only compared, not followed,
// since the channel may have gone since the row was made.
IDirectVornBuffer* ZTWatchWnd::BufferOf(QTreeWidgetItem* measurementRow) const
{
    QTreeWidgetItem* channelRow = measurementRow ? measurementRow->parent() : nullptr;
    QTreeWidgetItem* displayRow = channelRow ? channelRow->parent() : nullptr;
    const ZTTreeItemData channelData = ZTGetTreeItemData(*this, channelRow);
    const ZTTreeItemData displayData = ZTGetTreeItemData(*this, displayRow);
    auto* display = dynamic_cast<ZTDisplay*>(displayData.display.resolve());
    if (!display)
        return nullptr;
    for (ZTTrace* trace : display->GetTraceList()) {
        ZTChannel* channel = ZTDisplay::ChannelOf(trace);
        // Both the channel and its data object have to match. A row made for data object A finds
        // no buffer once its channel holds data object B, so the row keeps its last value instead
        // of taking one from other data.
        if (channel && channel == channelData.channel &&
            DataObjectOf(channel->GetBuffer()) == channelData.dataObject.get())
            return channel->GetBuffer();
    }
    return nullptr;
}

std::string ZTWatchWnd::ValueText(QTreeWidgetItem* item)
{
    const RowMeasurement m = MeasurementOf(item);
    if (!m.parameter)
        return {};
    const ZTMeasureWorker* measurer = m_bar ? m_bar->GetMeasurer() : nullptr;
    // Without a worker, or without a reading for this parameter and value, the text stored with
    // the row is returned. The column therefore keeps its last value between readings, and a row
    // that was never measured gives an empty string.
    if (std::optional<ZTMeasureWorker::Reading> r = measurer ? measurer->Read(m.parameter, m.kind) : std::nullopt) {
        const QByteArray bytes(r->text.data(), qsizetype(r->text.size()));
        // Stored on a change only, because this also runs while painting: a repaint with the same
        // text leaves the item untouched.
        if (item->data(1, kLastTextRole).toByteArray() != bytes)
            item->setData(1, kLastTextRole, bytes);
        return r->text;
    }
    return item->data(1, kLastTextRole).toByteArray().toStdString();
}

bool ZTWatchWnd::IsValueCurrent(QTreeWidgetItem* item) const
{
    const RowMeasurement m = MeasurementOf(item);
    const ZTMeasureWorker* measurer = m_bar ? m_bar->GetMeasurer() : nullptr;
    if (!m.parameter || !measurer)
        return false;
    // BufferOf climbs exactly two levels from a measurement row, so an Average or Deviation row
    // passes its parent. The reading is judged against the buffer's present publication count;
    // with no buffer or no reading the answer is false.
    IDirectVornBuffer* buffer = BufferOf(m.kind == pvStandard ? item : item->parent());
    const std::optional<ZTMeasureWorker::Reading> r = measurer->Read(m.parameter, m.kind);
    return buffer && r && r->IsCurrent(buffer->GetPublicationCount(), m.parameter);
}

void ZTWatchWnd::FitValueColumn(int precision)
{
    // ScheduleMeasurements calls this at each refresh, so an unchanged precision returns at once.
    // This also lets the operator make the column narrower: its width is looked at again only when
    // the precision changes.
    if (precision == m_fittedPrecision)
        return;
    m_fittedPrecision = precision;
    // The widest value the measurements write at that precision: sign, three digits, the
    // decimals, a prefix and a two-letter unit. A column the operator made wider stays so.
    const std::string widest = "-888." + std::string(size_t(std::clamp(precision, 0, 15)), '8') + " mHz";
    const QFontMetrics metrics(font());
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // A precision of 3 measures the text "-888.888 mHz" and a precision of 0 measures "-888. mHz";
    // values above 15 are measured with 15 decimals. The style's margin is added on both sides,
    // with four more pixels to spare.
    const int wanted = metrics.horizontalAdvance(QString::fromLatin1(widest.c_str())) + 2 * margin + 4;
    if (header()->sectionSize(1) < wanted)
        header()->resizeSection(1, wanted);
}

QSize ZTWatchWnd::minimumSizeHint() const
{
    constexpr int kShownRows = 8;
    // The row height is asked from the style with a sample text, so it is known while the tree is
    // still empty. At a pitch of 18 pixels the eight rows take 144; the frame, header and
    // horizontal scroll bar are added on top, so the rows stay whole when the scroll bar shows.
    QStyleOptionViewItem row;
    initViewItemOption(&row);
    row.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    row.text = QStringLiteral("Xg");
    const int pitch = style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), this).height();
    return QSize(zt::ui::TreeCtrl::minimumSizeHint().width(),
                 2 * frameWidth() + header()->sizeHint().height() + kShownRows * pitch +
                     horizontalScrollBar()->sizeHint().height());
}

bool ZTWatchWnd::viewportEvent(QEvent* e)
{
    if (e->type() != QEvent::ToolTip)
        return zt::ui::TreeCtrl::viewportEvent(e);
    auto* help = static_cast<QHelpEvent*>(e);
    QTreeWidgetItem* item = itemAt(help->pos());
    // This works with no row under the pointer too: ValueText gives an empty string for null, as
    // it does for rows without a measurement. A tip left over from another row is then hidden.
    const std::string value = ValueText(item);
    if (value.empty()) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    // In the system's own characters: '<' and '>' stand for micro and plus-minus only in the label
    // font the column draws with.
    QString text = QString::fromLatin1(itemText(item).c_str()) + QStringLiteral(": ");
    for (char c : value)
        text += c == '<' ? QChar(0x00B5) : c == '>' ? QChar(0x00B1) : QChar::fromLatin1(c);
    QToolTip::showText(help->globalPos(), text, viewport(), visualItemRect(item));
    return true;
}

void ZTWatchWnd::RemoveWithEmptyAncestors(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The parent is read first because `item` is gone after deleteItem, and the loop takes the
    // next ancestor before each deletion for the same reason. When a system has one display with
    // one channel, removing that channel removes all three rows; the climb stops at the first
    // ancestor that still has a child.
    QTreeWidgetItem* parent = item->parent();
    deleteItem(item);
    while (parent && parent->childCount() == 0) {
        QTreeWidgetItem* next = parent->parent();
        deleteItem(parent);
        parent = next;
    }
}

void ZTWatchWnd::RemoveDisplayRow(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Runs backwards because a deletion moves the later children down by one index; counting
    // upwards would step over the row after each deleted one.
    for (int i = item->childCount() - 1; i >= 0; --i)
        if (ZTGetTreeItemData(*this, item->child(i)).kind == Kind::Channel)
            deleteItem(item->child(i));
    QTreeWidgetItem* system = item->parent();
    deleteItem(item);
    if (system && system->childCount() == 0)
        deleteItem(system);
}

bool ZTWatchWnd::DeleteSelected()
{
    // Keeping column 0 alone lists a selected row once instead of once per column. The indexes are
    // persistent because deleting one row can take other selected rows with it.
    std::vector<QPersistentModelIndex> selected;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (index.column() == 0)
            selected.emplace_back(index);
    for (const QPersistentModelIndex& index : selected) {
        QTreeWidgetItem* item = index.isValid() ? itemFromIndex(index) : nullptr;
        if (!item)
            continue; // went with an earlier row
        const int level = Level(item);
        const ZTTreeItemData data = ZTGetTreeItemData(*this, item);
        // Rows of level 4 and 5 are removed one after another through the selection. The first
        // system, display or channel row met ends the walk after its own handling, so the rest of
        // the selection stays.
        if (level >= 4) {
            // The tree lists checked measurements, so a parameter left checked would be listed
            // again by the next Rebuild. Deleting an Average or Deviation row does not touch the
            // parameter.
            if (data.kind == Kind::Measurement && data.parameter)
                data.parameter->put_Checked(0);
            RemoveWithEmptyAncestors(item);
            continue;
        }
        if (level == 2) {
            RemoveDisplayRow(item);
        } else if (level == 3) {
            // The first row of the same display that lists the same data object.
            QTreeWidgetItem* display = item->parent();
            QTreeWidgetItem* match = item;
            for (int i = 0; display && i < display->childCount(); ++i) {
                const ZTTreeItemData other = ZTGetTreeItemData(*this, display->child(i));
                if (other.kind == Kind::Channel && other.dataObject.get() == data.dataObject.get()) {
                    match = display->child(i);
                    break;
                }
            }
            RemoveWithEmptyAncestors(match);
        }
        // A system row stays.
        return true;
    }
    return false;
}

void ZTWatchWnd::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Delete:
        if (DeleteSelected()) {
            e->accept();
            return;
        }
        break;
    case Qt::Key_Insert:
        // The command goes to the main window, and the focus is taken back afterwards because a
        // dialog may have moved it.
        zt::ui::send(zt::ui::mainWindowHandle(), zt::ui::msg::Command,
                     zt::ui::makeCommandWParam(kZTCmdWaveformParameters.value, 0), 0);
        setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
    zt::ui::TreeCtrl::keyPressEvent(e);
}

void ZTWatchWnd::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    if (m_bar)
        m_bar->AppendContextMenu(&menu);
    // AppendContextMenu adds nothing without an active system and a suitable view; no empty menu
    // is put up then.
    if (!menu.isEmpty())
        menu.exec(e->globalPos());
    e->accept();
}

// ---- bar -----------------------------------------------------------------------------------------

ZTWatchControlBar::ZTWatchControlBar(zt::ui::MainFrame* main) : ControlBar(kZTWatchBarId, "Info View", main)
{
    if (!zt::ui::findString(kZTStrEditWaveformParameters))
        zt::ui::registerString(kZTStrEditWaveformParameters, "Edit waveform parameters");
    // Told on its own thread; the post reaches the bar only while it exists.
    m_measurer = std::make_unique<ZTMeasureWorker>(
        [target = handle()] { zt::ui::postUnique(target, kMsgMeasured); });
    // Made after the worker, from which the tree's value texts are read through GetMeasurer.
    m_tree = new ZTWatchWnd(this);
    m_tree->resize(kDockedWidth, kDockedHeight);
    setContent(m_tree);
    // The tree fills the inside of the bar whatever size the frame gives it.
    body()->installEventFilter(this);
    setCaptionDraw([this](const zt::ui::ItemDraw& d) { DrawCaption(d); });
    // Both handlers are reached through onMessage, which passes command messages to runCommand.
    on(kZTCmdRebuildWatchTree, [this] { Rebuild(); });
    on(kZTCmdWaveformParameters, [this] { OnNewParameter(); });
}

ZTWatchControlBar::~ZTWatchControlBar()
{
    // The order matters. The handle goes first, so a notice the worker still posts finds no bar.
    // The worker ends next, while the tree and its rows exist. Then the filter goes, whose handler
    // uses m_tree, and the tree is detached from the bar before it is deleted here.
    releaseHandle();
    m_measurer.reset();
    body()->removeEventFilter(this);
    setContent(nullptr);
    delete m_tree;
    m_tree = nullptr;
}

QSize ZTWatchControlBar::calcFixedLayout() const { return QSize(kDockedWidth, kDockedHeight); }

bool ZTWatchControlBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == body() && e->type() == QEvent::Resize && m_tree)
        m_tree->setGeometry(body()->rect());
    return ControlBar::eventFilter(watched, e);
}

int ZTWatchControlBar::GetTreeRowCount() const { return m_tree ? m_tree->topLevelItemCount() : 0; }

void ZTWatchControlBar::DrawCaption(const zt::ui::ItemDraw& d)
{
    // A floating bar gets no title from here, and neither does a call without a device context.
    if (isFloating() || !d.dc)
        return;
    zt::gdi::Dc& dc = *d.dc;
    const zt::gdi::Font* old = nullptr;
    if (m_tree && m_tree->NormalFont().isCreated())
        old = dc.SelectObject(&m_tree->NormalFont());
    const std::string title = windowTitle().toLatin1().toStdString();
    const zt::gdi::SIZE extent = dc.GetTextExtent(std::string_view(title));
    zt::gdi::RECT rc;
    rc.top = d.rect.top();
    rc.bottom = rc.top + extent.cy + 2;
    const int width = extent.cx + 6;
    // Centres a box six pixels wider than the text: in a caption 200 pixels wide, a title of 54
    // pixels gets a width of 60 and starts 70 pixels from the left. The box is filled first, so
    // the title stands on a plain background.
    rc.left = d.rect.left() + (d.rect.width() - width) / 2;
    rc.right = rc.left + width;
    const zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
    dc.FillRect(rc, &face);
    dc.SetBkMode(zt::gdi::TRANSPARENT);
    constexpr unsigned kFormat = zt::gdi::DT_CENTER | zt::gdi::DT_VCENTER | zt::gdi::DT_SINGLELINE;
    dc.SetTextColor(kZTWatchCaptionColor);
    dc.DrawText(std::string_view(title), &rc, kFormat);
    rc.left += 1;
    rc.right += 1;
    rc.top += 1;
    rc.bottom += 1;
    dc.SetTextColor(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNSHADOW));
    dc.DrawText(std::string_view(title), &rc, kFormat);
    // The device context belongs to the caller, so its font is put back. `old` is null when the
    // tree's font was not available and nothing was selected.
    if (old)
        dc.SelectObject(old);
}

void ZTWatchControlBar::RemoveChannelRows(IVornBuffer* data, const ZTChannel* channel)
{
    if (!m_tree || (!data && !channel))
        return;
    // A match on either the data object or the channel is enough. A null argument matches nothing,
    // so rows without a data object are not swept up with the others. Removing a row may take its
    // display and system rows too, which ForEachRow allows for.
    ForEachRow(*m_tree, [&](QTreeWidgetItem* item, const ZTTreeItemData& row) {
        if (row.kind == Kind::Channel &&
            ((data && row.dataObject.get() == data) || (channel && row.channel == channel)))
            m_tree->RemoveWithEmptyAncestors(item);
    });
}

void ZTWatchControlBar::RemoveChannel(ZTChannel* channel)
{
    // Both keys are passed: the channel still finds its rows when its buffer gives no data object,
    // or another one than the rows recorded.
    if (channel)
        RemoveChannelRows(DataObjectOf(channel->GetBuffer()), channel);
}

void ZTWatchControlBar::RemoveBuffer(IDirectVornBuffer* buffer)
{
    // A buffer without a data object removes nothing.
    if (IVornBuffer* data = DataObjectOf(buffer))
        RemoveChannelRows(data, nullptr);
}

void ZTWatchControlBar::RemoveView(zt::ui::WindowHandle view)
{
    if (!m_tree || view.isNull())
        return;
    ForEachRow(*m_tree, [&](QTreeWidgetItem* item, const ZTTreeItemData& row) {
        if (row.kind == Kind::Display && row.display == view)
            m_tree->RemoveDisplayRow(item);
    });
}

void ZTWatchControlBar::UpdateViewNames()
{
    if (!m_tree)
        return;
    QTreeWidgetItemIterator it(m_tree);
    for (; *it; ++it) {
        const ZTTreeItemData row = ZTGetTreeItemData(*m_tree, *it);
        if (row.kind != Kind::Display)
            continue;
        // A window that is gone or of another type fails both casts, and the row keeps the name it
        // had. Renaming removes no rows, so a plain iterator will do here.
        zt::ui::MessageTarget* window = row.display.resolve();
        if (auto* display = dynamic_cast<ZTDisplay*>(window))
            m_tree->setItemText(*it, display->GetDisplayName());
        else if (auto* spectrum = dynamic_cast<ZTAxView*>(window))
            m_tree->setItemText(*it, spectrum->GetViewName());
    }
}

// Reached from inside a display's paint: the tree repaints on the loop's next turn rather than
// nested in another widget's paint.
void ZTWatchControlBar::RedrawTree()
{
    // Workers post WM_APP+2 instead; a widget is never touched from their threads.
    if (!zt::ui::isGuiThread())
        return;
    if (!m_tree || m_tree->topLevelItemCount() == 0)
        return;
    // The jobs are handed over before the repaint, which may still show the earlier readings;
    // kMsgMeasured brings another repaint once new ones exist.
    ScheduleMeasurements();
    m_tree->viewport()->update();
}

void ZTWatchControlBar::ScheduleMeasurements()
{
    if (!m_tree || !m_measurer)
        return;
    const int precision = AppPrecision();
    // Done here so that a changed precision setting widens the column at the next refresh.
    m_tree->FitValueColumn(precision);
    std::vector<ZTMeasureWorker::Job> jobs;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const ZTWatchWnd::RowMeasurement m = m_tree->MeasurementOf(*it);
        if (!m.parameter)
            continue;
        QTreeWidgetItem* measurementRow = m.kind == pvStandard ? *it : (*it)->parent();
        IDirectVornBuffer* buffer = m_tree->BufferOf(measurementRow);
        if (!buffer)
            continue; // its display or channel went: the row keeps its last value
        // The job holds its own reference to the parameter but only a weak one to the buffer.
        // Deleting the row does not take the parameter away from the worker, and a waiting job
        // does not keep a buffer alive.
        jobs.push_back({ComPtr<IVornParameter>(m.parameter), m.kind, buffer->weak_from_this()});
    }
    m_measurer->Schedule(std::move(jobs), precision);
}

void ZTWatchControlBar::Rebuild()
{
    if (!m_tree)
        return;
    // Clearing also drops the texts kept under kLastTextRole, so a new row stays blank until the
    // worker has a reading for its parameter.
    m_tree->clear();
    if (zt::ui::Application* app = zt::ui::Application::instance())
        FillSystemsTree(*m_tree, *app);
    // The new rows read their values without waiting for the next capture.
    ScheduleMeasurements();
}

void ZTWatchControlBar::OnNewParameter()
{
    auto* frame = dynamic_cast<ZTMainFrame*>(mainFrame());
    ZTSystem* system = frame ? frame->GetActiveSystem() : nullptr;
    // Commands can still arrive while the modal dialog runs; m_dialogOpen keeps a nested call from
    // opening a second dialog over the first.
    if (!system || m_dialogOpen)
        return;
    std::unique_ptr<IZTWatchDialog> dialog = m_factory ? m_factory() : std::make_unique<FrameNewDialog>(frame);
    if (!dialog)
        return; // another New dialog is open
    // The tree's own palette only: no colour of the desktop changes.
    m_tree->setColors(std::nullopt, kZTWatchTreeColor);
    bool restart = false;
    // Only a continuous capture is stopped. This comes after the check for a null dialog, so that
    // the early return cannot leave the capture stopped with nobody to restart it.
    if (ZTCard* card = system->GetCard())
        if (IDirectZentravControl* control = card->GetControl(); control && control->IsContinuous()) {
            system->StopCapture();
            restart = true;
        }
    m_dialogOpen = true;
    dialog->DoModal();
    dialog.reset();
    m_dialogOpen = false;
    // The system may have been closed while the dialog was open, so it is looked up among the open
    // documents before the pointer is used again.
    if (restart && IsLiveSystem(system))
        system->StartContinuous();
}

bool ZTWatchControlBar::TakesHelpRequest() const
{
    const QWidget* focus = QApplication::focusWidget();
    // The focus may sit on a widget inside the tree instead of the tree itself; both count.
    return m_tree && (m_tree->hasFocus() || (focus && m_tree->isAncestorOf(focus)));
}

void ZTWatchControlBar::AppendContextMenu(QMenu* menu)
{
    auto* frame = dynamic_cast<ZTMainFrame*>(mainFrame());
    // Checked while the menu is built. OnNewParameter checks the active system again when the item
    // is chosen.
    if (!menu || !frame || !frame->GetActiveSystem() || !dynamic_cast<ZTView*>(frame->activeView()))
        return;
    menu->addSeparator();
    const std::string text = zt::ui::findString(kZTStrEditWaveformParameters).value_or("Edit waveform parameters");
    QAction* action = menu->addAction(QString::fromLatin1(text.c_str()));
    connect(action, &QAction::triggered, this, [this] { OnNewParameter(); });
}

std::intptr_t ZTWatchControlBar::onMessage(const zt::ui::Message& m)
{
    if (m.msg == zt::ui::msg::Command) {
        // The command id travels in the low word of wParam, where keyPressEvent packs it with
        // makeCommandWParam.
        runCommand(zt::ui::CommandId{zt::ui::loWord(m.wParam)});
        return 0;
    }
    // A toggled row needs a new round of measurements. A notice from the worker only needs a
    // repaint: calling RedrawTree for it would schedule the jobs again, and each finished round
    // would start the next.
    if (m.msg == ztframe::MsgTreeItemToggled)
        RedrawTree();
    else if (m.msg == kMsgMeasured && m_tree)
        m_tree->viewport()->update();
    return 0;
}
