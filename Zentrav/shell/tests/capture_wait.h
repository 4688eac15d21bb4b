#pragma once
// The event a test of a capture waits for. Made before the command that starts the capture, it is
// done once the board's capture serial and done count have moved on, every board channel the mode
// uses has fetched that capture, and the board is at rest again (no capture running, no fetch under
// way). A channel that merely holds samples proves nothing: a board channel's buffer describes the
// pending depth from its making on, and its worker may fetch what the board held before at any time.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"

class CaptureWait {
public:
    explicit CaptureWait(ZTCard* card) : m_control(card ? card->GetControl() : nullptr)
    {
        if (!m_control)
            return;
        m_serial = m_control->GetCaptureSerial();
        m_done = m_control->GetDoneCount();
        for (int i = 0; i < card->GetChannelCount(); ++i) {
            ZTChannel* channel = card->GetChannel(i);
            auto* buffer = channel ? dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer()) : nullptr;
            if (buffer && m_control->IsChannelActive(static_cast<uint32_t>(i) + 1, card->GetMode()))
                m_buffers.emplace_back(buffer, buffer->GetProducedSequence());
        }
    }

    // The capture serial and done count move before the fetches begin, and a buffer takes the
    // capture as its own as its fetch begins: the board is asked to be at rest last.
    bool Done() const
    {
        if (!m_control || m_buffers.empty() || m_control->GetCaptureSerial() <= m_serial ||
            m_control->GetDoneCount() <= m_done)
            return false;
        for (const auto& [buffer, was] : m_buffers)
            if (buffer->GetProducedSequence() <= was || !buffer->HoldsNewestCapture())
                return false;
        return AtRest();
    }

    bool AtRest() const { return m_control && m_control->IsAtRest(); }

    // For a failure message: where the wait stands.
    std::string Describe() const
    {
        if (!m_control)
            return "no board";
        std::string text = "capture serial " + std::to_string(m_serial) + " -> " +
                           std::to_string(m_control->GetCaptureSerial()) + ", done " + std::to_string(m_done) +
                           " -> " + std::to_string(m_control->GetDoneCount()) + ", buffers";
        for (const auto& [buffer, was] : m_buffers)
            text += " " + std::to_string(was) + "->" + std::to_string(buffer->GetProducedSequence()) +
                    (buffer->HoldsNewestCapture() ? "(newest)" : "");
        return text + (AtRest() ? ", at rest" : ", busy");
    }

private:
    IDirectZentravControl* m_control = nullptr;
    uint64_t m_serial = 0;
    uint64_t m_done = 0;
    std::vector<std::pair<IDirectZentravBuffer*, int64_t>> m_buffers;
};
