// Journey 9: print. The print preview of a display, its "Colors..." button giving channel 1 another
// print colour that the page then shows; the preview of a spectrum view; and both printed to PDF
// files, which are read back: one page each, a header, the plot and a table whose columns keep
// apart, and under a display's plot a time axis in one unit whose labels keep apart, checked on the
// rendered page and by the positions Qt's PDF reader gives the texts.
#include "journey_fixture.h"
#include "../../../views/tests/page_ink.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfSelection>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gdi/testprinter.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTDialogNew.h"
#include "ui/print.h"
#include "views/ZTAxView.h"
#include "views/ZTDisplay.h"
#include "views/ZTPreviewView.h"
#include "views/ZTView.h"
#include "views/ZTViewServices.h"

namespace {

namespace fs = std::filesystem;
using journeys::Journey;
using journeys::PumpUntil;

using pageink::CountOf;

// Rows of the page holding anything but white.
std::vector<bool> InkRows(const QImage& page)
{
    const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
    std::vector<bool> rows(static_cast<size_t>(rgb.height()), false);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width() && !rows[static_cast<size_t>(y)]; ++x)
            rows[static_cast<size_t>(y)] = qGray(rgb.pixel(x, y)) < 200;
    return rows;
}

// The operator's choice in the print dialog: "Print to File (PDF)" with this file name.
class PrintToPdf : public zt::ui::PrintDialogs {
public:
    PrintToPdf() { zt::ui::setPrintDialogs(this); }
    ~PrintToPdf() override { zt::ui::setPrintDialogs(nullptr); }
    bool printDialog(QPrinter* printer, zt::ui::PrintInfo&) override
    {
        ++asked;
        if (file.empty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setColorMode(QPrinter::Color);
        printer->setOutputFileName(QString::fromStdString(file.string()));
        return true;
    }
    bool printSetup(QPrinter*) override { return false; }
    fs::path file;
    int asked = 0;
};

class Print : public Journey {
protected:
    void SetUp() override
    {
        zt::ui::setPreviewTestPrinter(&printer_);
        Journey::SetUp();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
                p->close();
        zt::ui::setPreviewTestPrinter(nullptr);
        Journey::TearDown();
    }

    // The open print preview window, once it is up.
    static zt::ui::PreviewWindow* OpenPreview()
    {
        zt::ui::PreviewWindow* preview = journeys::WaitForPreview();
        if (preview)
            preview->updateCmdUI();
        return preview;
    }

    // A button of the preview's tool bar, clicked with the mouse.
    static void ClickPreviewButton(zt::ui::PreviewWindow* preview, zt::ui::CommandId id)
    {
        QAction* action = preview->action(id);
        ASSERT_NE(action, nullptr);
        preview->updateCmdUI();
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString() << " is greyed";
        QWidget* button = preview->toolBar()->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        journeys::ProcessEvents();
    }

    // A page as the printed pages lay out: a header above the plot, and below the plot a table.
    // The rows of ink fall into at least three bands with white between them.
    static void ExpectHeaderPlotTable(const QImage& page)
    {
        const std::vector<bool> rows = InkRows(page);
        int bands = 0;
        int firstInk = -1;
        for (size_t y = 0; y < rows.size(); ++y) {
            if (rows[y] && (y == 0 || !rows[y - 1]))
                ++bands;
            if (rows[y] && firstInk < 0)
                firstInk = static_cast<int>(y);
        }
        EXPECT_GE(bands, 3) << "header, plot and table";
        EXPECT_GE(firstInk, 0);
        EXPECT_LT(firstInk, page.height() / 8) << "the header starts the page";
    }

    // The time axis under a display's plot as Qt's reader finds it: of the page's texts
    // "<number> <prefix>s", those on the line that holds most of them, all in one unit, left to
    // right with white between each two.
    static void ExpectTimeAxisApart(QPdfDocument& pdf, const QString& text)
    {
        static const QRegularExpression label(QStringLiteral(u"-?\\d+(?:\\.\\d+)? ?([pnm\u00B5\u03BC]?)s(?![A-Za-z/])"));
        struct Label {
            QString text;
            QString unit;
            QRectF box;
        };
        std::vector<Label> all;
        for (auto it = label.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QRectF box = pdf.getSelectionAtIndex(0, m.capturedStart(), m.capturedLength()).boundingRectangle();
            if (!box.isEmpty())
                all.push_back({m.captured(0), m.captured(1), box});
        }
        std::vector<Label> axis;
        for (const Label& candidate : all) {
            std::vector<Label> line;
            for (const Label& l : all)
                if (std::abs(l.box.center().y() - candidate.box.center().y()) < candidate.box.height() / 2)
                    line.push_back(l);
            if (line.size() > axis.size())
                axis = line;
        }
        ASSERT_GE(axis.size(), 2u) << "no time axis on the page: " << text.toStdString();
        std::sort(axis.begin(), axis.end(), [](const Label& a, const Label& b) { return a.box.left() < b.box.left(); });
        for (size_t i = 1; i < axis.size(); ++i) {
            SCOPED_TRACE((axis[i - 1].text + " | " + axis[i].text).toStdString());
            EXPECT_EQ(axis[i].unit, axis[0].unit) << "one unit on the axis";
            EXPECT_GT(axis[i].box.left(), axis[i - 1].box.right()) << "the labels overlap";
        }
    }

    // The PDF read back: `pages` pages, and on its only page the header texts of the table each
    // where Qt's reader finds them, none overlapping its neighbour on the same line; a display's
    // page has its time axis in one unit and without overlapping labels. The page rendered shows
    // ink.
    static void ExpectPdf(const fs::path& file, const std::vector<std::string>& headings, const std::string& title,
                          bool timeAxis = false)
    {
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(QString::fromStdString(file.string())), QPdfDocument::Error::None) << file;
        ASSERT_EQ(pdf.pageCount(), 1) << "one page for the view";
        const QSizeF points = pdf.pagePointSize(0);
        const QImage drawn = pdf.render(0, (points * 100.0 / 72.0).toSize());
        ASSERT_FALSE(drawn.isNull());
        // On paper: the rendering's transparent ground made white.
        QImage page(drawn.size(), QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            QPainter paper(&page);
            paper.drawImage(0, 0, drawn);
        }
        ExpectHeaderPlotTable(page);

        const QString text = pdf.getAllText(0).text();
        if (timeAxis)
            ExpectTimeAxisApart(pdf, text);
        if (!title.empty()) {
            EXPECT_TRUE(text.contains(QString::fromStdString(title))) << "the header reads " << title;
        }
        std::vector<QRectF> boxes;
        for (const std::string& h : headings) {
            const int at = text.indexOf(QString::fromStdString(h));
            ASSERT_GE(at, 0) << "\"" << h << "\" is not on the page";
            const QRectF box = pdf.getSelectionAtIndex(0, at, static_cast<int>(h.size())).boundingRectangle();
            ASSERT_FALSE(box.isEmpty()) << h;
            boxes.push_back(box);
        }
        for (size_t i = 1; i < boxes.size(); ++i) {
            SCOPED_TRACE(headings[i - 1] + " | " + headings[i]);
            // On one line, left to right, with white between them.
            EXPECT_LT(std::abs(boxes[i].center().y() - boxes[i - 1].center().y()), boxes[i].height() / 2);
            EXPECT_GT(boxes[i].left(), boxes[i - 1].right());
        }
    }

    zt::gdi::TestPrinter printer_{100, true};
};

TEST_F(Print, PreviewsTheirColoursAndOnePdfPagePerView)
{
    ZTSystem* system = FirstSystem();
    ZTDisplay* display = ActiveDisplay();
    ASSERT_TRUE(system && display);
    ZTChannel* ch1 = Channel(1);
    const zt::gdi::COLORREF before = ch1->GetPrintColor();
    const zt::gdi::COLORREF chosen = zt::gdi::RGB(0, 128, 255);
    ASSERT_NE(before, chosen);

    // Printing waits for the board: the capture is stopped first, as the greyed items tell.
    EXPECT_FALSE(MenuEnabled(zt::ui::cmd::FilePrintPreview));
    ToolBar(ztcmd::StopCapture);
    ASSERT_TRUE(PumpUntil([&] { return MenuEnabled(zt::ui::cmd::FilePrintPreview); }));

    // The display's preview: one page; Colors... with channel 1's row double-clicked.
    Menu(zt::ui::cmd::FilePrintPreview);
    zt::ui::PreviewWindow* preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->pageImages().size(), 1u);
    ExpectHeaderPlotTable(preview->pageImages()[0]);
    EXPECT_EQ(CountOf(preview->pageImages()[0], journeys::RgbOf(chosen)), 0);
    ui_.answerColor(chosen);
    modals_.Expect<ZTPrintTraceDlg>([&](ZTPrintTraceDlg& d) {
        ZTTraceListCtrl* list = d.GetList();
        ASSERT_NE(list, nullptr);
        int row = -1;
        for (int r = 0; r < list->itemCount(); ++r)
            if (list->GetRowChannel(r) == ch1)
                row = r;
        ASSERT_GE(row, 0) << "channel 1 is not listed";
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(row).center());
        Click(&d, zt::ui::kIdCancel); // "Continue"
    });
    ClickPreviewButton(preview, ztviewcmd::PrintColors);
    EXPECT_TRUE(modals_.AllAnswered());
    EXPECT_EQ(ch1->GetPrintColor(), chosen);
    ASSERT_EQ(preview->pageImages().size(), 1u);
    EXPECT_GT(CountOf(preview->pageImages()[0], journeys::RgbOf(chosen)), 50) << "the page shows the new colour";
    const QPointer<zt::ui::PreviewWindow> closing(preview);
    ClickPreviewButton(preview, zt::ui::PreviewWindow::kClose);
    ASSERT_TRUE(PumpUntil([&] { return !closing || !closing->isVisible(); })) << "Close left the preview open";

    // Printed to a PDF file.
    PrintToPdf dialogs;
    // The PDFs stay beside the grabs in the build folder for a person to look at.
    dialogs.file = GrabFolder() / "print-display.pdf";
    fs::create_directories(GrabFolder());
    fs::remove(dialogs.file);
    Menu(zt::ui::cmd::FilePrint);
    EXPECT_EQ(dialogs.asked, 1);
    ExpectPdf(dialogs.file,
              {"Name", "Sample Rate", "Input Range", "DC Offset", "Vert. Scale", "Coupling", "Impedance", "Source",
               "Trig. Date", "Trig. Time"},
              QString::fromStdString(ZTGetViewServices().GetVersionText()).trimmed().toStdString(), true);

    // A spectrum view of channel 2 through Tools > FFT, then its preview and its PDF.
    modals_.Expect<ZTDialogNew>([](ZTDialogNew& d) { QTest::mouseClick(d.item(zt::ui::kIdOk), Qt::LeftButton); });
    Menu(ztframe::Fft);
    ASSERT_TRUE(modals_.AllAnswered());
    ZTAxView* spectrum = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (zt::ui::View* v : system->views())
            if (auto* ax = dynamic_cast<ZTAxView*>(v); ax && !ax->GetTraces().empty() && ax->GetFeedCount() > 0)
                spectrum = ax;
        return spectrum != nullptr && Frame().activeView() == spectrum;
    }));
    Menu(zt::ui::cmd::FilePrintPreview);
    preview = OpenPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->pageImages().size(), 1u);
    ExpectHeaderPlotTable(preview->pageImages()[0]);
    const std::filesystem::path grab = Grab("print-preview");
    EXPECT_FALSE(grab.empty());
    ClickPreviewButton(preview, zt::ui::PreviewWindow::kClose);

    dialogs.file = GrabFolder() / "print-spectrum.pdf";
    fs::remove(dialogs.file);
    Menu(zt::ui::cmd::FilePrint);
    EXPECT_EQ(dialogs.asked, 2);
    // The spectrum page's header is its logo and rule only.
    ExpectPdf(dialogs.file, {"Channel", "Window", "# Points", "Min", "Max", "Center Frequency", "Span"}, {});
    Grab("print");
}

} // namespace
