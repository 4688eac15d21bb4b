#pragma once
// "Partial file load" (template 468): a signal file larger than the program may hold is loaded in
// part. The operator picks a sample range relative to the trigger and a range of records; the
// selection must fit the allowed size (the deep-memory buffer size / 4 samples) before OK takes it.
// All sizes are counted in 64 bits.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "ui/dialog.h"
#endif

class ZTPartialLoadDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 468;
    static constexpr std::uint32_t kStart = 1392, kEnd = 1393, kFirst = 1394, kCount = 1395, kStartSpin = 1499,
                                   kEndSpin = 1500, kFirstSpin = 1501, kCountSpin = 1502, kOriginalStart = 1505,
                                   kOriginalEnd = 1504, kOriginalFirst = 1508, kOriginalRecords = 1503,
                                   kSelectedSize = 1498, kMaximumSize = 1497;

    // A file of `records` records holding `start` samples before the trigger and ending at `end`;
    // `bufferBytes` is the deep-memory buffer size.
    ZTPartialLoadDlg(int records, int64_t start, int64_t end, int64_t bufferBytes, QWidget* parent = nullptr);

    // The selection after OK: samples before the trigger, end relative to the trigger, first
    // record (from 1) and number of records.
    void GetSelection(int64_t* start, int64_t* end, int* first, int* count) const;
    bool IsAllowed() const { return m_allowed; }
    bool IsAutomaticCount() const { return m_automaticCount; }

    void onOK() override;

protected:
    bool onInitDialog() override;

private:
    // The selected span in samples; one at least, so that no division meets 0 or a negative span.
    int64_t Span() const;
    int64_t ReadEdit(std::uint32_t id) const;
    void WriteEdit(std::uint32_t id, int64_t value);
    void Validate();
    void OnSpin(std::uint32_t edit, const zt::ui::Notify& n);

    int64_t m_fileStart;
    int64_t m_fileEnd;
    int m_fileRecords;
    int64_t m_maximum;
    int64_t m_start;
    int64_t m_end;
    int m_count;
    int m_first = 1;
    bool m_allowed = false;
    bool m_automaticCount = false;
    bool m_changed = false;
    bool m_writing = false;
};

// Registers template 468 (once).
void ZTRegisterPartialLoadResources();
