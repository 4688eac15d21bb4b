#include "views/ZTAxChildFrm.h"

#include "model/ZTSystem.h"
#include "views/ZTAxView.h"

#include <cstdio>

#include <QString>

CAxStatusBar::CAxStatusBar(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(true);
    Show();
}

void CAxStatusBar::UpdateSpanCenter()
{
    if (!m_view)
        return;
    ++m_spanCenterUpdates;
    m_span = m_view->GetHorizontalSpan();
    m_center = m_view->GetHorizontalCenter();
    Show();
}

void CAxStatusBar::SetCursorReadout(std::int32_t index, std::uint32_t colour, double position, double value)
{
    m_readouts.push_back({index, colour, position, value});
    Show();
}

void CAxStatusBar::SetBackgroundColor(std::uint32_t colour)
{
    m_background = colour;
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    p.setColor(QPalette::WindowText, QColor(~colour & 0xFF, (~colour >> 8) & 0xFF, (~colour >> 16) & 0xFF));
    setPalette(p);
    Show();
}

void CAxStatusBar::Show()
{
    QString text = QStringLiteral(" Center: %1 Hz  Span: %2 Hz ").arg(m_center, 0, 'g', 6).arg(m_span, 0, 'g', 6);
    for (int i = 0; i < 2; ++i) {
        for (auto it = m_readouts.rbegin(); it != m_readouts.rend(); ++it) {
            if (it->index != i)
                continue;
            if (it->colour < 0x1000000)
                text += QStringLiteral(" %1 Hz,%2 dB ").arg(it->position, 0, 'g', 6).arg(it->value, 0, 'g', 4);
            break;
        }
    }
    setText(text);
}

ZTAxChildFrm::ZTAxChildFrm(zt::ui::MainFrame* main) : ChildFrame(main), m_statusBar(new CAxStatusBar)
{
    setBottomBar(m_statusBar);
}

void ZTAxChildFrm::attachView(zt::ui::View* view)
{
    ChildFrame::attachView(view);
    m_statusBar->SetView(dynamic_cast<ZTAxView*>(view));
}

void ZTAxChildFrm::onUpdateFrameTitle(bool addToTitle)
{
    auto* system = dynamic_cast<ZTSystem*>(activeDocument());
    if (!addToTitle || !system)
        return;
    std::string card;
    system->GetCardName(&card);
    char shortName[32];
    std::snprintf(shortName, sizeof shortName, "FFT%d", windowNumber() < 2 ? 1 : windowNumber());
    const std::string title = card + ":" + shortName;
    if (frameTitle() != title)
        setFrameTitle(title);
    if (auto* v = dynamic_cast<ZTAxView*>(view()); v && v->GetName() != title) {
        v->SetName(title);
        v->SetShortName(shortName);
    }
}

void ZTAxChildFrm::destroyFrame()
{
    if (auto* v = dynamic_cast<ZTAxView*>(view()))
        v->OnDestroy();
    m_statusBar->SetView(nullptr);
    ChildFrame::destroyFrame();
}
