// File > Save Channel's dialog with the main frame, a board system and file channels: the state
// of its controls by channel, type and clicks; what it answers; the comment; Split; and the files
// the save writes from its answers.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "../../model/tests/signal_file.h"
#include "vornglobal.h"

#include "frame_fixture.h"
#include "signal_dialogs.h"

#include <filesystem>
#include <functional>

#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "model/ZTChannel.h"
#include "shell/ZTSaveSignalDlg.h"
#include "testkit/testkit.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayMenus.h"
#include "win/files.h"

using namespace frametest;
using sigtest::State;
using sigtest::WhenModal;
namespace fs = std::filesystem;
using D = ZTSaveSignalDlg;

namespace {

// One board system with two channels to save: the board's own single-record channel and a file
// channel read back from a three-record file. The channel pointers are plain and the fixture
// deletes neither, so they are to be used only while the system in fx lives.
struct SaveFixture {
    FrameFixture fx;
    zt::testkit::TempDir dir;
    ZTSystem* system = nullptr;
    ZTChannel* single = nullptr; // the board's first channel: one record
    ZTChannel* multi = nullptr;  // a file channel of three records

    SaveFixture()
    {
        // The board comes first because NewSystem below takes its card from fx.cards[0].
        fx.Boards({"Main"});
        // The program's child frames: a display leaves its channels while its system still lives.
        fx.programFrames = true;
        system = fx.NewSystem(Kind::Display, fx.cards[0].get());
        single = system->GetChannelAt(0);
        // The comment makes the two channels tell apart in the dialog: the tests expect "board
        // one" for this one and an empty edit for the file channel, which gets no comment here.
        single->SetComment("board one");
        const fs::path source = dir / "three.sig";
        WriteSignalFile(source.string(), 3);
        auto* channel = new ZTChannel(system, source.string(), 0, 3, 10, 90);
        // EXPECT and not ASSERT: gtest's ASSERT macros return from the function, which a
        // constructor does not allow. A refused channel is therefore reported, but the
        // construction goes on.
        EXPECT_TRUE(system->AddChannel(channel, ZTSystem::kFirstDisplay, true));
        multi = channel;
        ProcessAll();
    }

    // Ctrl+S saves the channel under the mouse: the menu at the file trace's zero line makes it that.
    void PointAtTheFileTrace()
    {
        // The ASSERTs below end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        auto* display = dynamic_cast<ZTDisplay*>(system->views().front());
        ASSERT_NE(display, nullptr);
        ZTTrace* trace = display->FindTrace(multi);
        ASSERT_NE(trace, nullptr);
        // Move first, then ask for the height: ValueToY(0.0) in the next line has to give the zero
        // line at the new position.
        trace->SetPosition(3.0);
        // The menu is built for its side effect, the context trace, which the next line checks
        // before a test relies on it.
        display->BuildContextMenu(1, trace->ValueToY(0.0));
        ASSERT_EQ(display->GetContextTrace(), trace);
    }
};

// A copy of the dialog's controls, taken while it is open and compared after it has closed. A
// state has three places, which the expectations use as visible, enabled and checked, with "-"
// where one does not hold: "-EC" is a hidden box that is still checked.
struct Seen {
    std::vector<std::string> types;
    std::string format, time, split, second, splitButton, comment;
    std::string secondText, commentText;
};

// Call it from inside WhenModal, before Accept ends the dialog. It returns strings only, so
// nothing in the result refers to a control.
Seen Look(D& d)
{
    Seen s;
    s.types = sigtest::TypeTexts(d);
    s.format = State(d, D::kAsciiFormat);
    s.time = State(d, D::kTimeColumn);
    s.split = State(d, D::kSplitRecords);
    s.second = State(d, D::kSecondFile);
    s.splitButton = State(d, D::kSplit);
    s.comment = State(d, D::kComment);
    s.secondText = d.itemText(zt::ui::ControlId{D::kSecondFile});
    s.commentText = d.itemText(zt::ui::ControlId{D::kComment});
    return s;
}

// Table test: each row opens a new dialog on the shared fixture, applies the type and the clicks,
// and compares both what the controls showed and what the getters answer after OK.
TEST(SaveSignalDialog, ControlsAndAnswersFollowChannelTypeAndClicks)
{
    SaveFixture f;
    ASSERT_NE(f.multi, nullptr);
    ASSERT_EQ(f.multi->GetTotalRecordCount(), 3);
    // The order matters: typeIndex counts in this list from 0, while GetTypeId answers from 1, so
    // index 2, the parameters file, is type 3.
    const std::vector<std::string> all3 = {"ASCII file(*.asc)", "Zentrav signal file(*.sig)",
                                           "Zentrav waveform parameters file(*.wfp)"};
    // The second-file box changes meaning with the type. For a signal save it adds the wfp file.
    // For a parameters save it adds the sig file and starts checked, so clicking it off gives
    // onlyParameters, while saveParameters stays true.
    struct Row {
        const char* name;
        bool multi;
        int typeIndex;                 // -1: the initial type
        std::vector<std::uint32_t> clicks;
        Seen want;
        int type;
        bool split, saveParameters, onlyParameters, timeColumn;
    };
    // Seen: types, 1243, 1244, 1245, 1365, 1388, 1392, 1365's text, 1392's text.
    const Row rows[] = {
        {"single record, signal", false, -1, {},
         {all3, "-E-", "-EC", "-E-", "VE-", "V--", "VE-", "Save wfp file", "board one"}, 2, false, false, false, true},
        {"single record, signal, wfp too", false, -1, {D::kSecondFile},
         {all3, "-E-", "-EC", "-E-", "VEC", "V--", "VE-", "Save wfp file", "board one"}, 2, false, true, false, true},
        {"multiple records, signal", true, -1, {},
         {all3, "-E-", "-EC", "VE-", "VE-", "V--", "VE-", "Save wfp file", ""}, 2, false, false, false, true},
        {"multiple records, signal, split", true, -1, {D::kSecondFile, D::kSplitRecords},
         {all3, "-E-", "-EC", "VEC", "V--", "V--", "VE-", "Save wfp file", ""}, 2, true, false, false, true},
        {"multiple records, ASCII without time column", true, 0, {D::kTimeColumn},
         {all3, "VE-", "VE-", "VE-", "-E-", "V--", "V--", "Save wfp file", "None"}, 1, false, false, false, false},
        {"multiple records, parameters", true, 2, {},
         {all3, "-E-", "-EC", "-E-", "VEC", "V--", "VE-", "Save sig file", ""}, 3, false, true, false, true},
        {"multiple records, parameters only", true, 2, {D::kSecondFile},
         {all3, "-E-", "-EC", "-E-", "VE-", "V--", "VE-", "Save sig file", ""}, 3, false, true, true, true},
    };
    // The channel is selected before the dialog is constructed, and the GetChannel check below
    // expects the dialog to have picked it up from the system.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        f.system->SetSelectedChannel(row.multi ? f.multi : f.single);
        D dialog(f.dir.path().string(), f.system, false, false, f.fx.frame.get());
        Seen seen;
        // doModal blocks, so the operator's part is handed over beforehand and runs while the
        // dialog is up. It writes to seen by reference, and *ran tells afterwards that it really
        // ran.
        auto ran = WhenModal<D>([&](D& d) {
            if (row.typeIndex >= 0)
                sigtest::ChooseType(d, row.typeIndex);
            // Clicks follow the type, since the type decides which controls can be used, and they
            // run in the listed order. In the split row the second file is checked first; checking
            // split then unchecks and disables it ("V--"), so GetSaveParameters answers false.
            for (std::uint32_t id : row.clicks)
                sigtest::Click(d, id);
            seen = Look(d);
            sigtest::Accept(d, "row");
        });
        ASSERT_EQ(dialog.doModal(), int(zt::ui::kIdOk));
        ASSERT_TRUE(*ran);
        EXPECT_EQ(seen.types, row.want.types);
        EXPECT_EQ(seen.format, row.want.format);
        EXPECT_EQ(seen.time, row.want.time);
        EXPECT_EQ(seen.split, row.want.split);
        EXPECT_EQ(seen.second, row.want.second);
        EXPECT_EQ(seen.splitButton, row.want.splitButton);
        EXPECT_EQ(seen.comment, row.want.comment);
        EXPECT_EQ(seen.secondText, row.want.secondText);
        EXPECT_EQ(seen.commentText, row.want.commentText);
        EXPECT_EQ(dialog.GetTypeId(), row.type);
        // Indexed by type id. Ids start at 1, so the first entry is only a filler: type 2 gives
        // "row.sig" from the accepted name "row".
        const char* ext[] = {"", ".asc", ".sig", ".wfp"};
        EXPECT_EQ(dialog.GetPathName(), (f.dir / (std::string("row") + ext[row.type])).string());
        EXPECT_EQ(dialog.GetChannel(), ZTItemData::Channel(row.multi ? f.multi : f.single));
        EXPECT_EQ(dialog.GetSplitRecords(), row.split);
        EXPECT_EQ(dialog.GetSaveParameters(), row.saveParameters);
        EXPECT_EQ(dialog.GetOnlyParameters(), row.onlyParameters);
        EXPECT_EQ(dialog.GetTimeColumn(), row.timeColumn);
    }
}

// A buffer small enough that any record is deep memory.
class TinyBuffer : public ZTCaptureServices {
public:
    int64_t GetBufferSize() const override { return 4; }
};

TEST(SaveSignalDialog, AMultipleRecordDeepMemoryChannelSplitsItsRecordsAsTextAndOffersSplit)
{
    TinyBuffer tiny;
    // The services are set through a global pointer to a local object. Restore is declared after
    // tiny and so is destroyed first, clearing the pointer before the object goes, also when an
    // ASSERT leaves the test early. The inner block ends the fixture earlier still, while the
    // services are in place.
    ZTSetCaptureServices(&tiny);
    struct Restore {
        ~Restore() { ZTSetCaptureServices(nullptr); }
    } restore;
    {
        SaveFixture f;
        IDirectZentravControl* control = f.fx.cards[0]->GetControl();
        // The order counts: the post-trigger size is set on the pending configuration, the record
        // limit is worked out again, and only then are three records asked for and the whole
        // applied.
        control->GetPendingConfig().SetPostTriggerSize(1024);
        control->UpdateMaxRecordCount();
        ASSERT_TRUE(control->SetRecordCount(3));
        ASSERT_TRUE(control->ApplyConfiguration());
        // Both preconditions are checked here, so that a wrong board setup is not mistaken for a
        // fault of the dialog.
        ASSERT_TRUE(f.single->IsDeepMemory());
        ASSERT_EQ(f.single->GetTotalRecordCount(), 3);
        f.system->SetSelectedChannel(f.single);
        struct Row {
            int typeIndex;
            std::vector<std::uint32_t> clicks;
            std::string split, second, splitButton;
            int type;
            bool splitRecords;
        };
        const Row rows[] = {
            {0, {}, "V-C", "---", "V--", 1, true},                   // ASCII: one file per record, always
            {1, {}, "VE-", "---", "VE-", 2, false},                  // signal: the operator's choice
            {1, {D::kSplitRecords}, "VEC", "---", "VE-", 2, true},
        };
        // These dialogs get true as their third argument, the deep memory case, and offer two
        // types: the parameters file is missing from the list.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.typeIndex);
            D dialog(f.dir.path().string(), f.system, true, false, f.fx.frame.get());
            Seen seen;
            WhenModal<D>([&](D& d) {
                sigtest::ChooseType(d, row.typeIndex);
                for (std::uint32_t id : row.clicks)
                    sigtest::Click(d, id);
                seen = Look(d);
                sigtest::Accept(d, "deep");
            });
            ASSERT_EQ(dialog.doModal(), int(zt::ui::kIdOk));
            EXPECT_EQ(seen.types, (std::vector<std::string>{"ASCII file(*.asc)", "Zentrav signal file(*.sig)"}));
            EXPECT_EQ(seen.split, row.split);
            EXPECT_EQ(seen.second.substr(0, 1), "-");
            EXPECT_EQ(seen.splitButton, row.splitButton);
            EXPECT_EQ(dialog.GetTypeId(), row.type);
            EXPECT_EQ(dialog.GetSplitRecords(), row.splitRecords);
            EXPECT_FALSE(dialog.GetSaveParameters());
        }
        // Split hands over to the main frame's split-file save and ends the dialog as cancelled.
        RouterSpy spy;
        // The frame outlives the spy, which is local to this block, so it is detached again below
        // before it goes out of scope.
        f.fx.frame->spy = &spy;
        D dialog(f.dir.path().string(), f.system, true, false, f.fx.frame.get());
        WhenModal<D>([&](D& d) { sigtest::Click(d, D::kSplit); });
        EXPECT_EQ(dialog.doModal(), int(zt::ui::kIdCancel));
        // Runs pending events before the spy is detached and read, so that a command still waiting
        // in the queue is counted too.
        ProcessAll();
        f.fx.frame->spy = nullptr;
        // Exactly one: the command must be neither lost nor run twice.
        EXPECT_EQ(std::count(spy.ran.begin(), spy.ran.end(), D::kSplitFileSaveCommand), 1);
        EXPECT_TRUE(dialog.paths().empty());
    }
}

TEST(SaveSignalDialog, ADecimatedDeepMemoryChannelOffersOnlySignalFilesAndGetsOne)
{
    SaveFixture f;
    f.system->SetSelectedChannel(f.single);
    // The type is left as the dialog opens it in both passes, so this also checks that signal is
    // the initial choice.
    for (const bool decimated : {false, true}) {
        D dialog(f.dir.path().string(), f.system, true, decimated, f.fx.frame.get());
        std::vector<std::string> types;
        WhenModal<D>([&](D& d) {
            types = sigtest::TypeTexts(d);
            sigtest::Accept(d, "deep");
        });
        ASSERT_EQ(dialog.doModal(), int(zt::ui::kIdOk));
        // Without the ASCII entry the signal type moves from index 1 to index 0. An id worked out
        // from the list position would then come out as ASCII, which the GetTypeId check below
        // rules out.
        if (decimated)
            EXPECT_EQ(types, std::vector<std::string>{"Zentrav signal file(*.sig)"});
        else
            EXPECT_EQ(types, (std::vector<std::string>{"ASCII file(*.asc)", "Zentrav signal file(*.sig)"}));
        // The signal entry is a signal save wherever it stands in the list.
        EXPECT_EQ(dialog.GetTypeId(), D::kTypeSignal);
        EXPECT_EQ(dialog.GetPathName(), (f.dir / "deep.sig").string());
    }
}

TEST(SaveSignalDialog, TheCommentFollowsChannelAndType)
{
    SaveFixture f;
    f.multi->SetComment("kept comment");
    f.system->SetSelectedChannel(f.multi);
    // Kept to show at the end that using the file dialog has not moved the process's working
    // directory, on which relative paths depend.
    const QString cwd = QDir::currentPath();
    {
        D dialog(f.dir.path().string(), f.system, false, false, f.fx.frame.get());
        std::string own, pasted, allText, asciiText, backText;
        std::string allState, asciiState, backState;
        // One session in a fixed order, each step building on the text the last one left. An
        // ASSERT in here leaves only the callback; Accept is then not reached, and the check for
        // kIdOk after doModal ends the test.
        WhenModal<D>([&](D& d) {
            auto* comment = dynamic_cast<zt::ui::Edit*>(d.item(D::kComment));
            ASSERT_NE(comment, nullptr);
            own = d.itemText(zt::ui::ControlId{D::kComment});
            // A paste of 300 characters keeps the first 255.
            comment->selectAll();
            // With everything selected the paste replaces the old comment, so the limit is
            // measured from an empty edit: 300 characters in, 255 kept.
            comment->insert(QString(300, QLatin1Char('p')));
            pasted = d.itemText(zt::ui::ControlId{D::kComment});
            // "All": empty and editable at the signal type.
            auto* channels = dynamic_cast<zt::ui::ComboBox*>(d.item(D::kChannel));
            ASSERT_NE(channels, nullptr);
            ASSERT_EQ(channels->getLBText(0), "All");
            channels->setCurSel(0);
            // Setting the selection from code is not an operator's choice, so the notification is
            // sent by hand to make the dialog follow the new channel.
            zt::ui::sendNotify(channels, zt::ui::nc::CBN_SELCHANGE);
            allText = d.itemText(zt::ui::ControlId{D::kComment});
            allState = State(d, D::kComment);
            // The edit is empty for "All", so this leaves just "typed". ASCII then shows a
            // disabled "None", and going back to signal must bring "typed" back: the dialog has to
            // remember the text across the type change.
            comment->insert(QStringLiteral("typed"));
            sigtest::ChooseType(d, 0);
            asciiText = d.itemText(zt::ui::ControlId{D::kComment});
            asciiState = State(d, D::kComment);
            sigtest::ChooseType(d, 1);
            backText = d.itemText(zt::ui::ControlId{D::kComment});
            backState = State(d, D::kComment);
            sigtest::Accept(d, "all");
        });
        ASSERT_EQ(dialog.doModal(), int(zt::ui::kIdOk));
        EXPECT_EQ(own, "kept comment");
        EXPECT_EQ(pasted, std::string(255, 'p'));
        EXPECT_EQ(allText, "");
        EXPECT_EQ(allState, "VE-");
        EXPECT_EQ(asciiText, "None");
        EXPECT_EQ(asciiState, "V--");
        EXPECT_EQ(backText, "typed");
        EXPECT_EQ(backState, "VE-");
        EXPECT_EQ(dialog.GetComment(), "typed");
        // "All" is answered as the code -1 and not as a channel.
        EXPECT_EQ(dialog.GetChannel(), ZTItemData::Code(-1));
    }
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(SaveSignalDialog, WithoutABoardTheSplitButtonIsGone)
{
    // SaveFixture always puts in a board, so this test builds its own frame and a system without a
    // card.
    FrameFixture fx;
    fx.programFrames = true;
    ZTSystem* system = fx.NewSystem(Kind::Display);
    ASSERT_EQ(system->GetCard(), nullptr);
    zt::testkit::TempDir dir;
    D dialog(dir.path().string(), system, false, false, fx.frame.get());
    std::string button, label;
    // The callback only reads and accepts nothing, so the dialog is expected to end as cancelled.
    WhenModal<D>([&](D& d) {
        button = State(d, D::kSplit);
        label = State(d, D::kSplitLabel);
    });
    EXPECT_EQ(dialog.doModal(), int(zt::ui::kIdCancel));
    EXPECT_EQ(button, "---");
    EXPECT_EQ(label.substr(0, 1), "-");
}

TEST(SaveSignalDialog, SaveChannelWritesTheCommentedSignalFile)
{
    SaveFixture f;
    // The dialog is expected to open in the system's last folder, so the bare name "run1" given
    // below ends up in the test's own folder.
    f.system->SetLastSaveFolder(f.dir.path().string());
    ASSERT_NO_FATAL_FAILURE(f.PointAtTheFileTrace());
    auto ran = WhenModal<D>([&](D& d) {
        auto* comment = dynamic_cast<zt::ui::Edit*>(d.item(D::kComment));
        ASSERT_NE(comment, nullptr);
        comment->selectAll();
        comment->insert(QStringLiteral("bench run"));
        sigtest::Accept(d, "run1");
    });
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    // sendEvent returns only after the key has been handled, dialog and save included, so the file
    // can be checked right after it.
    QApplication::sendEvent(f.fx.frame.get(), &save);
    ASSERT_TRUE(*ran);
    const fs::path written = f.dir / "run1.sig";
    ASSERT_TRUE(fs::exists(written));
    zt::com::ComPtr<IVornBuffer> buffer;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, buffer.putVoid()),
              S_OK);
    BufferDesc desc;
    // The file is read back through the data object's header reader and not through the channel,
    // so the checks see what was really written: the comment typed in the dialog and all three
    // records in one file.
    ASSERT_EQ(buffer->GetBufferDescFromHeader(zt::com::bstrFromPath(written.string())->get(), &desc), S_OK);
    EXPECT_EQ(zt::com::bstrToLatin1(desc.comment.get()), "bench run");
    EXPECT_EQ(desc.records, 3);
    EXPECT_EQ(f.system->GetLastSaveFolder(), f.dir.path().string());
}

// Ctrl+S on the file channel into a folder with no room: the one message names the file and the
// system's reason, and the file of that name that was there stays whole, with nothing beside it.
void ExpectASaveWithNoRoomToBeNamedWithItsReason(SaveFixture& f, const fs::path& folder,
                                                 const std::function<void()>& takeTheRoom)
{
    const fs::path target = folder / "run1.sig";
    // The old file has to be written before the room is taken; afterwards there would be none for
    // it.
    zt::testkit::writeFile(target, "the file saved before");
    takeTheRoom();
    f.system->SetLastSaveFolder(folder.string());
    ASSERT_NO_FATAL_FAILURE(f.PointAtTheFileTrace());
    auto ran = WhenModal<D>([&](D& d) { sigtest::Accept(d, "run1"); });
    // The file dialog asks whether to replace the file: Yes, as the operator answers.
    QTimer replace;
    // The question comes up while sendEvent below is still running, so no code after that call
    // could answer it. A short repeating timer looks for it from within the nested event loop.
    replace.setInterval(5);
    QObject::connect(&replace, &QTimer::timeout, [&] {
        // Another modal window, such as the save dialog itself, or none at all fails the cast, and
        // the timer simply tries again.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->button(QMessageBox::Yes)) {
            // Stopped before the click, so the timer cannot fire again while the click is being
            // handled.
            replace.stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    replace.start();
    // Drops earlier recorded calls, so the comparison below sees only this save's boxes and proves
    // there was exactly one.
    f.fx.ui.clear();
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QApplication::sendEvent(f.fx.frame.get(), &save);
    ASSERT_TRUE(*ran);
    std::vector<std::string> boxes;
    for (const zt::ui::RecordedCall& c : f.fx.ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox))
        boxes.push_back(c.text);
    EXPECT_EQ(boxes, std::vector<std::string>{"Fail to save signal file\n" + target.string() +
                                              ": No space left on device"});
    EXPECT_EQ(zt::testkit::readFile(target), "the file saved before");
    // Apart from the target only an entry named .filler may be there, so a partial or temporary
    // file left by the failed save is caught.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_TRUE(e.path() == target || e.path().filename() == ".filler") << e.path();
}

TEST(SaveSignalDialog, ASaveOntoAFullDiskNamesTheFileAndTheReasonAndKeepsTheOldFile)
{
    SaveFixture f;
    // Declared after the fixture and so destroyed before it: the file system is let go before the
    // temporary folder around it is removed.
    zt::testkit::FullFileSystem disk(f.dir / "full");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why() << "; the failure seam's test covers the message";
    ExpectASaveWithNoRoomToBeNamedWithItsReason(f, f.dir / "full", [&] { ASSERT_TRUE(disk.fill()); });
}

TEST(SaveSignalDialog, ASaveThatMeetsNoRoomNamesTheFileAndTheReasonAndKeepsTheOldFile)
{
    SaveFixture f;
    const fs::path folder = f.dir / "no-room";
    // The helper writes the earlier file in here first, so the folder must exist by then.
    fs::create_directories(folder);
    ExpectASaveWithNoRoomToBeNamedWithItsReason(f, folder, [&] {
        zt::win::injectSaveFailureForTests(folder, zt::win::FileError::NoSpace);
    });
    // The injected failure outlives this test unless taken back. A failed ASSERT in the helper
    // returns only from the helper, so this line is still reached.
    zt::win::injectSaveFailureForTests(folder, zt::win::FileError::None);
}

} // namespace
