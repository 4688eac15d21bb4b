/*
 * Runs print jobs and print previews over the same Printable callbacks. Both ask the view to
 * prepare, attach a gdi::Dc to a printer or a test printer, then walk the page range through
 * onPrepareDC and onPrint, with onBeginPrinting before and onEndPrinting after. A job without a
 * test printer paints on the shared application printer; a preview paints into its own
 * screen-resolution printer when its widget asks for pages. View and preview hold plain pointers
 * to each other, so whichever goes first clears the other's.
 */
#include "ui/print.h"

#include "gdi/dc.h"
#include "gdi/testprinter.h"
#include "ui/menu.h"
#include "ui/screenfit.h"

#include <QAction>
#include <QCloseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QThread>
#include <QToolBar>
#include <QApplication>

namespace zt::ui {

namespace {

class QtPrintDialogs : public PrintDialogs {
public:
    // The chosen pages are copied into info only for an explicit page range; for another choice
    // fromPage and toPage keep what the view set. A cancelled dialog leaves info as it was.
    bool printDialog(QPrinter* printer, PrintInfo& info) override
    {
        QPrintDialog dlg(printer, QApplication::activeWindow());
        dlg.setMinMax(info.minPage, info.maxPage);
        if (dlg.exec() != QDialog::Accepted) return false;
        if (printer->printRange() == QPrinter::PageRange) {
            info.fromPage = printer->fromPage();
            info.toPage = printer->toPage();
        }
        return true;
    }
    bool printSetup(QPrinter* printer) override
    {
        QPageSetupDialog dlg(printer, QApplication::activeWindow());
        return dlg.exec() == QDialog::Accepted;
    }
};

PrintDialogs* g_dialogs = nullptr;
// Where the last preview was when it closed (its client rectangle); invalid before the first.
QRect g_lastPreviewRect;
// A preview reads this once, while it is built, so a later change does not reach an existing
// preview. Not owned here.
gdi::TestPrinter* g_previewTestPrinter = nullptr;

// Also false while no application object exists, since qApp is then null.
bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// The client area of the window a preview opens over (a main window's central widget).
QRect clientAreaOf(QWidget* owner)
{
    if (!owner)
        return {};
    QWidget* area = owner;
    if (auto* main = qobject_cast<QMainWindow*>(owner); main && main->centralWidget())
        area = main->centralWidget();
    // A hidden or empty window gives no usable place. The invalid rectangle returned makes start()
    // leave the geometry alone.
    if (!area->isVisible() || area->width() <= 0 || area->height() <= 0)
        return {};
    return QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
}

} // namespace

PrintDialogs* printDialogs()
{
    static QtPrintDialogs qt;
    return g_dialogs ? g_dialogs : &qt;
}

// The object is kept by address and not owned, so it must outlive its use here. Null brings the Qt
// dialogs back.
void setPrintDialogs(PrintDialogs* dialogs) { g_dialogs = dialogs; }

QPrinter* appPrinter()
{
    // Created on first use and never deleted. Print setup and print jobs share it, so settings
    // changed in setup are the ones a later job prints with.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return printer;
}

void setPreviewTestPrinter(gdi::TestPrinter* printer) { g_previewTestPrinter = printer; }
gdi::TestPrinter* previewTestPrinter() { return g_previewTestPrinter; }

bool onFilePrintSetup() { return printDialogs()->printSetup(appPrinter()); }

Printable::~Printable()
{
    // sourceGone() drops the preview's pointer to this view before it closes the window, so
    // closing calls nothing on a view being destroyed.
    if (preview_) preview_->sourceGone();
}

bool Printable::onPreparePrinting(PrintInfo& info) { return doPreparePrinting(info); }

bool Printable::onBeginPrinting(gdi::Dc&, PrintInfo&) { return true; }

// With the open end 0xFFFF, page 1 passes and page 2 clears continuePrinting, which ends the page
// loop before page 2 is drawn. A view that counts its pages as it goes has to override this.
void Printable::onPrepareDC(gdi::Dc&, PrintInfo& info)
{
    // A job that does not know its length prints one page.
    if (info.maxPage == 0xFFFF && info.curPage != 1) info.continuePrinting = false;
}

void Printable::onEndPrinting(gdi::Dc&, PrintInfo&) {}

bool Printable::doPreparePrinting(PrintInfo& info)
{
    // Direct jobs and previews go ahead without asking. For a test-printer job printer_ is null,
    // so the dialog below then works on the application printer.
    if (info.direct || info.preview) return true;
    return printDialogs()->printDialog(printer_ ? printer_ : appPrinter(), info);
}

PrintJob::PrintJob() = default;
// Only the address is kept: the test printer must outlive the job.
PrintJob::PrintJob(gdi::TestPrinter& target) : test_(&target) {}
PrintJob::~PrintJob() = default;

PrintResult PrintJob::run(Printable& view, CommandId command)
{
    Q_ASSERT_X(onGuiThread(), "PrintJob", "print jobs run on the GUI thread");
    // Q_ASSERT_X disappears from release builds, so the thread is checked here as well.
    if (!onGuiThread()) return PrintResult::Failed;
    // Range and collected pages start afresh, so one PrintJob can be run more than once.
    info_ = PrintInfo{};
    info_.direct = command == cmd::FilePrintDirect;
    pages_.clear();
    QPrinter* printer = test_ ? nullptr : appPrinter();
    view.printer_ = printer;
    if (!view.onPreparePrinting(info_)) return PrintResult::Cancelled;

    gdi::Dc dc;
    QPainter painter;
    if (test_) {
        test_->page().fill(Qt::white);
        if (!dc.AttachTestPrinter(*test_)) return PrintResult::Failed;
    } else {
        if (!painter.begin(printer)) return PrintResult::Failed;
        if (!dc.AttachPrinter(painter, printer->colorMode() == QPrinter::Color)) return PrintResult::Failed;
    }
    const QRect page(0, 0, dc.GetDeviceCaps(gdi::HORZRES), dc.GetDeviceCaps(gdi::VERTRES));

    if (!view.onBeginPrinting(dc, info_)) {
        // A view that refuses still gets onEndPrinting, so it can release whatever onBeginPrinting
        // had already set up.
        view.onEndPrinting(dc, info_);
        dc.DeleteDC();
        if (painter.isActive()) painter.end();
        return PrintResult::Refused;
    }
    // The requested range is cut to the range the view offers: with pages 1 to 5 available and 2
    // to 9 requested, pages 2 to 5 are printed.
    const int first = std::max(info_.minPage, info_.fromPage);
    const int last = std::min(info_.maxPage, info_.toPage);
    for (int p = first; p <= last; ++p) {
        info_.curPage = p;
        info_.drawRect = page;
        view.onPrepareDC(dc, info_);
        if (!info_.continuePrinting) break;
        // The page is ejected only after onPrepareDC has agreed to go on; ejecting earlier would
        // leave a blank sheet whenever the view stops the job.
        if (p != first && printer) printer->newPage();
        view.onPrint(dc, info_);
        if (test_) {
            // The test printer has a single page image that is reused, so each finished page is
            // copied before it is whitened for the next.
            pages_.push_back(test_->page().copy());
            test_->page().fill(Qt::white);
        }
    }
    view.onEndPrinting(dc, info_);
    // The Dc draws through the painter, so it is released before the painter ends.
    dc.DeleteDC();
    if (painter.isActive()) painter.end();
    return PrintResult::Printed;
}

// ---- preview ----

PreviewWindow::PreviewWindow(Printable& view, Document* doc, std::unique_ptr<PreviewView> previewView,
                             std::vector<Button> extraButtons, QWidget* parent)
    : QMainWindow(parent), view_(&view), doc_(doc),
      previewView_(previewView ? std::move(previewView) : std::make_unique<PreviewView>()),
      printer_(std::make_unique<QPrinter>(QPrinter::ScreenResolution)), test_(g_previewTestPrinter)
{
    // Closing only hides the window. Its owner destroys it, and code running inside close() can
    // still use its members.
    setAttribute(Qt::WA_DeleteOnClose, false);
    view_->preview_ = this;
    previewView_->printView_ = view_;
    previewView_->window_ = this;
    toolBar_ = addToolBar(QStringLiteral("Preview"));
    toolBar_->setObjectName(QStringLiteral("ZtBar%1").arg(kToolBarId));
    std::vector<Button> buttons = {{kPrint, "Print..."}, {kZoomIn, "Zoom In"}, {kZoomOut, "Zoom Out"}};
    for (Button& b : extraButtons) buttons.push_back(std::move(b));
    buttons.push_back({kClose, "Close"});
    for (const Button& b : buttons) {
        QAction* a = toolBar_->addAction(QString::fromLatin1(b.text));
        setActionCommand(a, b.id);
        // The lambda outlives the local button list, so it captures a copy of the id and not the
        // loop's reference.
        const CommandId id = b.id;
        connect(a, &QAction::triggered, this, [this, id] { execute(id); });
    }
    // widget_ is created further down; the handlers read it only when a command runs, so this
    // order works.
    on(kZoomIn, [this] { widget_->zoomIn(); });
    on(kZoomOut, [this] { widget_->zoomOut(); });
    on(kClose, [this] { close(); });
    on(kPrint, [this] {
        // Closing comes first, so the view hears onEndPrintPreview before the real job prepares it
        // and points it at the application printer.
        Printable* v = view_;
        close();
        if (!v) return;
        PrintJob job;
        job.run(*v, cmd::FilePrint);
    });
    widget_ = new QPrintPreviewWidget(printer_.get(), this);
    setCentralWidget(widget_);
    connect(widget_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { paintRequested(p); });
}

PreviewWindow::~PreviewWindow()
{
    finish();
    // A newer preview may have taken over the view's pointer; only our own entry is cleared.
    if (view_ && view_->preview_ == this) view_->preview_ = nullptr;
}

void PreviewWindow::sourceGone()
{
    // Both pointers are cleared before close(), because closeEvent() runs finish(), which would
    // otherwise call the view. The direct finish() afterwards returns at once if closing has
    // already done the work.
    view_ = nullptr;
    previewView_->printView_ = nullptr;
    prepared_ = false; // nobody left to tell that the preview ended
    close();
    finish();
}

bool PreviewWindow::start()
{
    // A finished preview cannot be started again: finished_ is never reset.
    if (!onGuiThread() || !view_ || finished_) return false;
    info_ = PrintInfo{};
    info_.preview = true;
    view_->printer_ = printer_.get();
    if (!view_->onPreparePrinting(info_)) return false;
    prepared_ = true;
    // The preview's view joins the document only once, even if start() is called again.
    if (doc_ && !listed_) {
        doc_->addView(previewView_.get());
        listed_ = true;
    }
    // This runs paintRequested() before it returns, so pages_ below already holds the result. Zero
    // pages means the printer could not be painted on, the view refused, or it had nothing to
    // draw.
    widget_->updatePreview();
    if (pages_ == 0) {
        finish();
        return false;
    }
    // A page is read at the size the operator last gave the preview, or over the whole client
    // area of the window it previews from; never at the small size the toolkit would pick.
    const QRect at = g_lastPreviewRect.isValid() ? g_lastPreviewRect : clientAreaOf(parentWidget());
    if (at.isValid()) {
        setGeometry(at);
        fitOnScreen(this);
    }
    show();
    // The window manager's frame exists only after show(), and fitting counts its margins, so the
    // earlier fit may not be enough.
    fitOnScreen(this);
    updateCmdUI();
    return true;
}

void PreviewWindow::paintRequested(QPrinter* printer)
{
    pages_ = 0;
    pageImages_.clear();
    if (!view_ || finished_) return;
    Printable& view = *view_;
    QPainter painter;
    if (!painter.begin(printer)) return;
    gdi::Dc dc;
    const bool attached = test_ ? (test_->page().fill(Qt::white), dc.AttachTestPrinter(*test_))
                                : dc.AttachPrinter(painter, printer->colorMode() == QPrinter::Color);
    if (!attached) return;
    // Each rendering works on a copy, so a cleared continuePrinting or a changed page number does
    // not carry over into the next refresh.
    PrintInfo info = info_;
    const QRect page(0, 0, dc.GetDeviceCaps(gdi::HORZRES), dc.GetDeviceCaps(gdi::VERTRES));
    if (view.onBeginPrinting(dc, info)) {
        const int first = std::max(info.minPage, info.fromPage);
        const int last = std::min(info.maxPage, info.toPage);
        for (int p = first; p <= last; ++p) {
            info.curPage = p;
            info.drawRect = page;
            view.onPrepareDC(dc, info);
            if (!info.continuePrinting) break;
            if (p != first) printer->newPage();
            view.onPrint(dc, info);
            if (test_) {
                // The test page is what the preview shows of this page.
                pageImages_.push_back(test_->page().copy());
                painter.drawImage(painter.viewport(), pageImages_.back());
                test_->page().fill(Qt::white);
            }
            ++pages_;
        }
    }
    view.onEndPrinting(dc, info);
    dc.DeleteDC();
    painter.end();
}

int PreviewWindow::pageCount() const { return pages_; }

void PreviewWindow::refresh()
{
    if (view_ && !finished_) widget_->updatePreview();
}

QAction* PreviewWindow::action(CommandId id) const
{
    for (QAction* a : toolBar_->actions())
        if (actionCommand(a) == id) return a;
    return nullptr;
}

void PreviewWindow::updateCmdUI()
{
    for (QAction* a : toolBar_->actions()) {
        const CommandId id = actionCommand(a);
        // Toolbar actions without a command id are left as they are.
        if (id.value != 0) applyCommandState(a, queryState(id));
    }
}

std::vector<CommandTarget*> PreviewWindow::commandRoute() const
{
    // The preview's view is asked first, so it can answer a command before the window does.
    return {previewView_.get(), const_cast<PreviewWindow*>(this)};
}

void PreviewWindow::closeEvent(QCloseEvent* e)
{
    // A preview that never appeared must not overwrite the remembered place. For a maximised
    // window the normal size is kept, so the next preview does not open at full-screen size.
    if (isVisible())
        g_lastPreviewRect = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    finish();
    QMainWindow::closeEvent(e);
}

void PreviewWindow::finish()
{
    if (finished_) return;
    // Set before anything else, because the calls below can lead back here through closing or
    // destruction.
    finished_ = true;
    if (listed_) {
        listed_ = false;
        // Cleared before detaching, so no pointer to a document that may vanish is left behind.
        doc_ = nullptr;
        // The document may go with this, its last view (and may be gone already: then the view
        // has no document left to leave).
        previewView_->detachFromDocument();
    }
    // Only a view that agreed to prepare is told of the end, which includes a start() that
    // produced no pages.
    if (prepared_ && view_) view_->onEndPrintPreview();
}

} // namespace zt::ui
