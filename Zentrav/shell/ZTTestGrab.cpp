/*
 * Saves two pictures of the active display and a text report once captured data is on screen, then
 * closes the main frame. ZTStartTestGrabFromEnvironment reads the folder from the environment and
 * has a TestGrab object created, whose timer calls Poll on the GUI thread. Poll moves through two
 * steps, the first picture and then the second with the report, and gives up after a time limit by
 * way of Fail. Success and failure both end in Finish, which stops the timer and asks the frame to
 * close.
 */
#include "shell/ZTTestGrab.h"

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTSystem.h"
#include "model/ZTChannel.h"
#include "model/ZTTrace.h"
#include "shell/ZTMainFrame.h"
#include "uicore/message.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayDraw.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Polling interval of the grab; it reads only GUI-thread state, so a timer is enough.
constexpr int kPollMs = 50;
// Paints with captured data before the first grab, and captures between the two grabs.
constexpr uint64_t kPaintsBeforeFirst = 3;
constexpr uint64_t kCapturesBetween = 3;

// Gives 0 while the system, card or control is absent, so Poll can call it before a card exists.
uint64_t CaptureCount(ZTSystem* system)
{
    ZTCard* card = system ? system->GetCard() : nullptr;
    IDirectZentravControl* control = card ? card->GetControl() : nullptr;
    return control ? control->GetCaptureSerial() : 0;
}

bool WriteWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write need not be tested here: commit then returns false and leaves the old file in
    // place.
    file.write(bytes);
    return file.commit();
}

std::string Hex6(uint32_t colour)
{
    char text[16];
    // The mask keeps the lower 24 bits, so 0xFF12AB34 is written as 0x12AB34.
    std::snprintf(text, sizeof text, "0x%06X", colour & 0xFFFFFFu);
    return text;
}

// The display and its shown traces as the report states them; one line per item, "key value".
std::string DescribeDisplay(ZTDisplay& display)
{
    std::ostringstream out;
    // Seventeen significant digits let a reader get back exactly the same double.
    out.precision(17);
    out << "plot " << display.GetPlotWidthPx() << " x " << display.GetPlotHeightPx() << "\n";
    out << "divisions " << display.GetHorzDivisions() << " x " << display.GetVertDivisions() << "\n";
    out << "timebase " << display.GetTimeBase() << "\n";
    out << "left " << display.GetLeftTime() << "\n";
    out << "span " << display.GetVisibleSpan() << "\n";
    out << "background " << Hex6(display.GetBackgroundColor()) << "\n";
    int shown = 0;
    for (ZTTrace* trace : display.GetTraceList())
        shown += trace && trace->IsShown();
    out << "traces " << shown << "\n";
    for (ZTTrace* trace : display.GetTraceList()) {
        if (!trace || !trace->IsShown())
            continue;
        ZTChannel* channel = ZTDisplay::ChannelOf(trace);
        std::string name = channel ? channel->GetName() : std::string();
        // Fields are split by spaces, so "Channel A" must become "Channel_A" to stay one field.
        std::replace(name.begin(), name.end(), ' ', '_');
        out << "trace " << name << " colour " << Hex6(channel ? channel->GetColor() : 0) << " position "
            << trace->GetPosition() << " scale " << trace->GetVerticalScale() << " range "
            << (channel ? channel->GetDataInputRange() : 0.0) << " resolution "
            << (channel ? channel->GetResolution() : 0) << " start " << trace->GetStartTime() << " end "
            << trace->GetEndTime() << "\n";
    }
    return out.str();
}

class TestGrab : public QObject {
public:
    TestGrab(ZTMainFrame* frame, QString folder) : QObject(frame), m_frame(frame), m_folder(std::move(folder))
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(kPollMs);
    }

private:
    void Poll()
    {
        if (!m_frame)
            return Finish();
        ZTDisplay* display = m_frame->GetActiveDisplay();
        ZTSystem* system = display ? display->GetSystem() : nullptr;
        const uint64_t paints = display ? ZTGetDataPaintCount(display) : 0;
        const uint64_t captures = CaptureCount(system);
        // Tested before the waiting returns below, so a display or system that does not appear
        // also ends the grab. The limit covers both steps together, as the clock is not restarted.
        if (m_clock.elapsed() > kZTTestGrabGiveUpMs) {
            std::ostringstream why;
            why << "no captured data was painted in time: " << (display ? "" : "no active display, ")
                << (system ? "" : "no system, ") << "status word " << (system ? system->GetStatusWord() : 0)
                << ", paints with data " << paints << ", captures " << captures << ", step " << m_step;
            return Fail(why.str());
        }
        if (!display || !system || system->GetStatusWord() == 0)
            return;
        if (m_step == 0) {
            // Zero means no baseline yet, and adding 1 keeps the stored count from being zero. If
            // 7 paints are seen first, 8 is stored and the first picture waits for 8 - 1 + 3 = 10.
            if (m_firstPaints == 0)
                m_firstPaints = paints + 1; // count from the first paint this grab sees
            if (paints < m_firstPaints - 1 + kPaintsBeforeFirst)
                return;
            if (!Grab(*display, "display-1.png"))
                return Fail("display-1.png could not be written");
            // Taken together with the first picture; the title and display name are read at the
            // second.
            m_describe = DescribeDisplay(*display);
            m_firstCount = captures;
            // From here on the field holds the plain count, without the added 1, for the
            // comparison in the second step.
            m_firstPaints = paints;
            m_step = 1;
        } else if (m_step == 1 && captures >= m_firstCount + kCapturesBetween && paints > m_firstPaints) {
            // Reached when, say, captures have gone from 12 to 15 and the paint count has risen
            // too.
            if (!Grab(*display, "display-2.png"))
                return Fail("display-2.png could not be written");
            std::ostringstream report;
            report << "title " << m_frame->windowTitle().toStdString() << "\n";
            report << "display " << display->GetDisplayName() << "\n";
            report << m_describe;
            report << "captures1 " << m_firstCount << "\n";
            report << "captures2 " << captures << "\n";
            if (!WriteWhole(QDir(m_folder).filePath("report.txt"), QByteArray::fromStdString(report.str())))
                return Fail("report.txt could not be written");
            Finish();
        }
    }

    // The plot as the last paint left it on screen: the view's client area.
    bool Grab(ZTDisplay& display, const char* name)
    {
        const QImage image = display.viewport()->grab().toImage();
        return !image.isNull() && image.save(QDir(m_folder).filePath(QString::fromLatin1(name)), "PNG");
    }

    void Fail(const std::string& why)
    {
        WriteWhole(QDir(m_folder).filePath("grab-error.txt"), QByteArray::fromStdString(why + "\n"));
        Finish();
    }

    void Finish()
    {
        // Stopped first, so that Poll does not run again before deleteLater takes effect.
        m_timer.stop();
        // Posted, so the frame handles it after this timer call has returned.
        if (m_frame)
            zt::ui::post(m_frame->handle(), zt::ui::msg::Close);
        // A direct delete would destroy the timer whose signal is being handled.
        deleteLater();
    }

    QPointer<ZTMainFrame> m_frame;
    QString m_folder;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    uint64_t m_firstPaints = 0;
    uint64_t m_firstCount = 0;
    std::string m_describe;
};

} // namespace

std::optional<std::string> ZTTestGrabFolder()
{
    const char* value = std::getenv(kZTTestGrabVariable);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

void ZTStartTestGrab(ZTMainFrame* frame, const std::string& folder)
{
    if (!frame)
        return;
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
    QDir().mkpath(path);
    // Nothing keeps the pointer: the object deletes itself by way of Finish, or goes with the
    // frame, its parent.
    new TestGrab(frame, path);
}

bool ZTStartTestGrabFromEnvironment(ZTMainFrame* frame)
{
    const auto folder = ZTTestGrabFolder();
    if (!folder)
        return false;
    ZTStartTestGrab(frame, *folder);
    return true;
}
