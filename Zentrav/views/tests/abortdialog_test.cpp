// The abort dialog's window driven through its controls: the do-not-ask rules, the tips, what the
// window draws in each progress mode, and its answer reaching the capture control.
// The board's headers come before any Qt header: Qt's keyword macros break them.
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "model/ZTCard.h"
#include "model/ZTCommandLineInfo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QProgressBar>
#include <QTest>

#include <memory>
#include <string>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "ui/controls.h"
#include "ui/tooltip.h"
#include "uicore/message.h"
#include "views/ZTAbortDialogWindow.h"

namespace {

using W = ZTAbortDialogWindow;

// Each test gets a fresh simulated board, a card on it and the card's capture control; a test then
// opens its window through Open. The window works on a control that belongs to the card, and the
// card works on the board handle, so they have to go in that order.
class AbortWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        // The services have to be in place before the card is made. The abort test later reads the
        // remembered answer back from this same object.
        ZTSetCaptureServices(&services);
        ASSERT_EQ(DrevikSimConfigure("[simulator]\npace = fast\n"), DREVIK_OK);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        ASSERT_TRUE(card->IsUsable());
        control = card->GetControl();
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override
    {
        // The window goes first because it was built on a reference to the card's control. The
        // card follows while its handle is still open, and the services are withdrawn last, before
        // the member itself dies.
        window.reset();
        card.reset();
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the handle may still
        // be 0 here.
        if (handle)
            DrevikCloseSystem(handle);
        ZTSetCaptureServices(nullptr);
    }

    // A window for a new operation with this total and elapsed value, opened.
    W& Open(int32_t total, int32_t elapsed)
    {
        // The reset comes before the total is set, and its generation number ties the window to
        // this operation. The options are not set here, so a test that wants remembered answers
        // sets them before calling Open.
        const uint32_t generation = control->ResetAbortDialog();
        control->GetAbortDialog().SetTotalTime(total, elapsed);
        // The new window is built before the assignment deletes the previous one, so a reference
        // from an earlier Open dangles from here on.
        window = std::make_unique<W>(*control, generation);
        EXPECT_TRUE(window->Open());
        EXPECT_TRUE(window->isVisible());
        return *window;
    }

    bool Checked(zt::ui::ControlId id) const { return window->isItemChecked(id) != 0; }
    bool Enabled(zt::ui::ControlId id) const { return window->isItemEnabled(id); }
    void Click(zt::ui::ControlId id)
    {
        QWidget* w = window->item(id);
        ASSERT_NE(w, nullptr);
        // Clicks near the left edge, where a check box or radio button has its indicator. The
        // default spot is the centre, which in a wide control can lie beyond the text, where Qt
        // does not count the click.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }

    // The share of the bar's groove that its filled part covers, from a rendering of the bar.
    static double FilledShare(QProgressBar& bar)
    {
        // Measures the painted result and not value(), so a wrong range or a disabled bar shows up
        // too. One row at mid-height is enough: in an image 204 pixels wide the groove counts as
        // 200, and 84 filled pixels give 0.42.
        const QImage image = bar.grab().toImage();
        const QColor fill = bar.palette().color(QPalette::Active, QPalette::Highlight);
        const int y = image.height() / 2;
        int filled = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed, which lets slight shading pass: 20, 20 and
            // 19 make 59 and count as filled, 20 each make 60 and do not.
            if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                    std::abs(c.blue() - fill.blue()) < 60) {
                ++filled;
            }
        }
        // The groove is the bar less its frame of a pixel or two on each side.
        return double(filled) / double(std::max(image.width() - 4, 1));
    }

    ZTCaptureServices services;
    int16_t boardNumber = 0;
    uint32_t handle = 0;
    std::unique_ptr<ZTCard> card;
    // Borrowed from the card, so it is invalid once the card is reset.
    IDirectZentravControl* control = nullptr;
    std::unique_ptr<W> window;
};

// The clicks build on each other: each block starts from the state the block before it left, so
// their order matters.
TEST_F(AbortWindowTest, DoNotAskChoicesFollowTheClicks)
{
    W& w = Open(600, 10);
    EXPECT_EQ(w.windowTitle(), "Acquisition in progress");
    // "Always abort" opens ticked but disabled, and the default action is still 0 (wait). The tick
    // takes effect only once a do-not-ask box enables the radios.
    EXPECT_TRUE(Checked(W::kAlwaysAbortId));
    EXPECT_FALSE(Checked(W::kAlwaysWaitId));
    EXPECT_FALSE(Enabled(W::kAlwaysAbortId));
    EXPECT_FALSE(Enabled(W::kAlwaysWaitId));
    EXPECT_FALSE(Enabled(W::kDefaultActionId));
    EXPECT_FALSE(Checked(W::kAskAcquisitionId));
    EXPECT_FALSE(Checked(W::kAskModeId));
    EXPECT_TRUE(Enabled(W::kAskAcquisitionId));
    EXPECT_TRUE(Enabled(W::kAskModeId));
    EXPECT_EQ(w.GetDefaultAction(), 0);

    // Ticking this box locks the other one and turns the ticked radio into the action, hence 1
    // (abort) without a click on the radio.
    Click(W::kAskModeId);
    EXPECT_EQ(w.GetOptions(), ZTAbortDialog::kDoNotAskThisMode);
    EXPECT_FALSE(Enabled(W::kAskAcquisitionId));
    EXPECT_TRUE(Enabled(W::kAlwaysAbortId));
    EXPECT_TRUE(Enabled(W::kAlwaysWaitId));
    EXPECT_TRUE(Enabled(W::kDefaultActionId));
    EXPECT_EQ(w.GetDefaultAction(), 1);
    EXPECT_FALSE(Checked(W::kAlwaysWaitId));

    Click(W::kAlwaysWaitId);
    EXPECT_EQ(w.GetDefaultAction(), 0);
    EXPECT_TRUE(Checked(W::kAlwaysWaitId));
    EXPECT_FALSE(Checked(W::kAlwaysAbortId));
    Click(W::kAlwaysAbortId);
    EXPECT_EQ(w.GetDefaultAction(), 1);
    EXPECT_FALSE(Checked(W::kAlwaysWaitId));

    Click(W::kAskModeId); // unticked: back to wait, the radios off
    EXPECT_EQ(w.GetOptions(), 0u);
    EXPECT_EQ(w.GetDefaultAction(), 0);
    EXPECT_FALSE(Enabled(W::kAlwaysAbortId));
    EXPECT_FALSE(Enabled(W::kDefaultActionId));
    EXPECT_TRUE(Enabled(W::kAskAcquisitionId));

    Click(W::kAskAcquisitionId); // alone: wait, "Always abort" cleared
    EXPECT_EQ(w.GetOptions(), ZTAbortDialog::kDoNotAskThisAcquisition);
    EXPECT_EQ(w.GetDefaultAction(), 0);
    EXPECT_FALSE(Checked(W::kAlwaysAbortId));
    EXPECT_TRUE(Checked(W::kAlwaysWaitId));
    EXPECT_TRUE(Enabled(W::kAlwaysWaitId));
}

// The answers are stored before Open, so this also requires ResetAbortDialog to keep them for the
// next operation.
TEST_F(AbortWindowTest, RememberedAnswersSetTheOpeningChoices)
{
    control->GetAbortDialog().SetOptions(ZTAbortDialog::kDoNotAskThisMode);
    control->GetAbortDialog().SetAlwaysAbort(1);
    W& w = Open(600, 10);
    EXPECT_TRUE(Checked(W::kAskModeId));
    EXPECT_FALSE(Enabled(W::kAskAcquisitionId));
    EXPECT_TRUE(Enabled(W::kAlwaysAbortId));
    EXPECT_TRUE(Checked(W::kAlwaysAbortId));
    EXPECT_EQ(w.GetDefaultAction(), 1);
}

TEST_F(AbortWindowTest, TipsShowTheirStringsWrappedAt300Pixels)
{
    W& w = Open(600, 10);
    struct Case {
        zt::ui::ControlId id;
        const char* text;
    } cases[] = {
        {W::kAskAcquisitionId, "This dialog will not appear for current acquisition. Application will take the "
                               "default action instead."},
        {W::kAskModeId, "This dialog will not appear in the future. Application will take the default action "
                        "instead. This feature can be  enabled through Tools\\Preference menu."},
    };
    for (const Case& c : cases) {
        QWidget* control = w.item(c.id);
        // Sending the help event straight to the control brings up the tip without the hover
        // delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), control->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(control, &help);
        zt::ui::TipWindow* tip = w.GetToolTips()->window();
        EXPECT_EQ(w.GetToolTips()->shownFor(), control) << c.id.value;
        EXPECT_EQ(tip->tipText(), c.text);
        EXPECT_TRUE(tip->isVisible());
        EXPECT_LE(tip->width(), 300) << c.id.value;
        // A tip taller than one line of its font must have wrapped.
        EXPECT_GT(tip->height(), tip->fontMetrics().height()) << "the long text wraps";
        // Without this the last tip would still be up, and the check after the loop for no tip
        // would fail.
        w.GetToolTips()->hide();
    }
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), QPoint(4, 4));
    QApplication::sendEvent(w.item(W::kAlwaysAbortId), &help);
    EXPECT_EQ(w.GetToolTips()->shownFor(), nullptr) << "other controls have no tip";
}

TEST_F(AbortWindowTest, PercentModeDrawsCaptionTextsAndAClampedBar)
{
    // With kTotalPercent as the total, the second value is read as a percentage and not as a time.
    W& w = Open(ZTAbortDialog::kTotalPercent, 42);
    EXPECT_EQ(w.windowTitle(), "Decimation in progress");
    EXPECT_EQ(w.itemText(W::kMessageId), "Do you want to abort current decimation ?");
    EXPECT_EQ(w.itemText(W::kProgressTextId), "Percent completed: 42 %");
    QProgressBar& bar = *w.GetProgressBar();
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.maximum(), 100);
    const QImage shot = w.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_NEAR(FilledShare(bar), 0.42, 0.03);
    QFont bold = w.item(W::kMessageId)->font();
    EXPECT_EQ(bold.weight(), QFont::Bold);

    // Past the end in percent mode: the bar is full, not frozen where it was.
    w.SetElapsedTime(150);
    // QProgressBar ignores a value outside its range, so a plain setValue(150) would leave it at
    // 42; the window has to limit the value to 100.
    EXPECT_EQ(bar.value(), 100);
    EXPECT_NEAR(FilledShare(bar), 1.0, 0.03);
}

TEST_F(AbortWindowTest, KnownAndUnknownTotalsSetRangeTextAndBarState)
{
    // Times are in tenths of a second: 37250 is 3725 s, that is 3600 + 120 + 5, or 1 h 2 min 5
    // sec.
    W& w = Open(37250, 0);
    EXPECT_EQ(w.itemText(W::kProgressTextId), "Time remaining: 1 h 2 min 5 sec.");
    EXPECT_EQ(w.GetProgressBar()->maximum(), 37250);
    EXPECT_TRUE(w.GetProgressBar()->isEnabled());

    w.SetTotalTime(0, 0); // never the busy indicator that a range of 0..0 draws
    EXPECT_EQ(w.GetProgressBar()->maximum(), 1);

    // With an unknown total the elapsed 17 has no scale to be shown on, so the bar stays at 0.
    w.SetTotalTime(ZTAbortDialog::kTotalUnknown, 17);
    EXPECT_EQ(w.itemText(W::kProgressTextId), "Time remaining: Undefined");
    QProgressBar& bar = *w.GetProgressBar();
    EXPECT_FALSE(bar.isEnabled());
    EXPECT_EQ(bar.value(), 0);
    EXPECT_NEAR(FilledShare(bar), 0.0, 0.01) << "a bar at -1 is drawn empty and disabled";
}

TEST_F(AbortWindowTest, PostedProgressRedrawsAndAbortReachesTheControl)
{
    W& w = Open(ZTAbortDialog::kTotalPercent, 0);
    ASSERT_EQ(control->GetAbortDialogState(), ZTAbortDialog::kStateShowing);
    {
        // The capture side: the model changes under the request lock and posts.
        control->SetAbortDialogUp(true);
        // Progress arrives here in hundredths of a percent: 4000 becomes 40 %.
        control->UpdateAbortProgress(4000);
    }
    // The update is only posted, so the text and the bar change when the message loop runs and not
    // before.
    zt::ui::MessageLoop::instance().processPending();
    EXPECT_EQ(w.itemText(W::kProgressTextId), "Percent completed: 40 %");
    EXPECT_EQ(w.GetProgressBar()->value(), 40);

    // Set so that the check below can show that aborting also ends continuous capture.
    control->SetContinuous(true);
    Click(W::kAskModeId);
    // OK is the abort answer. As the mode box is ticked, the choice must also reach the services,
    // which then report both no dialog and always abort.
    QTest::mouseClick(w.item(zt::ui::ControlId{zt::ui::kIdOk}), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
    EXPECT_FALSE(control->IsContinuous());
    EXPECT_FALSE(control->IsAbortDialogUp());
    EXPECT_EQ(control->GetAbortDialogState(), ZTAbortDialog::kStateCloseAtOnce);
    EXPECT_EQ(control->GetAbortDialogOptions(), ZTAbortDialog::kDoNotAskThisMode);
    EXPECT_EQ(control->GetAbortDialog().GetPresenter(), nullptr);
    EXPECT_TRUE(services.GetNoDialog());
    EXPECT_TRUE(services.GetAlwaysAbort());
}

TEST_F(AbortWindowTest, EscapeAndTheTitleBarAnswerContinue)
{
    // Pass 0 presses Escape and pass 1 closes the window; both must end as Cancel and raise no
    // abort request. The second pass reuses the control, so it also shows that a new operation can
    // open a window after an answered one.
    for (int how = 0; how < 2; ++how) {
        W& w = Open(ZTAbortDialog::kTotalPercent, 0);
        control->SetAbortDialogUp(true);
        if (how == 0)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.close();
        EXPECT_FALSE(w.isVisible()) << how;
        EXPECT_EQ(w.result(), zt::ui::kIdCancel) << how;
        EXPECT_FALSE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort) << how;
        EXPECT_FALSE(control->IsAbortDialogUp()) << how;
        EXPECT_EQ(w.GetState(), ZTAbortDialog::kStateCloseAtOnce) << how;
    }
}

} // namespace
