// The displays' tracking tip and hiding or showing a control in place, on offscreen widgets.
#include "views/ZTWindowHelpers.h"

#include "uicore/recording_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <memory>
#include <string>

using zt::ui::RecordedCall;
using zt::ui::TipWindow;

namespace {

void Pump()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// What a tip window shows for a text, as a picture.
QImage Picture(TipWindow& tip) { return tip.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(TrackingToolTip, ShowsTheOwnersTextAtTheTrackedPointWithoutParent)
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    std::string text = "Trig at: 1.500 ms";
    int asked = 0;
    auto tip = CreateTrackingToolTip(&owner, [&] {
        ++asked;
        return text;
    });
    ASSERT_TRUE(tip);
    TipWindow* w = tip->window();
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(tip->isActive());
    EXPECT_GE(asked, 1);

    tip->trackPosition(QPoint(120, 80));
    Pump();
    ASSERT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(120, 80));
    EXPECT_EQ(w->tipText(), text);

    // The picture is the text's: the same as a tip given that text directly, not as another's.
    TipWindow reference;
    reference.setTipText(text);
    EXPECT_EQ(Picture(*w), Picture(reference));

    // The text is asked again when the owner says it changed.
    text = "Trig at: 2.750 ms";
    tip->updateText();
    EXPECT_EQ(w->tipText(), text);
    EXPECT_NE(Picture(*w), Picture(reference));

    // No text, no tip.
    text.clear();
    tip->updateText();
    EXPECT_FALSE(w->isVisible());
}

TEST(TrackingToolTip, FailureTellsTheUserAndGivesNothing)
{
    zt::ui::RecordingUiServices ui;
    QWidget owner;
    zt::ui::TrackingToolTip::failNextCreations(1);
    EXPECT_EQ(CreateTrackingToolTip(&owner, [] { return std::string("x"); }), nullptr);
    const auto boxes = ui.callsOf(RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Couldn't create the tooltip control.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].buttons, zt::ui::BoxButtons::Ok);
    // The failure was for one creation only.
    EXPECT_NE(CreateTrackingToolTip(&owner, [] { return std::string("x"); }), nullptr);
}

TEST(TrackingToolTip, OwnerAndTipGoInEitherOrder)
{
    // The owner first: the tip hides, empties and never asks the gone owner again.
    {
        auto owner = std::make_unique<QWidget>();
        owner->show();
        int asked = 0;
        auto tip = CreateTrackingToolTip(owner.get(), [&] {
            ++asked;
            return std::string("Ch 01");
        });
        ASSERT_TRUE(tip);
        Pump();
        ASSERT_TRUE(tip->window()->isVisible());
        owner.reset();
        EXPECT_EQ(tip->owner(), nullptr);
        EXPECT_FALSE(tip->window()->isVisible());
        EXPECT_EQ(tip->window()->tipText(), "");
        const int before = asked;
        tip->activate(true);
        tip->updateText();
        Pump();
        EXPECT_FALSE(tip->window()->isVisible());
        EXPECT_EQ(tip->window()->tipText(), "");
        EXPECT_EQ(asked, before);
    }
    // The tip first: the owner lives on and goes later without touching it.
    {
        auto owner = std::make_unique<QWidget>();
        owner->show();
        auto tip = CreateTrackingToolTip(owner.get(), [] { return std::string("Ch 02"); });
        ASSERT_TRUE(tip);
        tip.reset();
        Pump();
        owner.reset();
    }
}

TEST(ControlVisibility, ResultIsThePreviousStateAndNothingElseMoves)
{
    QWidget window;
    window.resize(300, 200);
    auto* focus = new QLineEdit(&window);
    focus->setGeometry(10, 10, 100, 24);
    auto* control = new QLineEdit(&window);
    const QRect place(40, 60, 120, 30);
    control->setGeometry(place);
    window.show();
    window.activateWindow();
    focus->setFocus();
    Pump();

    struct Case {
        bool visibleBefore;
        bool show;
    };
    const Case cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const Case& c : cases) {
        control->setVisible(c.visibleBefore);
        Pump();
        const bool result = c.show ? ShowControl(control) : HideControl(control);
        Pump();
        EXPECT_EQ(result, c.visibleBefore) << c.visibleBefore << " " << c.show;
        EXPECT_EQ(control->isVisible(), c.show) << c.visibleBefore << " " << c.show;
        EXPECT_EQ(control->geometry(), place);
        EXPECT_FALSE(control->hasFocus());
        EXPECT_EQ(QApplication::focusWidget(), focus);
        EXPECT_FALSE(control->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    // A control inside a hidden window still counts as shown, as the platform reports it.
    window.hide();
    EXPECT_TRUE(HideControl(control));
    EXPECT_FALSE(ShowControl(control));
    EXPECT_TRUE(ShowControl(control));
    EXPECT_FALSE(HideControl(nullptr));
}

} // namespace
