#pragma once
// "SubChannel": the first page of a sub-range channel's bar. It edits the start and end
// conditions of the channel's sub-range buffer in place; every change is written into the buffer
// under its exclusive lock and makes it compute again at once.
//
// The page waits for that lock at most kLockTimeoutMs: the GUI thread never hangs on a buffer a
// worker keeps. When the lock is not had nothing is written, the typed edits keep their pending
// mark and the page shows the conditions it last read from the buffer. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTSubRangeCondition.h"
#include "panels/ZTChannelPages.h"
#endif

class ZTChannel;
class ZTSubBuffer;

class ZTSubChannelPrprtPage : public ZTChannelSourcePageBase {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = kZTSubChannelPageTemplate;
    // Start half, end half.
    static constexpr std::uint32_t kStartBoxId = 1387, kEndBoxId = 1366;
    static constexpr std::uint32_t kStartCountId = 1285, kEndCountId = 1039;
    static constexpr std::uint32_t kStartCountSpinId = 1279, kEndCountSpinId = 1280;
    static constexpr std::uint32_t kStartCondId = 1283, kEndCondId = 1284;
    static constexpr std::uint32_t kStartRefId = 1288, kEndRefId = 1289;
    static constexpr std::uint32_t kStartOffsetId = 1286, kEndOffsetId = 1287;
    static constexpr std::uint32_t kStartOffsetSpinId = 1281, kEndOffsetSpinId = 1282;
    // How long a change waits for the buffer's exclusive lock.
    static constexpr std::uint32_t kLockTimeoutMs = 1000;

    explicit ZTSubChannelPrprtPage(ZTChannel* channel, QWidget* parent = nullptr);
    ~ZTSubChannelPrprtPage() override;

    bool Create(QWidget* parent) { return CreatePage(parent); }
    // Writes the page's conditions into the buffer; false when its lock was not had.
    bool Apply();
    // Shows the buffer's conditions.
    void Refresh();
    void UpdateControls() override { Refresh(); }
    void onOK() override { Apply(); }

    // The controls of one half, and what its count shows while the condition is unused.
    struct Half {
        std::uint32_t box, count, countSpin, cond, ref, offset, offsetSpin;
        const char* title;
        const char* countWhenUnused;
    };

protected:
    bool OnInitPage() override;

private:
    const Half& HalfOf(bool start) const;
    ZTSubBuffer* Buffer() const;
    void OnReference(bool start);
    void OnCondition(bool start);
    void OnBox(bool start);
    void OnCountSpin(bool start, int delta);
    void OnOffsetSpin(bool start, int delta);
    void ClearPendingMarks();

    ZTChannel* channel_;
    // The codes in force; a half's count limits follow its reference (ztsub::LimitsOf).
    int32_t startCond_ = 0, startRef_ = 1, endCond_ = 0, endRef_ = 1;
    // What the page last read from the buffer.
    ZTSubRangeCondition shownStart_, shownEnd_;
};

// Registers template 437. Idempotent.
void ZTRegisterSubChannelPage();
