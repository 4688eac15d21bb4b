/*
 * Builds the dialog's template and keeps the start, end, first record and record count edits
 * consistent with the file and the allowed size. Typing only marks the contents as changed; a
 * focus loss, a spin step or OK leads to Validate, which reads the edits, clamps the values,
 * writes them back and decides whether OK is enabled. The start is stored as samples before the
 * trigger and shown negated, so a stored 500 appears as -500. GetSelection hands out the values as
 * last stored.
 */
#include "shell/ZTPartialLoadDlg.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "model/ZTLimitToRange.h"
#include "model/engunits.h"
#include "views/ZTViewServices.h"
#include "ui/controls.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using D = ZTPartialLoadDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
// Largest magnitude of a sample position. It is symmetric, so a negated start still fits a signed
// 32-bit edit.
constexpr int64_t kLimit = 2147483647;

void RegisterTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = D::IDD;
    t.caption = "Partial file load";
    t.dlu = QSize(250, 176);
    auto label = [](const char* text, int x, int y, int w, std::uint32_t id = 0xFFFF, int h = 8) {
        return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, h), kChild};
    };
    auto edit = [](std::uint32_t id, int x, int y, std::uint32_t style = 0) {
        return ControlTemplate{ControlId{id}, ControlClass::Edit, {}, {}, QRect(x, y, 60, 12), kTab | style};
    };
    auto spin = [](std::uint32_t id, int x, int y) {
        return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(x, y, 10, 12),
                               kChild | cs::UdsAlignRight | cs::UdsArrowKeys};
    };
    t.controls = {
        label("The size of the selected file exceeds the allowed limit.\n Please select a portion of the file to "
              "load.\nIf you press Cancel, the operation will be aborted.",
              7, 7, 236, 0xFFFF, 26),
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Relative to Trigger", QRect(7, 36, 150, 46),
                        kChild},
        label("Start sample:", 13, 50, 60),
        edit(D::kStart, 80, 48),
        spin(D::kStartSpin, 140, 48),
        label("End sample:", 13, 66, 60),
        edit(D::kEnd, 80, 64),
        spin(D::kEndSpin, 140, 64),
        label("First record:", 13, 90, 60),
        edit(D::kFirst, 80, 88),
        spin(D::kFirstSpin, 140, 88),
        label("Number of records:", 13, 106, 66),
        edit(D::kCount, 80, 104),
        spin(D::kCountSpin, 140, 104),
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Original ", QRect(163, 36, 80, 86), kChild},
        ControlTemplate{ControlId{D::kOriginalStart}, ControlClass::Edit, {}, {}, QRect(170, 48, 66, 12),
                        kChild | cs::EsReadOnly},
        ControlTemplate{ControlId{D::kOriginalEnd}, ControlClass::Edit, {}, {}, QRect(170, 64, 66, 12),
                        kChild | cs::EsReadOnly},
        ControlTemplate{ControlId{D::kOriginalFirst}, ControlClass::Edit, {}, {}, QRect(170, 88, 66, 12),
                        kChild | cs::EsReadOnly},
        ControlTemplate{ControlId{D::kOriginalRecords}, ControlClass::Edit, {}, {}, QRect(170, 104, 66, 12),
                        kChild | cs::EsReadOnly},
        label("Currently selected size", 7, 128, 110),
        label("", 7, 138, 110, D::kSelectedSize),
        label("Maximum allowed size", 125, 128, 110),
        label("", 125, 138, 110, D::kMaximumSize),
        ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(128, 156, 55, 14),
                        kTab | bs::DefPushButton},
        ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel", QRect(188, 156, 55, 14),
                        kTab},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

} // namespace

void ZTRegisterPartialLoadResources()
{
    // Each dialog constructor comes through here; the flag lets the first call alone register the
    // template.
    static std::once_flag once;
    std::call_once(once, [] { RegisterTemplate(); });
}

// m_start and m_end copy the already clamped m_fileStart and m_fileEnd, which works because the
// class declares those two first; keep that order. The selection thus begins as the whole file.
ZTPartialLoadDlg::ZTPartialLoadDlg(int records, int64_t start, int64_t end, int64_t bufferBytes, QWidget* parent)
    : zt::ui::Dialog(IDD, parent), m_fileStart(LimitToRange(start, -kLimit, kLimit)),
      m_fileEnd(LimitToRange(end, -kLimit, kLimit)), m_fileRecords(records), m_maximum(bufferBytes / 4),
      m_start(m_fileStart), m_end(m_fileEnd), m_count(records)
{
    ZTRegisterPartialLoadResources();
    for (std::uint32_t id : {kStart, kEnd, kFirst, kCount}) {
        onNotify(ControlId{id}, nc::EN_CHANGE, [this, id] {
            if (m_writing)
                return;
            m_changed = true;
            // A typed count ends the automatic one, so Validate reads the edit instead of
            // computing the count from the free space.
            if (id == kCount)
                m_automaticCount = false;
        });
        onNotify(ControlId{id}, nc::EN_KILLFOCUS, [this] { Validate(); });
    }
    const std::pair<std::uint32_t, std::uint32_t> spins[] = {
        {kStartSpin, kStart}, {kEndSpin, kEnd}, {kFirstSpin, kFirst}, {kCountSpin, kCount}};
    for (const auto& pair : spins) {
        // A copy for each pass, captured by value, so every spin's handler keeps the id of its own
        // edit.
        const std::uint32_t edit = pair.second;
        onNotifyEx(ControlId{pair.first}, nc::UDN_DELTAPOS, [this, edit](zt::ui::Notify& n) { OnSpin(edit, n); });
    }
}

int64_t ZTPartialLoadDlg::Span() const { return std::max<int64_t>(m_start + m_end, 1); }

int64_t ZTPartialLoadDlg::ReadEdit(std::uint32_t id) const
{
    // The edits hold signed 32-bit integers; anything else reads as the nearest of them, or 0.
    const std::string text = itemText(ControlId{id});
    errno = 0;
    // Parsing stops at the first character that is no digit: "12abc" gives 12 and an empty edit 0.
    // Numbers too long for 64 bits come back as the 64-bit limit, which the clamp below then
    // reduces.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return LimitToRange(static_cast<int64_t>(v), -kLimit - 1, kLimit);
}

void ZTPartialLoadDlg::WriteEdit(std::uint32_t id, int64_t value)
{
    // While this is set the EN_CHANGE handler returns early, so a value written by the program
    // neither counts as typed nor ends the automatic count.
    m_writing = true;
    setItemInt(ControlId{id}, value);
    m_writing = false;
}

bool ZTPartialLoadDlg::onInitDialog()
{
    // The application font, without the label convention: typed text (a "<" in a comment) stays as typed.
    setFont(ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont()));
    // The edits must be filled before Validate runs below, because it takes its values from them
    // and not from the members.
    WriteEdit(kStart, -m_start);
    WriteEdit(kEnd, m_end);
    WriteEdit(kFirst, m_first);
    WriteEdit(kCount, m_count);
    WriteEdit(kOriginalStart, -m_fileStart);
    WriteEdit(kOriginalEnd, m_fileEnd);
    WriteEdit(kOriginalFirst, 1);
    WriteEdit(kOriginalRecords, m_fileRecords);
    const bool several = m_fileRecords > 1;
    for (std::uint32_t id : {kFirst, kCount, kFirstSpin, kCountSpin})
        enableItem(ControlId{id}, several);
    // With several records the count starts out as large as the limit allows. A single record
    // leaves the record fields disabled, and only the sample range can shrink the selection.
    if (several) {
        m_count = static_cast<int>(LimitToRange(m_maximum / Span(), int64_t{0}, kLimit));
        m_automaticCount = true;
    }
    setItemText(ControlId{kMaximumSize}, FormatRoundedBinarySize64(m_maximum) + "Samples");
    Validate();
    return true;
}

void ZTPartialLoadDlg::Validate()
{
    // The start is settled first because the end must lie at least one sample after it. In a file
    // from -100 to 900, a typed start of -200 becomes -100 and a typed end of -150 becomes -99, a
    // span of 1.
    const int64_t s = LimitToRange(ReadEdit(kStart), -m_fileStart, m_fileEnd - 1);
    m_start = -s;
    m_end = LimitToRange(ReadEdit(kEnd), s + 1, m_fileEnd);
    m_first = static_cast<int>(LimitToRange(ReadEdit(kFirst), int64_t{1}, int64_t{std::max(m_fileRecords, 1)}));
    const int64_t fit = m_maximum / Span();
    const int64_t wanted = m_automaticCount ? fit : ReadEdit(kCount);
    // The count stops at the file's last record: with 20 records and a first record of 18, at most
    // 3 remain. One is the least even when fit is 0, and the size check below then refuses the
    // selection.
    m_count = static_cast<int>(LimitToRange(wanted, int64_t{1}, std::max<int64_t>(int64_t{m_fileRecords} - m_first + 1, 1)));
    // A count that reaches the limit follows later range changes. With a maximum of 1000 samples
    // and a span of 200, fit is 5; narrowing the span to 100 raises an automatic count to 10, if
    // the file has that many records.
    m_automaticCount = m_count >= fit;
    WriteEdit(kStart, -m_start);
    WriteEdit(kEnd, m_end);
    WriteEdit(kFirst, m_first);
    WriteEdit(kCount, m_count);
    // This cannot overflow: start, end and count are each at most 2147483647, so the product stays
    // just below the 64-bit maximum.
    const int64_t selected = Span() * m_count;
    setItemText(ControlId{kSelectedSize}, FormatRoundedBinarySize64(selected) + "Samples");
    m_allowed = selected <= m_maximum;
    enableItem(ControlId{zt::ui::kIdOk}, m_allowed);
    m_changed = false;
}

void ZTPartialLoadDlg::OnSpin(std::uint32_t edit, const zt::ui::Notify& n)
{
    // The delta is subtracted, so a step of -1 turns 5 into 6. Validate then brings a value
    // outside the file back into range.
    WriteEdit(edit, ReadEdit(edit) - n.delta);
    Validate();
}

void ZTPartialLoadDlg::onOK()
{
    // Text typed since the last Validate is only checked and corrected here, and the dialog stays
    // open so the operator sees the corrected numbers. A further OK takes them.
    if (m_changed) {
        Validate();
        return;
    }
    if (m_allowed)
        endDialog(zt::ui::kIdOk);
}

// A null pointer skips that value. The start is given as samples before the trigger, with the
// opposite sign to the one shown in the edit.
void ZTPartialLoadDlg::GetSelection(int64_t* start, int64_t* end, int* first, int* count) const
{
    if (start)
        *start = m_start;
    if (end)
        *end = m_end;
    if (first)
        *first = m_first;
    if (count)
        *count = m_count;
}
