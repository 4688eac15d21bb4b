#pragma once
// Printing and print preview of views.
//
// A PrintJob runs a view's hooks in the framework's order: onPreparePrinting (sets the page range;
// the print dialog is asked unless the command is Print Direct), onBeginPrinting (may refuse),
// then per page onPrepareDC and onPrint with the page and its drawing rectangle, and
// onEndPrinting after every begin, also a refused one. Pages never go past the maximum page. The
// device context is the drawing layer's, on a QPrinter or a TestPrinter.
//
// Dialogs run on the GUI thread only; a job is started there and draws there (the views take
// their data under their own locks, in bounded waits, and may refuse in onBeginPrinting).

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "uicore/command.h"
#include "uicore/document.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif

#include <QImage>
#include <QMainWindow>
#include <QRect>

class QPrinter;
class QPrintPreviewWidget;
class QToolBar;

namespace zt::gdi {
class Dc;
class TestPrinter;
}

namespace zt::ui {

class PreviewWindow;

struct PrintInfo {
    int minPage = 1;
    int maxPage = 0xFFFF;   // 0xFFFF: unknown; the view stops in onPrepareDC
    int fromPage = 1;
    int toPage = 0xFFFF;
    int curPage = 1;
    bool direct = false;    // Print Direct: no print dialog
    bool preview = false;
    bool continuePrinting = true;
    QRect drawRect;         // the page's printable area in device units
    void* userData = nullptr;
};

// The print dialogs, asked through this interface so that tests can answer them.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // The print dialog: may narrow the page range; false when cancelled.
    virtual bool printDialog(QPrinter* printer, PrintInfo& info) = 0;
    // Print Setup: changes the kept printer's settings; false when cancelled.
    virtual bool printSetup(QPrinter* printer) = 0;
};
// The installed dialogs (the Qt ones unless a test installs its own). Not owned.
PrintDialogs* printDialogs();
void setPrintDialogs(PrintDialogs* dialogs);

// What a view supplies to be printed. Views derive from it beside their view class.
class Printable {
public:
    // An open preview of this view closes with it.
    virtual ~Printable();
    // Sets the page range; the default asks the print dialog through doPreparePrinting.
    virtual bool onPreparePrinting(PrintInfo& info);
    virtual bool onBeginPrinting(gdi::Dc& dc, PrintInfo& info);
    // Per page; the default ends a job of unknown length after page 1.
    virtual void onPrepareDC(gdi::Dc& dc, PrintInfo& info);
    virtual void onPrint(gdi::Dc& dc, PrintInfo& info) = 0;
    virtual void onEndPrinting(gdi::Dc& dc, PrintInfo& info);
    // The preview window closed.
    virtual void onEndPrintPreview() {}

    // The print dialog unless the job is direct or a preview; false when the user cancelled.
    bool doPreparePrinting(PrintInfo& info);

private:
    friend class PrintJob;
    friend class PreviewWindow;
    QPrinter* printer_ = nullptr;
    PreviewWindow* preview_ = nullptr;
};

// The printer the program keeps between jobs (Print Setup changes it).
QPrinter* appPrinter();
// Previews opened while a test printer is set draw their pages on it (with its resolution and
// colour capabilities), keep each page as an image and show those images. Not owned; null (the
// default) previews on a screen-resolution printer.
void setPreviewTestPrinter(gdi::TestPrinter* printer);
gdi::TestPrinter* previewTestPrinter();
// Print Setup (57606): the setup dialog on the kept printer.
bool onFilePrintSetup();

enum class PrintResult { Printed, Cancelled, Refused, Failed };

class PrintJob {
public:
    // On the kept printer.
    PrintJob();
    // On a test printer: each page is kept as an image.
    explicit PrintJob(gdi::TestPrinter& target);
    ~PrintJob();

    // File Print (57607) or Print Direct (57608).
    PrintResult run(Printable& view, CommandId command = cmd::FilePrint);
    const std::vector<QImage>& pages() const { return pages_; }
    const PrintInfo& info() const { return info_; }

private:
    gdi::TestPrinter* test_ = nullptr;
    PrintInfo info_;
    std::vector<QImage> pages_;
};

// The view a preview puts in the document's list while it is open. It counts for no frame number.
class PreviewView : public View {
public:
    bool isPrintPreview() const override { return true; }
    bool isViewVisible() const override { return false; }
    // The view being previewed (null once it is gone) and the window showing it.
    Printable* printView() const { return printView_; }
    PreviewWindow* window() const { return window_; }

private:
    friend class PreviewWindow;
    Printable* printView_ = nullptr;
    PreviewWindow* window_ = nullptr;
};

// Print preview: a window around Qt's preview widget with tool bar 5008 (Print, Zoom In, Zoom Out,
// the program's own commands, Close). Its commands go to the preview view first (which the
// program may subclass) and then to this window; a command's tool-bar button follows the update
// handlers in the idle pass. The preview view leaves the document when the window closes, and the
// window closes when the view it shows goes, so that a preview never keeps a document alive.
class PreviewWindow : public QMainWindow, public CommandRouter, public CommandTarget {
    Q_OBJECT
public:
    static constexpr std::uint32_t kToolBarId = 5008;
    static constexpr CommandId kPrint{0xE304};
    static constexpr CommandId kZoomIn{0xE305};
    static constexpr CommandId kZoomOut{0xE306};
    static constexpr CommandId kClose{0xE300};

    struct Button {
        CommandId id;
        std::string text;
    };

    // `view` prints the pages; `doc` lists the preview view while the window is open; `previewView`
    // (owned by the window; a plain PreviewView when null) takes the commands.
    PreviewWindow(Printable& view, Document* doc, std::unique_ptr<PreviewView> previewView = nullptr,
                  std::vector<Button> extraButtons = {}, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Prepares and shows the preview; false when it could not start (the caller reports 61705).
    bool start();
    PreviewView* previewView() const { return previewView_.get(); }
    QToolBar* toolBar() const { return toolBar_; }
    QAction* action(CommandId id) const;
    QPrintPreviewWidget* previewWidget() const { return widget_; }
    int pageCount() const;
    // The pages of the last rendering, when the preview draws on a test printer.
    const std::vector<QImage>& pageImages() const { return pageImages_; }
    // Renders the pages again now (after a setting that changes them).
    void refresh();
    // The idle pass: button states from the route.
    void updateCmdUI();

    std::vector<CommandTarget*> commandRoute() const override;
    // The printed view is going: the window closes without calling it again.
    void sourceGone();
    bool isFinished() const { return finished_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void paintRequested(QPrinter* printer);
    void finish();

    Printable* view_;
    Document* doc_;
    std::unique_ptr<PreviewView> previewView_;
    std::unique_ptr<QPrinter> printer_;
    QPrintPreviewWidget* widget_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    PrintInfo info_;
    bool prepared_ = false;
    bool listed_ = false;
    bool finished_ = false;
    int pages_ = 0;
    gdi::TestPrinter* test_ = nullptr;
    std::vector<QImage> pageImages_;
};

} // namespace zt::ui
