#include "shell/ZTTestGrab.h"

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTSystem.h"
#include "shell/ZTMainFrame.h"
#include "ui/childframe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

// Polling interval of the grab; the grab reads only GUI-thread state, so a timer is enough.
constexpr int kPollMs = 50;
// Captures the board completes before the first grab, and more before the second.
constexpr uint64_t kCapturesBeforeFirst = 3;
constexpr uint64_t kCapturesBetween = 3;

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
    file.write(bytes);
    return file.commit();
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
    QWidget* ActivePlot() const
    {
        zt::ui::ChildFrame* child = m_frame ? m_frame->activeChild() : nullptr;
        return child ? child->viewWidget() : nullptr;
    }

    void Poll()
    {
        if (!m_frame)
            return Finish();
        if (m_clock.elapsed() > kZTTestGrabGiveUpMs)
            return Fail("no captured data was painted in time");
        ZTSystem* system = m_frame->GetActiveSystem();
        QWidget* plot = ActivePlot();
        if (!system || !plot || system->GetStatusWord() == 0)
            return;
        const uint64_t captures = CaptureCount(system);
        if (m_step == 0 && captures >= kCapturesBeforeFirst) {
            if (!Grab(plot, "display-1.png"))
                return Fail("display-1.png could not be written");
            m_report << "grab 1 captures " << captures << "\n";
            m_firstCount = captures;
            m_step = 1;
        } else if (m_step == 1 && captures >= m_firstCount + kCapturesBetween) {
            if (!Grab(plot, "display-2.png"))
                return Fail("display-2.png could not be written");
            m_report << "grab 2 captures " << captures << "\n";
            std::ostringstream head;
            head << "title " << m_frame->windowTitle().toStdString() << "\n";
            const std::string text = head.str() + m_report.str();
            if (!WriteWhole(QDir(m_folder).filePath("report.txt"), QByteArray::fromStdString(text)))
                return Fail("report.txt could not be written");
            Finish();
        }
    }

    bool Grab(QWidget* plot, const char* name)
    {
        const QImage image = plot->grab().toImage();
        return !image.isNull() && image.save(QDir(m_folder).filePath(QString::fromLatin1(name)), "PNG");
    }

    void Fail(const std::string& why)
    {
        WriteWhole(QDir(m_folder).filePath("grab-error.txt"), QByteArray::fromStdString(why + "\n"));
        Finish();
    }

    void Finish()
    {
        m_timer.stop();
        if (m_frame)
            m_frame->close();
        deleteLater();
    }

    QPointer<ZTMainFrame> m_frame;
    QString m_folder;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_step = 0;
    uint64_t m_firstCount = 0;
    std::ostringstream m_report;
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
