// The property tab control and the pages of a property bar, driven through Qt's test events: the
// apply message, owner-drawn tab captions in the application's font, and how a page applies typed
// values (Enter, leaving an edit, never Esc) and asks for help.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "fixed_pages.h"
#include "gdi/text.h"
#include "gdi/types.h"
#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "panels/ZTSmartControls.h"
#include "panels/ZTSystemPages.h"
#include "panels/ZTTriggerSourcePrprtDlg.h"
#include "uicore/recording_ui.h"
#include "views/ZTViewServices.h"

namespace {

void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        ProcessAll();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The application font: the label face at 15 pixels, or no font at all.
class FontServices : public IZTViewServices {
public:
    FontServices() { ZTSetViewServices(this); }
    ~FontServices() override { ZTSetViewServices(nullptr); }
    zt::gdi::LOGFONT GetAppLogFont() const override
    {
        zt::gdi::LOGFONT lf;
        lf.lfHeight = 15;
        if (haveFont)
            lf.setFaceName(zt::gdi::kLabelFace);
        return lf;
    }
    bool haveFont = true;
};

// The trigger page without a trigger, counting how often it applies.
class CountingTriggerPage : public ZTTriggerSourcePrprtDlg {
public:
    CountingTriggerPage() : ZTTriggerSourcePrprtDlg(nullptr) {}
    int applied = 0;

protected:
    void OnApply() override { ++applied; }
};

// The tab control with the three pages of a board bar (no board behind them), selected pages
// placed as a bar places them.
struct TabHost : QWidget, zt::ui::NotifySink {
    TabHost()
    {
        tabs = new ZTPrprtTabCtrl(this);
        board = new FixedSizePage<ZTCardGeneralPrprtDlg>(nullptr, QSize(200, 100));
        trigger = new CountingTriggerPage;
        depth = new FixedSizePage<ZTTriggerDepthPrprtDlg>(nullptr, QSize(150, 90));
        EXPECT_TRUE(board->CreatePage(tabs)) << board->createError();
        EXPECT_TRUE(trigger->CreatePage(tabs)) << trigger->createError();
        EXPECT_TRUE(depth->CreatePage(tabs)) << depth->createError();
        tabs->InsertPage(0, "Board", board);
        tabs->InsertPage(1, "Trigger", trigger);
        tabs->InsertPage(2, "Depth", depth);
        tabs->setGeometry(2, 2, 205, 120 + tabs->TabRowHeight() + 7);
        other = new QLineEdit(this);
        other->setGeometry(2, 200, 100, 20);
        resize(400, 260);
        show();
        tabs->OnSelChange();
        QApplication::setActiveWindow(this);
        ProcessAll();
    }
    void onControlNotify(zt::ui::Notify& n) override
    {
        if (n.code == zt::ui::nc::TCN_SELCHANGING) {
            notes.push_back("changing");
            tabs->OnSelChanging();
        } else if (n.code == zt::ui::nc::TCN_SELCHANGE) {
            notes.push_back("change");
            tabs->OnSelChange();
        }
    }
    void ClickTab(int index)
    {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ProcessAll();
    }
    ZTPrprtTabCtrl* tabs = nullptr;
    FixedSizePage<ZTCardGeneralPrprtDlg>* board = nullptr;
    CountingTriggerPage* trigger = nullptr;
    FixedSizePage<ZTTriggerDepthPrprtDlg>* depth = nullptr;
    QLineEdit* other = nullptr;
    std::vector<std::string> notes;
};

TEST(PrprtTabCtrl, PagesByIndexAndTheApplyMessage)
{
    FontServices fonts;
    TabHost host;
    struct Case {
        int index;
        zt::ui::Dialog* page;
    } cases[] = {{-1, nullptr}, {0, host.board}, {1, host.trigger}, {2, host.depth}, {3, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(host.tabs->GetPage(c.index), c.page) << c.index;

    // The trigger page applies once; an index past the end reaches nobody.
    zt::ui::send(host.tabs->handle(), ZTPrprtTabCtrl::kApplyPageMsg, 1);
    zt::ui::send(host.tabs->handle(), ZTPrprtTabCtrl::kApplyPageMsg, 7);
    zt::ui::send(host.tabs->handle(), ZTPrprtTabCtrl::kApplyPageMsg, static_cast<std::uintptr_t>(-1));
    EXPECT_EQ(host.trigger->applied, 1);
    EXPECT_EQ(host.board->applies, 0);
    EXPECT_EQ(host.depth->applies, 0);
    EXPECT_TRUE(host.trigger->isCreated());
    EXPECT_FALSE(host.trigger->isHidden() && host.tabs->getCurSel() == 1);
}

TEST(PrprtTabCtrl, UserTabChangeHidesOnePageAndShowsTheNextUnderTheTabs)
{
    FontServices fonts;
    TabHost host;
    const int t = host.tabs->TabRowHeight();
    ASSERT_GT(t, 0);
    EXPECT_TRUE(host.board->isVisible());
    EXPECT_EQ(host.board->pos(), QPoint(2, t + 5));

    host.ClickTab(2);
    EXPECT_EQ(host.notes, (std::vector<std::string>{"changing", "change"}));
    EXPECT_FALSE(host.board->isVisible());
    EXPECT_FALSE(host.trigger->isVisible());
    EXPECT_TRUE(host.depth->isVisible());
    EXPECT_EQ(host.depth->geometry(), QRect(QPoint(2, t + 5), host.depth->fittedSize())); // moved, never resized
    EXPECT_TRUE(host.depth->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == host.depth);
}

// Tab captions: the label font in button-text ink, centred in the item rectangle moved by (1, 4);
// nothing at all without the application's font.
TEST(PrprtTabCtrl, CaptionsDrawnCentredAtTheOffsetInTheApplicationFont)
{
    FontServices fonts;
    TabHost host;
    const std::string longCaption(300, 'W');
    host.tabs->setItemText(2, longCaption);
    EXPECT_EQ(host.tabs->itemText(2), longCaption);

    const zt::gdi::COLORREF ink = zt::gdi::GetSysColor(zt::gdi::COLOR_BTNTEXT);
    const QRgb inkRgb = qRgb(zt::gdi::GetRValue(ink), zt::gdi::GetGValue(ink), zt::gdi::GetBValue(ink));
    auto inkBox = [&](const QImage& image, const QRect& r) {
        QRect box;
        for (int y = r.top(); y <= r.bottom() + 6; ++y)
            for (int x = r.left(); x <= r.right() + 2; ++x)
                if (x < image.width() && y < image.height() && image.pixel(x, y) == inkRgb)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QImage drawn = host.tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect item = host.tabs->itemRect(1);
    const QRect box = inkBox(drawn, item);
    ASSERT_FALSE(box.isEmpty());
    const QPointF expectedCentre = QRectF(item).translated(1, 4).center();
    EXPECT_NEAR(box.center().x(), expectedCentre.x(), 2.0);
    EXPECT_NEAR(box.center().y(), expectedCentre.y(), 3.0);
    // The caption's height is the label font's, not the widget's default font.
    const QFont label = ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont());
    EXPECT_NEAR(box.width(), QFontMetrics(label).horizontalAdvance("Trigger"), 3);

    fonts.haveFont = false;
    host.tabs->update();
    const QImage bare = host.tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(inkBox(bare, item).isEmpty());
}

// The depth page's post-trigger edit: Enter applies once and the page stays; leaving the edit
// applies once; Esc does nothing. Applying clears the edit's underline.
TEST(PropertyPage, TypedValuesApplyOnEnterAndOnLeavingNeverOnEscape)
{
    FontServices fonts;
    TabHost host;
    host.ClickTab(2);
    auto* edit = host.depth->bind<ZTSmartEdit>(ZTTriggerDepthPrprtDlg::kPostEdit);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    ProcessAll();

    QTest::keyClicks(edit, "12");
    EXPECT_TRUE(edit->IsMarkedModified());
    QTest::keyClick(edit, Qt::Key_Return);
    ProcessAll();
    EXPECT_EQ(host.depth->applies, 1);
    EXPECT_FALSE(edit->IsMarkedModified());
    EXPECT_TRUE(host.depth->isVisible());

    QTest::keyClick(edit, Qt::Key_Escape);
    ProcessAll();
    EXPECT_EQ(host.depth->applies, 1);
    EXPECT_TRUE(host.depth->isVisible());

    QTest::keyClicks(edit, "3");
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(PumpUntil([&] { return host.depth->applies == 2; }));
    ProcessAll();
    EXPECT_EQ(host.depth->applies, 2);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_FALSE(edit->IsMarkedModified());
    EXPECT_TRUE(host.depth->isVisible());
    EXPECT_EQ(host.board->applies, 0);
}

TEST(PropertyPage, ApplicationFontAndHelpTopics)
{
    FontServices fonts;
    zt::ui::RecordingUiServices ui;
    TabHost host;
    EXPECT_EQ(host.board->font().family(), zt::gdi::resolveFamily(zt::gdi::kLabelFace));
    // A positive height is the cell's: the page draws in the size the drawing layer gives it.
    EXPECT_EQ(host.board->font().pixelSize(), ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont()).pixelSize());
    EXPECT_LT(host.board->font().pixelSize(), 15);

    struct Case {
        int tab;
        zt::ui::Dialog* page;
        std::uint32_t topic;
    } cases[] = {{0, host.board, 0x200D6}, {1, host.trigger, 0x200D2}, {2, host.depth, 0x200D7}};
    for (const Case& c : cases) {
        host.ClickTab(c.tab);
        ASSERT_TRUE(c.page->isVisible());
        QTest::keyClick(c.page, Qt::Key_F1);
        ProcessAll();
        const auto help = ui.callsOf(zt::ui::RecordedCall::Kind::Help);
        ASSERT_FALSE(help.empty());
        EXPECT_EQ(help.back().value, c.topic) << c.tab;
    }
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::Help).size(), 3u);
}

} // namespace
