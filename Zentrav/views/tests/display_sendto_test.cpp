// Send To: the entries read from the user's Send To folder of symbolic links, the sub-menu built
// from them, and a channel sent to a folder or a program as a signal file in the private
// temporary folder.
#include "../../model/tests/signal_file.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "model/ZTChannel.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystem.h"
#include "testkit/testkit.h"
#include "ui/menu.h"
#include "uicore/recording_ui.h"
#include "views/ZTSendTo.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a caller
// has to check for that before comparing two results.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary and is closed at the end of its statement, so the text is on disk
// before the mode changes. The owner gets read, write and execute rights.
void Executable(const fs::path& p, const std::string& text)
{
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms::owner_all);
}

class SendTo : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir.path() / "config");
        fs::create_directories(dir.path() / "tmp");
        fs::create_directories(dir.path() / "target");
        // Taken from the program's own lookup, which follows the XDG_CONFIG_HOME set by this
        // fixture. The links thus go into the temporary folder and not into the user's real one.
        folder = zt::win::userConfigFolder() / "SendTo";
        fs::create_directories(folder);
    }

    // A system with "Ch 01", a file channel of two records.
    ZTChannel* FileChannel()
    {
        // Made on first use, as some tests need no system. The unique_ptr owns it, so its
        // automatic deletion is switched off; otherwise it could be deleted twice.
        if (!system) {
            system = std::make_unique<ZTSystem>();
            system->setAutoDelete(false);
        }
        const std::string path = (dir.path() / "source.sig").string();
        WriteSignalFile(path, 2);
        // The probe reads the sample counts and the record count back from the header, and the
        // channel is then constructed with exactly these.
        int64_t pre = 0, post = 0;
        int32_t records = 0;
        EXPECT_TRUE(ProbeSignalFileHeader(path, &pre, &post, &records));
        auto* c = new ZTChannel(system.get(), path, 0, records, pre, post);
        EXPECT_TRUE(c->SetNumber(1));
        EXPECT_TRUE(system->AddChannel(c, ZTSystem::kNoView, false));
        return c;
    }

    // Dereferences the optional folder unchecked, so it may be called only where the private
    // temporary folder can be had.
    fs::path Temp(const std::string& name) const { return *zt::win::privateTempFolder() / name; }

    // Must stay declared before the two environment settings: members are initialised in this
    // order, and both build their value from this path. Destruction runs the other way, so the
    // variables are given up before the folder goes.
    zt::testkit::TempDir dir{"sendto"};
    zt::testkit::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    zt::testkit::ScopedEnv tmp{"TMPDIR", (dir.path() / "tmp").string()};
    fs::path folder;
    std::unique_ptr<ZTSystem> system;
    // Records the message boxes instead of showing them, so the tests can count them and read
    // their texts.
    zt::ui::RecordingUiServices ui;
};

TEST_F(SendTo, TheFolderGivesAtMost32UsableLinksInNameOrder)
{
    EXPECT_EQ(ZTSendToFolder(), dir.path() / "config" / "zentrav" / "SendTo");
    // The entries made from here to the loop must all be refused. Their names sort before "t00",
    // so any one let through would move the whole menu down and fail the first text comparison.
    Executable(dir.path() / "tool.sh", "#!/bin/sh\n");
    std::ofstream(dir.path() / "plain.txt") << "not a program";
    fs::create_symlink(dir.path() / "missing", folder / "aaa dangling");
    fs::create_symlink(dir.path() / "plain.txt", folder / "aab text");
    fs::create_symlink(dir.path() / "tool.sh", folder / ".hidden");
    // A program or folder in the folder itself is no link to one.
    Executable(folder / "aac program", "#!/bin/sh\n");
    fs::create_directory(folder / "aad folder");
    // 40 usable links against a limit of 32: t00 to t31 are taken and t32 to t39 are left out. Odd
    // numbers lead to the folder and even ones to the program, so both kinds are met.
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%02d.lnk", i);
        fs::create_symlink(i % 2 ? dir.path() / "target" : dir.path() / "tool.sh", folder / name);
    }
    std::unique_ptr<ZTSendToItem> chain = ZTReadSendToItems(folder);
    ASSERT_NE(chain, nullptr);
    QMenu menu;
    zt::ui::insertMenuSeparator(&menu, 0); // the resource's placeholder
    // The result counts the entries built. The item count below is 32 too, which shows that the
    // placeholder separator was replaced and not kept.
    EXPECT_EQ(BuildSendToMenu(&menu, chain.get()), 32);
    ASSERT_EQ(zt::ui::menuItemCount(&menu), 32);
    for (int i = 0; i < 32; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "t%02d", i);
        EXPECT_EQ(zt::ui::menuItemText(&menu, i), text);
        // Command ids follow the position: entry 0 has 5011 and entry 31 has 5042, the value of
        // Last checked below.
        EXPECT_EQ(zt::ui::menuItemId(&menu, i), 5011u + static_cast<uint32_t>(i));
    }
    std::string target;
    // Index 1 is t01, an odd link and so the folder; index 0 is t00, the program. The path given
    // is the link's resolved target and not the link itself.
    ASSERT_TRUE(chain->GetTargetPath(1, &target));
    EXPECT_EQ(target, fs::canonical(dir.path() / "target").string());
    ASSERT_TRUE(chain->GetTargetPath(0, &target));
    EXPECT_EQ(target, fs::canonical(dir.path() / "tool.sh").string());
    // Filled beforehand so that the call has to clear it: success with an empty string means that
    // no working folder is set.
    std::string working = "x";
    ASSERT_TRUE(chain->GetWorkingDirectory(0, &working));
    EXPECT_EQ(working, "");
    // Valid indexes run from 0 to 31, so 32 is the first one refused.
    EXPECT_FALSE(chain->GetTargetPath(32, &target));
    EXPECT_EQ(ztsendto::Last.value, 5042u);
}

// An entry's target is the path its link resolves to, in whatever form the link names it: however
// the folders it passes are reached and however many links lead on.
TEST_F(SendTo, EveryLinkGivesTheTargetItResolvesTo)
{
    Executable(dir.path() / "target" / "tool.sh", "#!/bin/sh\n");
    fs::create_directories(dir.path() / "target" / "inner");
    fs::create_directory_symlink(dir.path() / "target", dir.path() / "via");
    fs::create_symlink(dir.path() / "target" / "tool.sh", dir.path() / "chain");
    // The names start with a to i, so name order is table order and entry i of the chain belongs
    // to links[i]. None of them has a dot, so the menu text is the whole name. The relative ones
    // climb three levels, from SendTo over zentrav and config to the temporary folder, since a
    // relative link counts from the folder it lies in.
    const struct {
        const char* name;
        fs::path to;
    } links[] = {
        {"a absolute", dir.path() / "target" / "tool.sh"},
        {"b relative", fs::path("..") / ".." / ".." / "target" / "tool.sh"},
        {"c through a linked folder", dir.path() / "via" / "tool.sh"},
        {"d relative through a linked folder", fs::path("..") / ".." / ".." / "via" / "inner"},
        {"e a link to a link", dir.path() / "chain"},
        {"f a folder with a slash", dir.path() / "via" / ""},
        {"g dot", dir.path() / "target" / "."},
        {"h dot dot", dir.path() / "target" / "inner" / ".."},
        {"i into a linked folder and out", dir.path() / "via" / "inner" / ".." / "tool.sh"},
    };
    for (const auto& link : links)
        fs::create_symlink(link.to, folder / link.name);
    std::unique_ptr<ZTSendToItem> chain = ZTReadSendToItems(folder);
    ASSERT_NE(chain, nullptr);
    for (int i = 0; i < static_cast<int>(std::size(links)); ++i) {
        SCOPED_TRACE(links[i].name);
        std::string text, target;
        ASSERT_TRUE(chain->GetMenuText(i, &text));
        EXPECT_EQ(text, links[i].name);
        ASSERT_TRUE(chain->GetTargetPath(i, &target));
        // The expected path comes from the standard library resolving the same link, so each form
        // is held to what the file system itself makes of it.
        EXPECT_EQ(target, fs::canonical(folder / links[i].name).string());
    }
    std::string beyond;
    EXPECT_FALSE(chain->GetMenuText(static_cast<int>(std::size(links)), &beyond));
}

TEST_F(SendTo, MenuTextsAndAReadOncePerRun)
{
    // Only the last extension is dropped: "my.tool.sh" keeps its inner dot, and a name without a
    // dot stays whole.
    EXPECT_EQ(ZTSendToMenuText("my.tool.sh"), "my.tool");
    EXPECT_EQ(ZTSendToMenuText("plain"), "plain");
    fs::create_symlink(dir.path() / "target", folder / "my.tool.sh");
    std::unique_ptr<ZTSendToItem> chain = ZTReadSendToItems(folder);
    // Made after the chain was read. The chain is a snapshot, so neither of the two menus built
    // from it shows this link.
    fs::create_symlink(dir.path() / "target", folder / "later");
    // Built twice from the same chain, since building must neither use the chain up nor change it.
    for (int build = 0; build < 2; ++build) {
        QMenu menu;
        zt::ui::insertMenuSeparator(&menu, 0);
        EXPECT_EQ(BuildSendToMenu(&menu, chain.get()), 1);
        EXPECT_EQ(zt::ui::menuItemText(&menu, 0), "my.tool");
        EXPECT_EQ(zt::ui::menuItemCount(&menu), 1);
    }
    // The next start reads the new link.
    chain = ZTReadSendToItems(folder);
    QMenu menu;
    zt::ui::insertMenuSeparator(&menu, 0);
    EXPECT_EQ(BuildSendToMenu(&menu, chain.get()), 2);
    // "later" sorts before "my.tool", so the new link takes position 0.
    EXPECT_EQ(zt::ui::menuItemText(&menu, 0), "later");

    // Nothing usable: no chain, and the sub-menu is left empty.
    fs::remove_all(folder);
    // A folder that does not exist gives a null chain just as one without usable links would, and
    // BuildSendToMenu accepts that null.
    EXPECT_EQ(ZTReadSendToItems(folder), nullptr);
    QMenu none;
    zt::ui::insertMenuSeparator(&none, 0);
    EXPECT_EQ(BuildSendToMenu(&none, nullptr), 0);
    EXPECT_EQ(zt::ui::menuItemCount(&none), 0);
}

TEST_F(SendTo, FileNamesStayInThePrivateFolder)
{
    struct Case {
        const char* channel;
        const char* file;
    };
    // Separators, the colon and the blank each become an underscore, while dots stay. The prefix
    // is what makes dots harmless: ".." turns into "ZTW_...sig", an ordinary name and no step to
    // the parent folder.
    const Case cases[] = {
        {"Ch 01", "ZTW_Ch_01.sig"},
        {"../x y", "ZTW_.._x_y.sig"},
        {"a/b\\c:d", "ZTW_a_b_c_d.sig"},
        {"..", "ZTW_...sig"},
    };
    const fs::path inside = *zt::win::privateTempFolder();
    EXPECT_EQ(inside.parent_path(), dir.path() / "tmp");
    for (const Case& c : cases) {
        EXPECT_EQ(ZTSendToFileName(c.channel), c.file) << c.channel;
        const std::optional<fs::path> path = ZTSendToTempPath(c.channel);
        ASSERT_TRUE(path) << c.channel;
        // Joining the folder and the bare file name gives the whole path, so no channel name leads
        // to another folder.
        EXPECT_EQ(*path, inside / c.file);
    }
}

TEST_F(SendTo, AFolderTargetGetsTheWholeNewFile)
{
    ZTChannel* channel = FileChannel();
    const fs::path target = dir.path() / "target";
    // A file of the same name already lies in the target. The send must replace it completely; any
    // rest of the old text would make the byte comparison below fail.
    std::ofstream(target / "ZTW_Ch_01.sig") << "an older file of the same name, much longer than nothing";
    auto chain = std::make_unique<ZTSendToItem>(target.string(), "target");
    ASSERT_TRUE(ZTSendChannelTo(channel, chain.get(), 0));
    // The file in the private folder is still there after the send and serves as the reference for
    // the copy. The check for an empty string keeps two unreadable files from counting as equal.
    const std::string sent = Slurp(Temp("ZTW_Ch_01.sig"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Slurp(target / "ZTW_Ch_01.sig"), sent);
    int64_t pre = 0, post = 0;
    int32_t records = 0;
    // The copy must also be readable as a signal file and hold both records of the source channel.
    EXPECT_TRUE(ProbeSignalFileHeader((target / "ZTW_Ch_01.sig").string(), &pre, &post, &records));
    EXPECT_EQ(records, 2);
    EXPECT_TRUE(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).empty());

    // No such entry: the file is made, nothing else happens.
    EXPECT_FALSE(ZTSendChannelTo(channel, chain.get(), 3));
}

TEST_F(SendTo, AFailedCopyShowsTheSystemsErrorText)
{
    // A folder where the file would go: the copy fails whoever runs the test.
    ZTChannel* channel = FileChannel();
    const fs::path blocked = dir.path() / "blocked";
    fs::create_directories(blocked / "ZTW_Ch_01.sig");
    auto chain = std::make_unique<ZTSendToItem>(blocked.string(), "blocked");
    EXPECT_FALSE(ZTSendChannelTo(channel, chain.get(), 0));
    const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    // The box must contain the text for this particular error, so a general failure message is not
    // enough.
    EXPECT_NE(boxes[0].text.find(zt::win::toString(zt::win::FileError::IsAFolder)), std::string::npos)
        << boxes[0].text;
    // The folder in the way is neither deleted nor replaced by the failed copy.
    EXPECT_TRUE(fs::is_directory(blocked / "ZTW_Ch_01.sig"));
}

TEST_F(SendTo, AnUnwritableFolderShowsTheSystemsErrorText)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    ZTChannel* channel = FileChannel();
    const fs::path target = dir.path() / "target";
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec);
    auto chain = std::make_unique<ZTSendToItem>(target.string(), "target");
    EXPECT_FALSE(ZTSendChannelTo(channel, chain.get(), 0));
    // Given back before the first ASSERT, which could leave the test: without write permission on
    // the folder, files in it could not be removed.
    fs::permissions(target, fs::perms::owner_all);
    const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(zt::win::toString(zt::win::FileError::AccessDenied)), std::string::npos)
        << boxes[0].text;
    EXPECT_FALSE(fs::exists(target / "ZTW_Ch_01.sig"));
}

TEST_F(SendTo, AFailedSaveHandsNothingOn)
{
    if (!system) {
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
    }
    // A channel without a source file or data, so the save itself fails. It has number 1, like the
    // channel of the other tests, and so leads to the same file name.
    auto* empty = new ZTChannel();
    ASSERT_TRUE(empty->SetNumber(1));
    ASSERT_TRUE(system->AddChannel(empty, ZTSystem::kNoView, false));
    const fs::path target = dir.path() / "target";
    auto chain = std::make_unique<ZTSendToItem>(target.string(), "target");
    EXPECT_FALSE(ZTSendChannelTo(empty, chain.get(), 0));
    EXPECT_FALSE(fs::exists(target / "ZTW_Ch_01.sig"));
    // Exactly one box: the send must not add a second message to the one the save has shown.
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).size(), 1u); // the save's own message
}

TEST_F(SendTo, AProgramTargetRunsWithTheFileAsItsArgument)
{
    ZTChannel* channel = FileChannel();
    const fs::path out = dir.path() / "argv.txt";
    const fs::path script = dir.path() / "record args.sh";
    // The script writes its own path, its arguments and its working folder into a ".part" file and
    // renames that at the end. A rename within a folder is a single step, so the wait below cannot
    // see a half-written result. The blank in the script's name also tests that the path is passed
    // on unsplit.
    Executable(script, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + out.string() + ".part\"\npwd >> \"" +
                           out.string() + ".part\"\nmv \"" + out.string() + ".part\" \"" + out.string() + "\"\n");
    fs::create_symlink(script, folder / "record.sh");
    std::unique_ptr<ZTSendToItem> chain = ZTReadSendToItems(folder);
    ASSERT_NE(chain, nullptr);
    const fs::path before = fs::current_path();
    // The call returns without waiting for the script to end, so its result has to be polled for.
    ASSERT_TRUE(ZTSendChannelTo(channel, chain.get(), 0));
    EXPECT_EQ(fs::current_path(), before);
    // Waits at most 600 times 50 ms, that is 30 seconds, and goes on as soon as the file appears.
    for (int i = 0; i < 600 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(out)) << "the program did not run";
    std::vector<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Three lines and no more: the program under its resolved path and not the link's, the
    // temporary file as its single argument, and the caller's current folder as its working
    // folder.
    const std::vector<std::string> expected = {fs::canonical(script).string(), Temp("ZTW_Ch_01.sig").string(),
                                               before.string()};
    EXPECT_EQ(lines, expected);
}

} // namespace
