// Journey 6, auto-save and playback: channels 1 and 2 of a board whose every capture carries its
// own number in its samples are auto-saved for ten records through the auto-save dialog while the
// board captures continuously; each channel's folder then holds exactly ten files, each of a
// capture of its own, and the AutoSave playback pane of the New dialog plays them back record by
// record on the display.
#include "journey_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornids.h"

#include "engine/IDirectZentravControl.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTMultiFileChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTAutoSaveDialog.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewChannelMultiFileAb.h"
#include "shell/ZTMainFrame.h"
#include "ui/childframe.h"
#include "ui/controls.h"
#include "views/ZTDisplay.h"

namespace {

namespace fs = std::filesystem;
using Pane = ZTDialogNewChannelMultiFileAb;

// Controls of the auto-save dialog and its page.
constexpr std::uint32_t kStart = 1094, kLongNames = 1511, kPause = 1072, kFolder = 1166, kRecords = 1086,
                        kStatus = 1194;

// Both channels carry a counting pattern that moves on by one code with every capture, so the
// first sample of a record tells which capture it is (the pattern wraps after 2^14 codes).
constexpr int kPatternBits = 14;
const char* const kSim = R"([simulator]
pace = fast
system_count = 1
[system 1]
name = "Journey"
channels = 2
memory = 64Ki
sample_bits = 14
[system 1 channel 1]
waveform = pattern
pattern_step = 1
[system 1 channel 2]
waveform = pattern
pattern_step = 1
)";

// The samples of record 0 of a signal file, read straight from the file.
std::vector<int32_t> FileSamples(const fs::path& file)
{
    zt::com::ComPtr<IVornBuffer> buffer;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, buffer.putVoid()),
              S_OK);
    if (!buffer || buffer->Load(zt::com::bstrFromPath(file.string())->get(), 1, 1, -1, -1) != S_OK) {
        ADD_FAILURE() << "cannot read " << file;
        return {};
    }
    int64_t size = 0;
    std::intptr_t data = 0;
    buffer->get_Size(&size);
    buffer->get_BaseData(&data);
    if (size <= 0 || data == 0)
        return {};
    const auto* p = reinterpret_cast<const int32_t*>(data);
    return {p, p + size};
}

// The power of two by which the codes of a counting pattern step.
int PatternShift(const std::vector<int32_t>& samples)
{
    for (size_t k = 1; k < samples.size(); ++k)
        if (const int32_t d = samples[k] - samples[k - 1]; d > 0)
            return std::countr_zero(static_cast<uint32_t>(d));
    return 0;
}

// The mark of the capture a record of the counting pattern came from: its first code, modulo the
// pattern's length. Captures n and n + k have marks k apart. -1 when the record does not count
// on by one code per sample.
int64_t CaptureMark(const std::vector<int32_t>& samples)
{
    constexpr int64_t mod = int64_t(1) << kPatternBits;
    if (samples.size() < 2)
        return -1;
    const int shift = PatternShift(samples);
    for (size_t k = 1; k < samples.size(); ++k) {
        const int64_t step = (int64_t(samples[k]) - samples[k - 1]) >> shift;
        if (step != 1 && step != 1 - mod)
            return -1;
    }
    return ((int64_t(samples[0]) >> shift) % mod + mod) % mod;
}

// The short name auto-save gives record `index` of a channel.
std::string RecordFileName(int index, int channel)
{
    char name[32];
    std::snprintf(name, sizeof name, "AS%04d%02d.sig", index, channel);
    return name;
}

// The .sig files under a folder, by name.
std::map<std::string, fs::path> SignalFiles(const fs::path& root)
{
    std::map<std::string, fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".sig")
            files[e.path().filename().string()] = e.path();
    return files;
}

// The current record of a channel, under its lock.
std::vector<int32_t> Samples(ZTChannel* channel)
{
    std::vector<int32_t> out;
    if (!channel->LockAndGetInfo(ZTChannel::kLockShared))
        return out;
    if (const int32_t* data = channel->GetSampleData(); data && channel->GetSamplesPerRecord() > 0)
        out.assign(data, data + channel->GetSamplesPerRecord());
    channel->UnlockBuffer(ZTChannel::kLockShared);
    return out;
}

class AutoSave : public journeys::Journey {
protected:
    std::string SimText() const override { return kSim; }
};

TEST_F(AutoSave, TenRecordsOfTwoChannelsAreSavedAndPlayedBackRecordByRecord)
{
    using journeys::PumpUntil;
    ZTSystem* system = FirstSystem();
    IDirectZentravControl* control = system->GetCard()->GetControl();
    // The dialog starts its own continuous capture: the one running since the start is stopped.
    Menu(ztcmd::StopCapture);
    ASSERT_TRUE(PumpUntil([&] { return !control->IsContinuous(); }));

    // Channels 1 and 2 checked in the tree, short names, the temporary folder, ten records, no
    // pause; Start, and the dialog waits for its "Done" line.
    const fs::path target = dir_ / "saved";
    bool done = false;
    modals_.Expect<ZTAutoSaveDialog>([&](ZTAutoSaveDialog& d) {
        ZTDlgChannelAutosave* page = d.Page();
        ZTAutoSaveTreeCtrl* tree = d.Tree();
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        for (int row : {0, 1}) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->stateImageRect(tree->topLevelItem(row)).center());
            journeys::ProcessEvents();
        }
        ASSERT_EQ(tree->GetCheckedCount(), 2);
        // Short names make the flat set of files that the AutoSave playback pane reads.
        if (page->isItemChecked(zt::ui::ControlId{kLongNames}))
            Click(page, kLongNames);
        Type(page, kFolder, target.string(), true);
        Type(page, kRecords, "10", true);
        if (page->isItemChecked(zt::ui::ControlId{kPause}))
            Click(page, kPause);
        Click(&d, kStart);
        EXPECT_TRUE(control->IsContinuous());
        done = PumpUntil([&] { return Text(page, kStatus) == "Done ..."; }, 120000);
        EXPECT_TRUE(done) << Text(page, kStatus);
        // The capture the run started ends with it.
        EXPECT_FALSE(control->IsContinuous());
        Click(&d, zt::ui::kIdCancel);
    });
    Menu(ztframe::AutoSaveSetup);
    ASSERT_EQ(modals_.Answered(), 1);
    ASSERT_TRUE(done);
    for (const zt::ui::RecordedCall& c : ui_.callsOf(zt::ui::RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << "message: " << c.text;

    // Exactly ten files per channel, none twice, none missing, each of a capture of its own, in
    // the order of the captures.
    const std::map<std::string, fs::path> files = SignalFiles(target);
    std::set<std::string> names, expected;
    for (const auto& [n, p] : files)
        names.insert(n);
    for (int channel : {1, 2})
        for (int i = 0; i < 10; ++i)
            expected.insert(RecordFileName(i, channel));
    ASSERT_EQ(names, expected);
    // Each file a whole record as the board channel holds it.
    const size_t record = Samples(Channel(1)).size();
    ASSERT_GT(record, 1000u);
    std::map<int, std::vector<std::vector<int32_t>>> saved; // by channel, in file order
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        int64_t first = -1, previous = -1;
        for (int i = 0; i < 10; ++i) {
            saved[channel].push_back(FileSamples(files.at(RecordFileName(i, channel))));
            const std::vector<int32_t>& samples = saved[channel].back();
            EXPECT_EQ(samples.size(), record) << i;
            const int64_t mark = CaptureMark(samples);
            ASSERT_GE(mark, 0) << i;
            if (i == 0)
                first = mark;
            // Captures after the first, counted modulo the pattern: always further on.
            const int64_t after = (mark - first + (int64_t(1) << kPatternBits)) % (int64_t(1) << kPatternBits);
            if (i > 0) {
                EXPECT_GT(after, previous) << i;
            }
            previous = after;
        }
    }

    // Playback: the AutoSave playback pane of the New dialog finds both sets in the folder; both
    // checked, OK.
    const int before = system->GetChannelCount();
    modals_.Expect<ZTDialogNew>([&](ZTDialogNew& d) {
        ZTDialogNewChannel* chooser = d.ChannelPane();
        ASSERT_NE(chooser, nullptr);
        zt::ui::ListView* kinds = chooser->KindList();
        int row = -1;
        for (int r = 0; r < kinds->itemCount(); ++r)
            if (kinds->itemText(r, 0) == "AutoSave playback")
                row = r;
        ASSERT_GE(row, 0);
        QTest::mouseClick(kinds->viewport(), Qt::LeftButton, {}, kinds->visualItemRect(kinds->topLevelItem(row)).center());
        journeys::ProcessEvents();
        ASSERT_EQ(chooser->ShownKind(), ztnew::kAutoSave);
        auto* pane = dynamic_cast<Pane*>(chooser->Pane(ztnew::kAutoSave));
        ASSERT_NE(pane, nullptr);
        Type(pane, Pane::kFolderEdit, target.string(), true);
        Click(pane, Pane::kSearchButton);
        zt::ui::ListView* sets = pane->GetList();
        ASSERT_EQ(sets->topLevelItemCount(), 2);
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(sets->itemText(r, 2), "10");
            sets->setCheck(r, true);
        }
        Click(&d, zt::ui::kIdOk);
    });
    Menu(ztframe::AutoSavePlayBack);
    ASSERT_EQ(modals_.Answered(), 2);
    ASSERT_EQ(system->GetChannelCount(), before + 2);
    std::map<int, ZTChannel83DosFlat*> played; // by the channel number in its files' names
    for (int i = before; i < system->GetChannelCount(); ++i) {
        auto* c = dynamic_cast<ZTChannel83DosFlat*>(system->GetChannelAt(i));
        ASSERT_NE(c, nullptr);
        std::string first;
        c->GetFileName(&first, 0, false);
        ASSERT_GE(first.size(), 6u);
        played[std::atoi(first.substr(first.size() - 6, 2).c_str())] = c;
        EXPECT_EQ(c->GetRecordCount(), 10);
    }
    ASSERT_TRUE(played.count(1) && played.count(2));

    // The display that shows them steps through the records with Next Record: record r of each
    // is file r of its channel, sample for sample.
    ZTDisplay* display = nullptr;
    std::map<int, ZTTrace*> traces;
    for (zt::ui::View* v : system->views())
        if (auto* d = dynamic_cast<ZTDisplay*>(v))
            for (ZTTrace* t : d->GetTraceList())
                for (int channel : {1, 2})
                    if (ZTDisplay::ChannelOf(t) == played[channel]) {
                        display = d;
                        traces[channel] = t;
                    }
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(traces.size(), 2u);
    Frame().activateChild(dynamic_cast<zt::ui::ChildFrame*>(display->frame()));
    journeys::ProcessEvents();
    ASSERT_EQ(Frame().activeView(), display);
    for (int r = 0; r < 10; ++r) {
        SCOPED_TRACE(r);
        if (r > 0) {
            ToolBar(ztdispcmd::NextRecord);
        }
        for (int channel : {1, 2}) {
            EXPECT_EQ(traces[channel]->GetCurrentRecord(), r) << channel;
            ZTChannel* c = played[channel];
            const std::vector<int32_t>& want = saved[channel][size_t(r)];
            EXPECT_TRUE(PumpUntil([&] { return Samples(c) == want; })) << "channel " << channel;
        }
    }
    Grab("autosave");
}

} // namespace
