/*
 * Runs the child window around a view: its two bars, its title, its first placement, the rules for
 * closing it and the logo in the captions. CreateBars makes bars for the two display kinds only,
 * so the other methods take a null bar as normal. Closing is decided under the system's redraw
 * mutex; a try that finds it busy posts another close and may leave m_closeConfirmed set for that
 * one. Both ways of ending a frame take the status bar from the main frame and call the display's
 * OnDestroy. The logo is painted on the frame itself, or sits in the main frame's caption while a
 * child is maximised.
 */
#include "views/ZTChildFrm.h"

#include "gdi/dc.h"
#include "model/ZTLogo.h"
#include "model/ZTSystem.h"
#include "uicore/uiservices.h"
#include "ui/mainframe.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayBarLeft.h"
#include "views/ZTStatusBar.h"
#include "views/ZTViewServices.h"
#include "win/wait.h"

#include <QDropEvent>
#include <QMdiArea>
#include <QEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>

#include <cmath>
#include <cstdio>

namespace {

// A local static exists from its first use on and starts out empty, which CreateBars takes as "no
// failure wanted".
std::function<bool(int)>& BarFailureHook()
{
    static std::function<bool(int)> hook;
    return hook;
}

bool IsDisplayKind(ZTViewKind kind) { return kind == ZTViewKind::Display || kind == ZTViewKind::DecDisplay; }

void RegisterStrings()
{
    // The initialiser of a local static runs once, so the strings are registered with the first
    // frame and not again.
    static const bool done = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrNoCloseDecimated, "You can't close the decimated display!"},
            {kZTStrNoCloseLast, "You can't close last display!"},
        };
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)done;
}

} // namespace

// The bars do not exist yet at this point, so the handlers ask for them at each update and do not
// capture them.
ZTChildFrm::ZTChildFrm(zt::ui::MainFrame* main) : zt::ui::ChildFrame(main)
{
    RegisterStrings();
    // The bars' commands are the view's; their menu items show whether the bar is visible.
    onUpdate(ztviewcmd::LeftBar, [this](zt::ui::CmdUI& ui) {
        ui.enable(leftBar() != nullptr);
        ui.setCheck(isLeftBarVisible() ? 1 : 0);
    });
    onUpdate(ztviewcmd::StatusBar, [this](zt::ui::CmdUI& ui) {
        ui.enable(bottomBar() != nullptr);
        ui.setCheck(isBottomBarVisible() ? 1 : 0);
    });
}

// The hook is asked with 0 before a bar is made and with 1 once the status bar exists; true makes
// that step fail. An empty function switches it off.
void ZTChildFrm::SetBarFailureHook(std::function<bool(int)> hook) { BarFailureHook() = std::move(hook); }

// True also means there was nothing to do: another kind of view, or bars that already exist. After
// false both members are still null, so the call can be repeated.
bool ZTChildFrm::CreateBars(ZTViewKind kind)
{
    if (!IsDisplayKind(kind) || m_statusBar)
        return true;
    const auto& fails = BarFailureHook();
    if (fails && fails(0))
        return false;
    auto* status = new ZTStatusBar(this);
    if (fails && fails(1)) {
        delete status;
        return false;
    }
    // The members are set only past the last point of failure.
    m_statusBar = status;
    m_leftBar = new ZTDisplayBarLeft(this);
    setBottomBar(m_statusBar);
    setLeftBar(m_leftBar);
    for (QWidget* bar : {static_cast<QWidget*>(m_statusBar), static_cast<QWidget*>(m_leftBar)}) {
        bar->setAcceptDrops(true);
        // Drag and drop events of both bars go through this frame's eventFilter first.
        bar->installEventFilter(this);
    }
    if (zt::ui::MainFrame* main = mainFrame())
        main->addCmdUIBar(m_statusBar);
    return true;
}

// Numbers below 1 give "YT1". The buffer has room for the two letters and any int.
std::string ZTChildFrm::FormatDisplayName(int windowNumber)
{
    char text[32];
    std::snprintf(text, sizeof text, "YT%d", windowNumber > 0 ? windowNumber : 1);
    return text;
}

std::string ZTChildFrm::GetDisplayName() const { return FormatDisplayName(windowNumber()); }

ZTDisplay* ZTChildFrm::GetActiveDisplay() const { return dynamic_cast<ZTDisplay*>(activeView()); }

void ZTChildFrm::InvalidateLeftBar()
{
    if (m_leftBar)
        m_leftBar->update();
}

void ZTChildFrm::ToggleCaption() { setCaptionVisible(!isCaptionVisible()); }

void ZTChildFrm::attachView(zt::ui::View* view)
{
    zt::ui::ChildFrame::attachView(view);
    // A frame the area maximised on arrival (its active child is maximised) keeps the area's size.
    if (!isMaximized())
        adjustSize();
}

// Covers a frame that is deleted without destroyFrame. After destroyFrame the same calls can come
// a second time, so they have to bear repetition.
ZTChildFrm::~ZTChildFrm()
{
    if (m_statusBar)
        if (zt::ui::MainFrame* main = mainFrame())
            main->removeCmdUIBar(m_statusBar);
    if (auto* display = dynamic_cast<ZTDisplay*>(view()))
        display->OnDestroy();
}

void ZTChildFrm::destroyFrame()
{
    // The main frame's idle pass must not reach the bar of a frame that is going.
    if (m_statusBar)
        if (zt::ui::MainFrame* main = mainFrame())
            main->removeCmdUIBar(m_statusBar);
    if (auto* display = dynamic_cast<ZTDisplay*>(view()))
        display->OnDestroy();
    // Comes last: the display has to be shut down while the frame still has it, and nothing here
    // touches the frame afterwards.
    zt::ui::ChildFrame::destroyFrame();
}

void ZTChildFrm::setFrameTitle(const std::string& title)
{
    zt::ui::ChildFrame::setFrameTitle(title);
    if (auto* v = dynamic_cast<ZTView*>(view()))
        v->SetTitle(title);
}

// With card "A", window 2 and 3 views a display gets "A:YT2" and a decimated one "A:YT2:Deep".
// Other kinds get the card's name alone.
std::string ZTChildFrm::ComposeTitle(const std::string& cardName, int windowNumber, int viewCount, ZTViewKind kind)
{
    if (!IsDisplayKind(kind))
        return cardName;
    int n = windowNumber > 1 ? windowNumber : 1;
    // The framework renumbers its frames on every change, so this only guards a stale number.
    if (windowNumber == -1 || viewCount < n)
        n = viewCount;
    std::string name = FormatDisplayName(n);
    if (kind == ZTViewKind::DecDisplay)
        name += ":Deep";
    return cardName + ":" + name;
}

void ZTChildFrm::onUpdateFrameTitle(bool addToTitle)
{
    auto* system = dynamic_cast<ZTSystem*>(activeDocument());
    if (!addToTitle || !system) {
        zt::ui::ChildFrame::onUpdateFrameTitle(addToTitle);
        return;
    }
    std::string card;
    system->GetCardName(&card);
    zt::ui::View* active = activeView();
    const std::string title =
        ComposeTitle(card, windowNumber(), static_cast<int>(system->views().size()), ZTGetViewKind(active));
    // The override above also hands the title to the view.
    setFrameTitle(title);
    ZTGetSystemServices().UpdateDisplayTitle(active);
    // The caption has to be repainted because the logo is left out when the title needs its room.
    update();
}

void ZTChildFrm::onFirstActivation()
{
    if (m_activated)
        return;
    // Set before the skip test, so a skipped first activation is used up too.
    m_activated = true;
    if (ZTGetViewServices().SkipFirstActivation())
        return;
    zt::ui::Document* doc = activeDocument();
    if (doc && doc->views().size() <= 1) {
        showMaximized();
        return;
    }
    if (zt::ui::MainFrame* main = mainFrame())
        zt::ui::post(main->handle(), zt::ui::msg::Command, zt::ui::makeCommandWParam(ztviewcmd::TileVertically.value, 0),
                     0);
}

// Both display kinds count, and the frame's own active view is left out.
bool ZTChildFrm::IsAnotherDisplayOpen() const
{
    auto* system = dynamic_cast<ZTSystem*>(activeDocument());
    if (!system)
        return false;
    const zt::ui::View* mine = activeView();
    for (const zt::ui::View* v : system->views())
        if (v != mine && IsDisplayKind(ZTGetViewKind(v)))
            return true;
    return false;
}

// Decides by kind and state whether the frame may go. Without a system there is no mutex or rule
// to apply, and the base class decides.
bool ZTChildFrm::onClose()
{
    auto* system = dynamic_cast<ZTSystem*>(activeDocument());
    const ZTViewKind kind = ZTGetViewKind(activeView());
    if (!system)
        return zt::ui::ChildFrame::onClose();

    const zt::win::WaitResult r = zt::win::waitOne(system->GetRedrawMutex(), kCloseLockMs);
    if (!r.acquired()) {
        // The refresh thread holds the mutex while it waits for paints: try again later, once.
        zt::ui::postUnique(handle(), zt::ui::msg::Close);
        // The try comes after the Deep View switch or the restore has ended: what they closed
        // stays closed then.
        if ((kind == ZTViewKind::DecDisplay && (system->IsRestoring() || system->IsLeavingDeepView())) ||
            (kind == ZTViewKind::Display && IsAnotherDisplayOpen()))
            m_closeConfirmed = true;
        // This try closes nothing; the posted close comes back here with the flag.
        return false;
    }

    bool close = false;
    // Leaving Deep View closes the frame whatever its kind, without a question.
    if (system->IsLeavingDeepView()) {
        close = true;
    } else if (m_closeConfirmed && kind == ZTViewKind::DecDisplay) {
        // The reason was checked when the busy try set the flag, and may have ended since; it is
        // not asked for again.
        close = true;
    } else if (kind == ZTViewKind::DecDisplay) {
        // During a restore the close is refused without a message.
        if (!system->IsRestoring())
            zt::ui::messageBox(kZTStrNoCloseDecimated, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
    } else if (kind == ZTViewKind::Display) {
        // Another frame may have closed since a busy try confirmed this close: ask again.
        if (IsAnotherDisplayOpen())
            close = true;
        else
            zt::ui::messageBox(kZTStrNoCloseLast, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
    }
    // A confirmation lasts for one completed try only.
    m_closeConfirmed = false;
    // Released before the base class closes the frame, so closing does not run under the mutex.
    system->GetRedrawMutex().release();
    return close && zt::ui::ChildFrame::onClose();
}

// ---- caption logo ----

namespace {

constexpr int kLogoWidth = 67;
constexpr int kLogoHeight = 16;

// The program's logo on a bar of the display's blue, drawn as an AND mask (black where the bar
// goes) and an OR image (the bar with the logo on black), the logo by the same drawer as the
// print headers'.
QImage MakeLogo(bool mask)
{
    QImage image(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
    image.fill(mask ? Qt::white : Qt::black);
    // Rows 1 to 14 of 16. The top and bottom rows stay white in the mask and black in the image,
    // so the caption shows through there.
    const QRect body(0, 1, kLogoWidth, kLogoHeight - 2);
    {
        // The block ends the painter before the image is returned or copied.
        QPainter p(&image);
        p.fillRect(body, mask ? QColor(Qt::black) : QColor(0, 0, 0x46));
    }
    if (mask)
        return image;
    zt::gdi::Dc dc;
    zt::gdi::Bitmap bitmap;
    if (!dc.CreateCompatibleDC(nullptr) || !bitmap.CreateFromImage(image))
        return image;
    dc.SelectObject(&bitmap);
    // Centred on the bar, the wide pen's extra pixel (one right, one up) included.
    const int rows = body.height() - 1;
    const int columns = static_cast<int>(std::lround(rows * kZTLogoAspect)) + 1;
    // With 13 rows, a width of 53 columns would leave 7 pixels on the left.
    const int left = (kLogoWidth - columns) / 2;
    DrawLogo(zt::gdi::RGB(0, 255, 0), dc, zt::gdi::RECT{left, body.top() + 1, left + columns, body.top() + rows});
    dc.DeleteDC();
    return bitmap.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

const QImage& ZTChildFrm::CaptionLogoMask()
{
    static const QImage mask = MakeLogo(true);
    return mask;
}

const QImage& ZTChildFrm::CaptionLogoImage()
{
    static const QImage image = MakeLogo(false);
    return image;
}

namespace {

// The logo as the main frame's caption carries it: mask ANDed, then the image ORed over whatever
// the caption shows beneath.
class MainCaptionLogo final : public QWidget {
public:
    // UpdateMainCaptionLogo knows its own widget by this name.
    MainCaptionLogo() { setObjectName(QString::fromLatin1(ZTChildFrm::kMainCaptionLogoName)); }
    QSize sizeHint() const override { return ZTChildFrm::CaptionLogoMask().size(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // White in the mask keeps the caption and black clears it; the OR then adds the bar and
        // logo to the cleared pixels.
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        painter.drawImage(0, 0, ZTChildFrm::CaptionLogoMask());
        painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        painter.drawImage(0, 0, ZTChildFrm::CaptionLogoImage());
    }
};

} // namespace

// The frame only leads to the main frame; the state of all its child windows decides.
void ZTChildFrm::UpdateMainCaptionLogo(zt::ui::ChildFrame* frame)
{
    zt::ui::MainFrame* main = frame ? frame->mainFrame() : nullptr;
    if (!main || CaptionLogoMask().isNull() || CaptionLogoImage().isNull())
        return;
    bool maximised = false;
    // Hidden and minimised windows do not count, even if they are still marked maximised.
    for (QMdiSubWindow* w : main->mdiArea()->subWindowList())
        maximised = maximised || (!w->isHidden() && w->isMaximized() && !w->isMinimized());
    QWidget* corner = main->captionCornerWidget();
    // Acting only on a difference avoids a new widget at each state change, and a corner widget
    // with another name is not removed when no child is maximised.
    const bool carried = corner && corner->objectName() == QLatin1String(kMainCaptionLogoName);
    if (maximised && !carried)
        main->setCaptionCornerWidget(new MainCaptionLogo);
    else if (!maximised && carried)
        main->setCaptionCornerWidget(nullptr);
}

void ZTChildFrm::DrawCaptionLogo(QMdiSubWindow* frame)
{
    const QImage& mask = CaptionLogoMask();
    const QImage& image = CaptionLogoImage();
    // A maximised frame has its logo in the main frame's caption instead.
    if (!frame || mask.isNull() || image.isNull() || frame->isMinimized() || frame->isMaximized() ||
        (frame->windowFlags() & Qt::FramelessWindowHint))
        return;
    QStyleOptionTitleBar option;
    option.initFrom(frame);
    option.titleBarFlags = frame->windowFlags();
    option.text = frame->windowTitle();
    QStyle* style = frame->style();
    const int caption = style->pixelMetric(QStyle::PM_TitleBarHeight, &option, frame);
    if (caption < mask.height())
        return;
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, &option, frame);
    // Room for three buttons, each taken to be as wide as the caption is high.
    const int buttons = 3 * caption;
    const int right = frame->width() - border - buttons;
    const int left = right - mask.width();
    const int titleWidth = frame->fontMetrics().horizontalAdvance(frame->windowTitle());
    // The title comes before the logo. Width 400, border 4 and caption 24 give right 324 and left
    // 257, so a title of up to 229 pixels leaves room for it.
    if (left < border + caption + titleWidth)
        return;
    const int top = border + (caption - mask.height()) / 2;
    QPainter painter(frame);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(left, top, mask);
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    painter.drawImage(left, top, image);
}

void ZTChildFrm::paintEvent(QPaintEvent* event)
{
    zt::ui::ChildFrame::paintEvent(event);
    // Drawn after the base class, since the AND and OR work on the caption already painted.
    DrawCaptionLogo(this);
}

void ZTChildFrm::changeEvent(QEvent* event)
{
    zt::ui::ChildFrame::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        UpdateMainCaptionLogo(this);
}

void ZTChildFrm::hideEvent(QHideEvent* event)
{
    // Hiding the last maximised frame has to take the logo off the main caption too.
    zt::ui::ChildFrame::hideEvent(event);
    UpdateMainCaptionLogo(this);
}

bool ZTChildFrm::eventFilter(QObject* watched, QEvent* event)
{
    const bool bar = watched == m_statusBar || watched == m_leftBar;
    if (bar && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // Drag enter and drag move events derive from QDropEvent in Qt, so one cast serves both.
        // Drags without URLs go on to the base class.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData() && drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
    }
    if (bar && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        activateFrame();
        // The names are taken and let go: the drop is finished without loading anything.
        if (drop->mimeData())
            (void)drop->mimeData()->urls();
        drop->acceptProposedAction();
        return true;
    }
    return zt::ui::ChildFrame::eventFilter(watched, event);
}
