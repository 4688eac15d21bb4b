// The shell's small windows offscreen: the splash picture window, the About box with injected
// machine readings and its driver information, and the closing notice's labels.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "model/ZTFileHelpers.h"
#include "panels/ZTLinkControls.h"
#include "shell/ZTShellDialogs.h"
#include "shell/ZTSplashWnd.h"
#include "ui/dlgtemplate.h"
#include "uicore/recording_ui.h"

namespace {

using zt::ui::RecordedCall;

// Answers the About box from plain fields, so a test sets the machine's readings before it builds
// the dialog. The two maps chain: the path found in modules by file name is the key into versions.
class FakeSources : public IZTAboutSources {
public:
    int64_t total = 0;
    int64_t free = 0;
    std::map<std::string, std::string> modules;  // file name -> path
    std::map<std::string, std::string> versions; // path -> version text
    int64_t TotalPhysicalBytes() override { return total; }
    int64_t FreeDiskSpace() override { return free; }
    std::optional<std::string> LoadedModulePath(const std::string& fileName) override
    {
        // A file name that is not in the map counts as a library that isn't loaded, which gives
        // nullopt rather than an empty path.
        auto it = modules.find(fileName);
        return it == modules.end() ? std::nullopt : std::optional(it->second);
    }
    bool ModuleVersionText(const std::string& path, std::string* text) override
    {
        auto it = versions.find(path);
        // A path without an entry reports failure and leaves the caller's text untouched.
        if (it == versions.end())
            return false;
        *text = it->second;
        return true;
    }
};

TEST(SplashWindow, IsExactlyItsBitmapCentredOnTheScreenAndAbsentWithoutIt)
{
    ZTRegisterShellResources();
    // Both this image and the later grab are converted to RGB32, so comparing them depends on
    // pixels and not on storage format. The copy also serves to put the bitmap back at the end.
    const QImage bitmap = zt::ui::findBitmap(ZTSplashWnd::kBitmapId).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(bitmap.isNull());
    {
        // The inner block destroys this window before the bitmap is taken away, so the search of
        // top-level widgets below can't meet it.
        ZTSplashWnd splash;
        ASSERT_TRUE(splash.Create(nullptr));
        EXPECT_TRUE(splash.isWindow());
        EXPECT_TRUE(splash.isVisible());
        EXPECT_EQ(splash.size(), bitmap.size());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // QRect::center() rounds to whole pixels, so odd and even sizes may differ by one.
        EXPECT_NEAR(splash.geometry().center().x(), screen.center().x(), 1);
        EXPECT_NEAR(splash.geometry().center().y(), screen.center().y(), 1);
        EXPECT_EQ(splash.cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(splash.grab().toImage().convertToFormat(QImage::Format_RGB32), bitmap);
    }
    // A null image under the same id stands for a missing bitmap; Create must then fail and show
    // nothing.
    zt::ui::registerBitmap(ZTSplashWnd::kBitmapId, QImage());
    {
        ZTSplashWnd splash;
        EXPECT_FALSE(splash.Create(nullptr));
        EXPECT_FALSE(splash.isVisible());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->objectName() == "ZTSplashWnd" && w->isVisible());
    }
    // The registration outlives this test's windows, so the picture is restored for whatever runs
    // later in the process.
    zt::ui::registerBitmap(ZTSplashWnd::kBitmapId, bitmap);
}

TEST(AboutBox, ShowsMemoryDiskAndTheTwoLineVersion)
{
    struct Case {
        int64_t total, free;
        const char* memory;
        const char* disk;
    };
    // 8 << 30 bytes / 1024 = 8388608 kB. 5000 / 1024 = 4.88, shown as 4.8: the decimal is cut off,
    // not rounded. A free space of -1 means the reading failed.
    for (const Case& c : {Case{int64_t(8) << 30, 5000, "8388608 kB", "4.8 kB"},
                          Case{int64_t(8) << 30, -1, "8388608 kB", "Unavailable"}}) {
        FakeSources sources;
        sources.total = c.total;
        sources.free = c.free;
        CAboutDlg dialog(&sources);
        ASSERT_TRUE(dialog.create()) << dialog.createError();
        EXPECT_EQ(dialog.itemText(CAboutDlg::kMemoryId), c.memory);
        EXPECT_EQ(dialog.itemText(CAboutDlg::kDiskId), c.disk);
        EXPECT_EQ(dialog.itemText(CAboutDlg::kVersionId), GetVersionText(false));
        EXPECT_NE(GetVersionText(false).find('\n'), std::string::npos);
        ASSERT_NE(dialog.GetLink(), nullptr);
    }
}

TEST(AboutBox, DriverInformationNamesTheLoadedLibrariesByWholePath)
{
    const std::string brindex = "Brindex path:\t\t/opt/z/libbrindex.so\nBrindex version:\t\t1.02.03\n\n";
    // A path longer than the old 260-character buffer is shown whole.
    const std::string deep = "/opt/" + std::string(300, 'd') + "/libdrevik.so";
    // The path has 5 + 300 + 13 = 318 characters. No case gives it a version entry, so the lookup
    // fails and the text reads "Unknown".
    const std::string kyrotan = "Kyrotan driver path:\t" + deep + "\nKyrotan driver version:\tUnknown\n\n";
    struct Case {
        bool capability, driver;
        std::string text;
    };
    // Both libraries, the first alone, then the driver alone. The last shows that the driver by
    // itself doesn't enable the button.
    for (const Case& c : {Case{true, true, brindex + kyrotan}, Case{true, false, brindex}, Case{false, true, {}}}) {
        // A fresh recorder for each case, so the count of message boxes starts at zero.
        zt::ui::RecordingUiServices ui;
        FakeSources sources;
        if (c.capability) {
            sources.modules["libbrindex.so"] = "/opt/z/libbrindex.so";
            sources.versions["/opt/z/libbrindex.so"] = "1.02.03";
        }
        if (c.driver)
            sources.modules["libdrevik.so"] = deep;
        CAboutDlg dialog(&sources);
        ASSERT_TRUE(dialog.create()) << dialog.createError();
        EXPECT_EQ(dialog.isItemEnabled(CAboutDlg::kDriverInfoId), c.capability);
        auto* button = qobject_cast<QPushButton*>(dialog.item(CAboutDlg::kDriverInfoId));
        ASSERT_NE(button, nullptr);
        // click() on a disabled button does nothing, so the driver-only case must record no
        // message box.
        button->click();
        const std::vector<RecordedCall> boxes = ui.callsOf(RecordedCall::Kind::MessageBox);
        if (!c.capability) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.front().text, c.text);
    }
}

TEST(AboutBox, TheMachinesOwnSourcesFindOnlyLoadedObjects)
{
    ZTAboutSources sources(nullptr);
    EXPECT_EQ(sources.TotalPhysicalBytes(), 0);
    EXPECT_FALSE(sources.LoadedModulePath("libnot-a-library-of-this-process.so").has_value());
    // The C library is always loaded: found by its file name, with a whole absolute path.
    std::optional<std::string> libc = sources.LoadedModulePath("libc.so.6");
    // Asserted, not expected, because the next lines dereference the optional.
    ASSERT_TRUE(libc.has_value());
    EXPECT_EQ(libc->front(), '/');
    EXPECT_NE(libc->find("libc.so.6"), std::string::npos);
}

// Counts the pixels of r that have exactly the colour ink; blended edge pixels of smoothed text
// don't count. QRect's bottom() and right() lie inside the rectangle, hence the <= in both loops.
int CountInk(const QImage& image, const QRect& r, QColor ink)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixelColor(x, y) == ink;
    return n;
}

TEST(ClosingNotice, IsATopMostModelessWindowWithItsTwoColouredLabels)
{
    CClosingDlg notice;
    ASSERT_TRUE(notice.ShowNow()) << notice.createError();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_FALSE(notice.isModal());
    EXPECT_EQ(notice.parentWidget(), nullptr);
    EXPECT_TRUE(notice.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(notice.findChildren<QPushButton*>().isEmpty());
    CLabel* wait = notice.GetWaitLabel();
    CLabel* moment = notice.GetMomentLabel();
    ASSERT_TRUE(wait && moment);
    EXPECT_EQ(wait->text(), "Please wait while Zentrav is closing...");
    EXPECT_EQ(moment->text(), "This may take a few moments ....");
    EXPECT_EQ(wait->GetLogFont().lfHeight, 16);
    EXPECT_EQ(wait->GetLogFont().lfWeight, 700);
    EXPECT_EQ(moment->GetLogFont().lfHeight, 14);
    EXPECT_LT(moment->GetLogFont().lfWeight, 700);

    // A label's geometry is relative to its parent, so it can index the notice's grab directly as
    // long as the labels are its immediate children.
    const QImage grab = notice.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(CountInk(grab, wait->geometry(), QColor(0, 0, 128)), 0);
    EXPECT_GT(CountInk(grab, moment->geometry(), QColor(0, 128, 0)), 0);
    // Navy belongs to the wait label alone; finding it here would mean that the labels share a
    // colour or overlap.
    EXPECT_EQ(CountInk(grab, moment->geometry(), QColor(0, 0, 128)), 0);
}

} // namespace
