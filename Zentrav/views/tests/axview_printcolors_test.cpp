// The spectrum view's print preview: "Colors..." lists the traces by source channel, and a new
// print colour shows at once on the page, in the spectrum and in its table row.
#include "axview_fixture.h"

#include "gdi/testprinter.h"
#include "ui/print.h"
#include "uicore/recording_ui.h"
#include "views/ZTPreviewView.h"
#include "views/ZTView.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {
using namespace axtest;

// Counts exact matches only, so blended edge pixels are left out. `colour` holds red in its low
// byte and blue in its third: 0xFF8000 gives red 0x00, green 0x80, blue 0xFF, which is compared as
// 0x0080FF. Both sides are masked to 24 bits so that alpha plays no part.
int Count(const QImage& image, std::uint32_t colour)
{
    const QImage page = image.convertToFormat(QImage::Format_RGB32);
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF) & 0xFFFFFF;
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            n += (page.pixel(x, y) & 0xFFFFFF) == want;
    return n;
}

class AxPrintColors : public AxFixture {
protected:
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early with the preview still open, so it is closed
        // here, while the printer and the fixture still exist.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
                p->close();
        // The printer is a member of this fixture, so the global pointer to it must not outlive
        // the test.
        zt::ui::setPreviewTestPrinter(nullptr);
        AxFixture::TearDown();
    }
    zt::gdi::TestPrinter printer{100, true};
    zt::ui::RecordingUiServices ui;
};

TEST_F(AxPrintColors, PreviewListsSourceChannelsAndRendersTheNewColour)
{
    ZTAxView* view = NewView();
    ZTChannel* a = NewSineChannel(1, 16);
    ZTChannel* b = NewSineChannel(2, 8);
    a->SetPrintColor(0x00AA00);
    b->SetPrintColor(0xAA00AA);
    CAxTrace* ta = Add(view, a);
    CAxTrace* tb = Add(view, b);
    ASSERT_TRUE(Compute(view, ta));
    ASSERT_TRUE(Compute(view, tb));
    processAll();

    zt::ui::setPreviewTestPrinter(&printer);
    view->runCommand(zt::ui::cmd::FilePrintPreview);
    zt::ui::PreviewWindow* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished())
            preview = p;
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(dynamic_cast<ZTPreviewView*>(preview->previewView()), nullptr);
    preview->updateCmdUI();
    QAction* colors = preview->action(ztviewcmd::PrintColors);
    ASSERT_NE(colors, nullptr);
    EXPECT_TRUE(colors->isEnabled());
    ASSERT_EQ(preview->pageImages().size(), 1u);
    EXPECT_GT(Count(preview->pageImages()[0], 0xAA00AA), 500);

    // Unlike the two colours above, this one reads differently with red and blue swapped, so a
    // mix-up of the byte order would show in the counts.
    const std::uint32_t chosen = 0xFF8000; // RGB(0, 128, 255)
    ui.answerColor(chosen);
    std::vector<std::string> rows;
    bool ran = false;
    // The dialog is modal and `trigger()` below returns only after it closes, so the timer works
    // it from inside its event loop.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* d = dynamic_cast<ZTPrintTraceDlg*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped before the clicks, since a click may run events and a further timeout would
        // enter this handler again.
        poll->stop();
        poll->deleteLater();
        ran = true;
        ZTTraceListCtrl* list = d->GetList();
        for (int r = 0; r < list->itemCount(); ++r)
            rows.push_back(list->itemText(r, 0));
        // The row is found by its channel, so the click does not depend on the list order checked
        // later.
        for (int r = 0; r < list->itemCount(); ++r)
            if (list->GetRowChannel(r) == b)
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(r).center());
        QTest::mouseClick(qobject_cast<QAbstractButton*>(d->item(ZTPrintTraceDlg::kChange)), Qt::LeftButton);
        QTest::mouseClick(qobject_cast<QAbstractButton*>(d->item(zt::ui::kIdCancel)), Qt::LeftButton);
        // A dialog left open would keep `trigger()` from returning.
        if (d->isVisible())
            d->endDialog(zt::ui::kIdCancel);
    });
    poll->start();
    colors->trigger();
    ASSERT_TRUE(ran);
    EXPECT_EQ(rows, (std::vector<std::string>{a->GetName(), b->GetName()}));
    // The dialog was left through Cancel, yet the colour stays: the change applies at once.
    EXPECT_EQ(b->GetPrintColor(), chosen);
    EXPECT_EQ(a->GetPrintColor(), 0x00AA00u);

    ASSERT_EQ(preview->pageImages().size(), 1u);
    const QImage& page = preview->pageImages()[0];
    // No pixel of the old colour may remain, neither in the spectrum nor in the table.
    EXPECT_EQ(Count(page, 0xAA00AA), 0);
    EXPECT_GT(Count(page, chosen), 500) << "the spectrum and its table row in the new colour";
    EXPECT_GT(Count(page, 0x00AA00), 500);
}

} // namespace
