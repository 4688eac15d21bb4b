/*
 * Provides small pieces of the shell: two notice windows built from labels, the About text, a view
 * that paints itself white, and a message-box service that writes to a file instead of asking. The
 * notice windows are laid out in their constructors and appear on ShowNow, which paints them
 * before returning. The windows share the product name and the Latin-1 conversion at the top; the
 * other pieces stand apart.
 */
#include "shell/ZTStandIns.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/ZTFileHelpers.h"

namespace {
constexpr const char kProductName[] = "Zentrav"; // string 123

QString FromModel(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
} // namespace

// ---- splash ------------------------------------------------------------------------------------

ZTSplashWnd::ZTSplashWnd() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("ZTSplashWnd");
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(FromModel(kProductName), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* version = new QLabel(FromModel(GetVersionText(false)), this);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    setFixedSize(360, 180);
    setAutoFillBackground(true);
}

void ZTSplashWnd::ShowNow()
{
    // Subtracting the window's own centre gives its top left corner: on a 1920 x 1080 screen at
    // the origin, (959, 539) less (179, 89) puts the 360 x 180 window at (780, 450).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    // Paints at once instead of queuing a paint, so the labels show even while start-up keeps the
    // event loop waiting.
    repaint();
}

// ---- closing notice ----------------------------------------------------------------------------

ZTClosingNotice::ZTClosingNotice() : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName("ZTClosingNotice");
    setWindowTitle(FromModel(kProductName));
    auto* layout = new QVBoxLayout(this);
    auto* wait = new QLabel("Please wait while Zentrav is closing...", this); // label 1509
    QFont bold = wait->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    wait->setFont(bold);
    wait->setStyleSheet("color: rgb(0, 0, 128);");
    layout->addWidget(wait);
    auto* moment = new QLabel("This may take a few moments ....", this); // label 1510
    QFont small = moment->font();
    small.setPixelSize(14);
    moment->setFont(small);
    moment->setStyleSheet("color: rgb(0, 128, 0);");
    layout->addWidget(moment);
}

void ZTClosingNotice::ShowNow()
{
    show();
    // Painted directly too, as the closing work may hold up the event loop.
    repaint();
}

// ---- About -------------------------------------------------------------------------------------

std::string ZTAboutText()
{
    std::string text = GetVersionText(false);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    text += "\n\nPhysical Memory:\t";
    // sysconf gives -1 for a figure it cannot supply, and one such figure is enough to report the
    // size as unavailable.
    if (pages > 0 && page > 0) {
        char kb[64];
        // For example, 4194304 pages of 4096 bytes make 16777216 kB.
        std::snprintf(kb, sizeof kb, "%lu kB", static_cast<unsigned long>(pages) * static_cast<unsigned long>(page) / 1024);
        text += kb;
    } else {
        text += "Unavailable";
    }
    return text;
}

void ZTRunAboutBox() { zt::ui::messageBox(ZTAboutText(), "About Zentrav"); }

// ---- blank view --------------------------------------------------------------------------------

ZTBlankView::ZTBlankView() { setObjectName("ZTBlankView"); }

ZTBlankView::~ZTBlankView() { markDead(); }

void ZTBlankView::onDraw(zt::gdi::Dc& dc)
{
    zt::gdi::Brush white(zt::gdi::RGB(255, 255, 255));
    const QSize size = viewport()->size();
    dc.FillRect(zt::gdi::RECT{0, 0, size.width(), size.height()}, &white);
}

// ---- message log -------------------------------------------------------------------------------

ZTMessageLogUiServices::ZTMessageLogUiServices(std::string logPath) : path_(std::move(logPath)) {}

int ZTMessageLogUiServices::messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                                       zt::ui::BoxIcon)
{
    // Appended in one write, so boxes of several instances do not interleave.
    const std::string record = "[" + caption + "]\n" + text + "\n\n";
    // Append mode puts the record at the end of the file as it is at that moment, also when
    // another instance has just written.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, record.data(), record.size());
        ::close(fd);
    }
    // The answer does not depend on the log: when the file cannot be opened or written, the caller
    // still gets its button and an unattended run goes on.
    switch (buttons) {
    case zt::ui::BoxButtons::YesNo: return zt::ui::IDYES;
    case zt::ui::BoxButtons::RetryCancel: return zt::ui::IDRETRY;
    default: return zt::ui::IDOK;
    }
}
