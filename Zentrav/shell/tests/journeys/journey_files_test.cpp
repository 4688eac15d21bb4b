// Journey 5: channels to files and back, as an operator does it. A record too deep for the memory
// the program keeps (Deep View) is saved as a split file and as one signal file through Save
// Channel's dialog; the signal file comes back through Load Channel with a partial range, the
// split file through the SplitFile playback pane, and an ASCII export is read back.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornids.h"

#include "engine/IDirectVornBuffer.h"

#include "journey_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewChannelMultiFileAb.h"
#include "panels/ZTSplitFileSave.h"
#include "panels/ZTSystemPrprtBar.h"
#include "shell/ZTAppServices.h"
#include "shell/ZTPartialLoadDlg.h"
#include "shell/ZTSaveSignalDlg.h"
#include "shell/ZTSigOpenDialog.h"
#include "shell/ZentravOptionsDlg.h"
#include "ui/controls.h"
#include "ui/filedialog.h"
#include "views/ZTDisplay.h"
#include "views/ZTZoomDMBDialog.h"
#include "win/files.h"

namespace {

using journeys::Journey;
using journeys::ProcessEvents;
using journeys::PumpUntil;
using journeys::Read;
using journeys::Record;
namespace fs = std::filesystem;
namespace sim = journeys::sim;

// A signal file read whole by the data-object library: its codes, and the samples before its
// trigger.
struct SignalFile {
    std::vector<int32_t> codes;
    int64_t pre = 0;
    int32_t records = 0;
};

SignalFile ReadSignalFile(const fs::path& path)
{
    SignalFile f;
    zt::com::ComPtr<IVornBuffer> b;
    if (CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()) != S_OK)
        return f;
    const auto name = zt::com::bstrFromPath(path.string());
    BufferDesc desc;
    if (FAILED(b->GetBufferDescFromHeader(name->get(), &desc)) || desc.size <= 0)
        return f;
    f.records = desc.records;
    f.pre = static_cast<int64_t>(std::llround(-desc.start * double(desc.size) / (desc.finish - desc.start)));
    constexpr int32_t kWhole = 0x7FFFFFFF;
    if (FAILED(b->Load(name->get(), 0, kWhole, kWhole, kWhole)))
        return f;
    int64_t size = 0;
    std::intptr_t base = 0;
    b->get_Size(&size);
    b->get_BaseData(&base);
    if (base)
        f.codes.assign(reinterpret_cast<const int32_t*>(base),
                       reinterpret_cast<const int32_t*>(base) + size * std::max(desc.records, 1));
    return f;
}

class Files : public Journey {
protected:
    // The journeys' board with a memory far deeper than the program keeps in memory.
    std::string SimText() const override
    {
        std::string text = journeys::JourneysSimText();
        const std::string header = "[system 1]\n";
        const size_t at = text.find(header);
        if (at != std::string::npos)
            text.insert(at + header.size(), "memory = 256Mi\n");
        return text;
    }

    // Types the name of a file into a file dialog (which shows its folder) and presses Enter.
    void AcceptFile(zt::ui::ExtendedFileDialog& d, const fs::path& path)
    {
        ASSERT_EQ(fs::path(d.fileDialog()->directory().absolutePath().toStdString()), path.parent_path());
        auto* edit = d.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setFocus(Qt::MouseFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(path.filename().string()));
        auto* box = d.fileDialog()->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(box, nullptr);
        QPushButton* accept = box->button(d.fileDialog()->acceptMode() == QFileDialog::AcceptSave
                                              ? QDialogButtonBox::Save
                                              : QDialogButtonBox::Open);
        ASSERT_NE(accept, nullptr);
        ASSERT_TRUE(accept->isEnabled());
        QTest::keyClick(edit, Qt::Key_Return);
        ProcessEvents();
    }

    // A dialog that has just come up becomes the active window, as it does on the operator's
    // screen, so that leaving a field (Tab) is seen by the field.
    static void Activate(QWidget& dialog)
    {
        dialog.activateWindow();
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &dialog; }))
            << "the dialog did not become the active window";
    }

    // The file dialog's type of that text, picked in its list.
    void PickType(zt::ui::ExtendedFileDialog& d, const std::string& text)
    {
        PickIn(d.fileDialog()->findChild<QComboBox*>("fileTypeCombo"), text);
    }

    // The depth page of the board's bar, in front.
    zt::ui::Dialog* DepthPage()
    {
        auto* bar = dynamic_cast<ZTSystemPrprtBar*>(FirstSystem()->GetSystemPropertyBar());
        zt::ui::Dialog* page = bar ? bar->GetDepthPage() : nullptr;
        EXPECT_NE(page, nullptr);
        if (page)
            ShowPage(page);
        return page;
    }

    // A Deep View notice, answered with OK.
    void ExpectNotice(const std::string& caption)
    {
        modals_.Expect<CDecimationInfoDlg>([caption, this](CDecimationInfoDlg& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), caption);
            Click(&d, zt::ui::kIdOk);
        });
    }

    // The message boxes shown so far, for a failure's message.
    std::string Boxes() const
    {
        std::string text;
        for (const zt::ui::RecordedCall& c : ui_.callsOf(zt::ui::RecordedCall::Kind::MessageBox))
            text += "\nmessage: " + c.text;
        return text;
    }

    ZTChannel* NewestChannel(int before) const
    {
        ZTSystem* s = FirstSystem();
        return s && s->GetChannelCount() == before + 1 ? s->GetChannelAt(before) : nullptr;
    }
};

TEST_F(Files, SaveLoadSplitPlaybackAndAsciiExport)
{
    ZTSystem* system = FirstSystem();
    ZTCard* card = system->GetCard();
    ZTChannel* ch1 = Channel(1);
    const fs::path folder = dir_ / "files";
    fs::create_directories(folder);
    Menu(ztcmd::StopCapture);

    // Preferences: the journey's folder for signal files, and the least memory for a record
    // (16 MiB, four bytes a sample).
    modals_.Expect<ZentravOptionsDlg>([&](ZentravOptionsDlg& d) {
        Type(&d, ZentravOptionsDlg::kLoadPath, folder.string(), true);
        Type(&d, ZentravOptionsDlg::kSavePath, folder.string(), true);
        Type(&d, ZentravOptionsDlg::kBufferSize, "4", true);
        EXPECT_EQ(Text(&d, ZentravOptionsDlg::kBufferSize), "4");
        Click(&d, zt::ui::kIdOk);
    });
    Menu(ztframe::Preferences);
    ASSERT_EQ(App().Services().GetDMBufferSize(), int64_t{16} << 20);
    ASSERT_EQ(App().GetDefaultSavePath(), folder.string());

    // The depth page: 6 Mi samples after the trigger, more than 4 Mi samples fit: Deep View.
    ExpectNotice("Entering Deep View Mode");
    zt::ui::Dialog* depth = DepthPage();
    ASSERT_NE(depth, nullptr);
    Type(depth, ZTTriggerDepthPrprtDlg::kPostEdit, "6291456");
    ASSERT_TRUE(PumpUntil([&] { return card->IsDeepView() && system->GetDecDisplay(); }))
        << "no Deep View for " << card->GetPostTriggerSize() << " samples after the trigger";
    const int64_t record = card->GetPreTriggerSize() + card->GetPostTriggerSize();
    ASSERT_GT(record, int64_t{4} << 20);

    // One Shot: the deep record.
    ASSERT_NO_FATAL_FAILURE(OneShot());
    // HasData waits for the buffer only briefly: a display's update may be fetching into it.
    ASSERT_TRUE(PumpUntil([&] { return ch1->HasData() && ch1->IsDeepMemory(); })) << "One Shot brought no deep record";

    // Tools > Save signal files directory: Ch 01 in files of 1 Mi samples.
    const int64_t fileSize = int64_t{1} << 20;
    const int64_t files = (record + fileSize - 1) / fileSize;
    modals_.Expect<ZTSplitFileSave>([&](ZTSplitFileSave& d) {
        Type(&d, ZTSplitFileSave::kFolder, (folder / "split").string(), true);
        Pick(&d, ZTSplitFileSave::kChannel, ch1->GetName());
        Type(&d, ZTSplitFileSave::kFileSize, std::to_string(fileSize), true);
        Type(&d, ZTSplitFileSave::kDirectoryPrefix, "run", true);
        EXPECT_EQ(Text(&d, ZTSplitFileSave::kFiles), std::to_string(files));
        Click(&d, ZTSplitFileSave::kSave);
    });
    Menu(ztframe::SaveSignalFilesDirectory);
    const fs::path set = folder / "split" / "run_CH01";
    std::vector<fs::path> pieces;
    for (int64_t i = 1; i <= files; ++i)
        pieces.push_back(set / "Folder.00001" / ("AA-" + std::to_string(i) + ".sig"));
    for (const fs::path& p : pieces)
        ASSERT_TRUE(fs::is_regular_file(p)) << p << " was not written" << Boxes();

    // The same set onto a disk with no room: the user is told the file and the system's reason.
    const fs::path noRoom = folder / "full" / "run_CH01" / "Folder.00001";
    zt::win::injectSaveFailureForTests(noRoom, zt::win::FileError::NoSpace);
    ui_.clear();
    modals_.Expect<ZTSplitFileSave>([&](ZTSplitFileSave& d) {
        Type(&d, ZTSplitFileSave::kFolder, (folder / "full").string(), true);
        Pick(&d, ZTSplitFileSave::kChannel, ch1->GetName());
        Type(&d, ZTSplitFileSave::kFileSize, std::to_string(fileSize), true);
        Type(&d, ZTSplitFileSave::kDirectoryPrefix, "run", true);
        Click(&d, ZTSplitFileSave::kSave);
    });
    Menu(ztframe::SaveSignalFilesDirectory);
    zt::win::injectSaveFailureForTests(noRoom, zt::win::FileError::None);
    EXPECT_NE(Boxes().find((noRoom / "AA-1.sig").string() + ": No space left on device"), std::string::npos)
        << Boxes();
    EXPECT_FALSE(fs::exists(noRoom / "AA-1.sig"));

    // File > Save Channel: Ch 01 as one signal file, the only type a decimated record offers.
    const fs::path saved = folder / "deep.sig";
    modals_.Expect<ZTSaveSignalDlg>([&](ZTSaveSignalDlg& d) {
        Pick(&d, ZTSaveSignalDlg::kChannel, ch1->GetName());
        EXPECT_EQ(d.typeId(), ZTSaveSignalDlg::kTypeSignal);
        AcceptFile(d, saved);
    });
    Menu(ztframe::SaveChannel);
    ASSERT_TRUE(fs::is_regular_file(saved)) << "Save Channel wrote no file";
    const SignalFile whole = ReadSignalFile(saved);
    ASSERT_EQ(int64_t(whole.codes.size()), record) << "the file does not hold the whole record";
    // The board's square: high at the trigger, 30 % of the time high.
    {
        const int32_t high = whole.codes[whole.pre];
        const int32_t low = whole.codes[whole.pre - 1];
        EXPECT_NE(high, low);
        const auto highs = std::count(whole.codes.begin(), whole.codes.end(), high);
        const auto lows = std::count(whole.codes.begin(), whole.codes.end(), low);
        EXPECT_EQ(highs + lows, record) << "codes other than the square's two levels";
        EXPECT_NEAR(double(highs) / double(record), sim::kSquareDuty, 0.001);
    }
    // Each piece of the split file holds its part of the record.
    for (size_t i = 0; i < pieces.size(); ++i) {
        const SignalFile piece = ReadSignalFile(pieces[i]);
        const int64_t from = int64_t(i) * fileSize;
        ASSERT_EQ(int64_t(piece.codes.size()), std::min(fileSize, record - from)) << pieces[i];
        EXPECT_TRUE(std::equal(piece.codes.begin(), piece.codes.end(), whole.codes.begin() + from)) << pieces[i];
    }

    // The depth page: back to 8192 samples, out of Deep View.
    ExpectNotice("Leaving Deep View Mode");
    depth = DepthPage();
    ASSERT_NE(depth, nullptr);
    Type(depth, ZTTriggerDepthPrprtDlg::kPostEdit, "8192");
    ASSERT_TRUE(PumpUntil([&] { return !card->IsDeepView() && ActiveDisplay(); })) << "Deep View did not end";
    // One record that fits, and the board still.
    Menu(ztcmd::StopCapture);
    ASSERT_NO_FATAL_FAILURE(OneShot());
    ASSERT_TRUE(PumpUntil([&] { return ch1->HasData() && !ch1->IsDecimated(); })) << "One Shot brought no record";

    // File > Load Channel: the saved file, 4000 samples before the trigger to 150000 after.
    int count = system->GetChannelCount();
    modals_.Expect<ZTSigOpenDialog>([&](ZTSigOpenDialog& d) { AcceptFile(d, saved); });
    modals_.Expect<ZTPartialLoadDlg>([&](ZTPartialLoadDlg& d) {
        EXPECT_FALSE(d.isItemEnabled(zt::ui::ControlId{zt::ui::kIdOk})) << "OK for the whole file, which does not fit";
        Type(&d, ZTPartialLoadDlg::kStart, "-4000", true);
        Type(&d, ZTPartialLoadDlg::kEnd, "150000", true);
        Click(&d, zt::ui::kIdOk);
    });
    Menu(ztframe::LoadChannel);
    ZTChannel* loaded = NewestChannel(count);
    ASSERT_NE(loaded, nullptr) << "Load Channel made no channel";
    EXPECT_EQ(loaded->GetKind(), ZTChannel::kKindFile);
    const Record part = Read(loaded);
    ASSERT_EQ(part.trigger, 4000);
    ASSERT_EQ(part.codes.size(), 154000u);
    EXPECT_TRUE(std::equal(part.codes.begin(), part.codes.end(), whole.codes.begin() + (whole.pre - 4000)))
        << "the loaded samples are not the saved ones";

    // Tools > SplitFile PlayBack: the set of the split save.
    count = system->GetChannelCount();
    ui_.answerBox(zt::ui::IDYES); // "This set of SplitFiles contains ..."
    modals_.Expect<ZTDialogNew>([&](ZTDialogNew& d) {
        ZTDialogNewChannel* chooser = d.ChannelPane();
        ASSERT_NE(chooser, nullptr);
        ASSERT_EQ(chooser->ShownKind(), ztnew::kSplitFile);
        auto* pane = dynamic_cast<ZTDialogNewChannelSplitFile*>(chooser->Pane(ztnew::kSplitFile));
        ASSERT_NE(pane, nullptr);
        ASSERT_NO_FATAL_FAILURE(Activate(d));
        Type(pane, ZTDialogNewChannelMultiFileAb::kFolderEdit, set.string(), true);
        ASSERT_EQ(pane->GetSets().size(), 1u);
        EXPECT_EQ(pane->GetList()->itemText(0, 2), std::to_string(files));
        Click(&d, zt::ui::kIdOk);
    });
    Menu(ztframe::SplitFilePlayBack);
    ZTChannel* playback = NewestChannel(count);
    ASSERT_NE(playback, nullptr) << "SplitFile playback made no channel";
    EXPECT_EQ(playback->GetKind(), ZTChannel::kKindSplitFilePlayback);
    EXPECT_EQ(playback->GetTotalRecordCount(), files);
    // Record by record the display shows the pieces: the first, then two steps on (the channel
    // holds the file of the trace's record).
    ZTTrace* trace = ActiveDisplay() ? ActiveDisplay()->FindTrace(playback) : nullptr;
    ASSERT_NE(trace, nullptr) << "the playback channel is not on the display";
    auto playsPiece = [&](int64_t i) {
        const Record r = Read(playback);
        const int64_t from = i * fileSize;
        return trace->GetCurrentRecord() == i && int64_t(r.codes.size()) == std::min(fileSize, record - from) &&
               std::equal(r.codes.begin(), r.codes.end(), whole.codes.begin() + from);
    };
    EXPECT_TRUE(PumpUntil([&] { return playsPiece(0); })) << "record 1 is not the first piece";
    ToolBar(ztdispcmd::NextRecord);
    ToolBar(ztdispcmd::NextRecord);
    EXPECT_TRUE(PumpUntil([&] { return playsPiece(2); })) << "record 3 is not the third piece";

    // File > Save Channel as ASCII: the loaded part, in volts with a time column, read back.
    const fs::path text = folder / "part.asc";
    modals_.Expect<ZTSaveSignalDlg>([&](ZTSaveSignalDlg& d) {
        Pick(&d, ZTSaveSignalDlg::kChannel, loaded->GetName());
        PickType(d, "ASCII file(*.asc)");
        EXPECT_EQ(d.typeId(), ZTSaveSignalDlg::kTypeAscii);
        EXPECT_EQ(d.isItemChecked(zt::ui::ControlId{ZTSaveSignalDlg::kTimeColumn}), 1);
        AcceptFile(d, text);
    });
    Menu(ztframe::SaveChannel);
    std::ifstream in(text, std::ios::binary);
    ASSERT_TRUE(in) << "Save Channel wrote no ASCII file";
    std::string line;
    std::vector<std::string> head;
    for (int i = 0; i < 13 && std::getline(in, line); ++i)
        head.push_back(line);
    ASSERT_EQ(head.size(), 13u);
    EXPECT_EQ(head[0], "----------------------\r");
    EXPECT_EQ(head[1], "Start address  = \t-4000\r");
    EXPECT_EQ(head[2], "Data length    = \t154000\r");
    EXPECT_EQ(head[12], "----------------------\r");
    size_t n = 0, wrong = 0;
    while (std::getline(in, line) && n < part.codes.size()) {
        double t = 0, v = 0;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        fields >> t >> v;
        const double wantT = double(int64_t(n) - part.trigger) * part.period;
        wrong += !fields || std::abs(t - wantT) > 1e-9 || std::abs(v - part.volts[n]) > 1e-6;
        ++n;
    }
    EXPECT_EQ(n, part.codes.size()) << "lines of samples";
    EXPECT_EQ(wrong, 0u) << "lines that are not the channel's time and value";
    // The square is high at the trigger: +0.5 V.
    ASSERT_GT(part.volts.size(), 4000u);
    EXPECT_NEAR(part.volts[4000], sim::kSquareAmplitude, 0.001);
    EXPECT_FALSE(std::getline(in, line)) << "more lines than samples";

    ASSERT_NO_FATAL_FAILURE(Grab("files"));
}

} // namespace
