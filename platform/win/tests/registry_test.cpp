/*
 * Checks a registry kept in a plain text file by driving Registry, its batches and the AppProfile
 * wrapper against stores in temporary folders. Most tests follow one path: change the store
 * through one Registry object, then read the file back through a second one or compare its bytes,
 * so that a result held in memory alone cannot pass. Other tests write store text by hand, damaged
 * or whole, and check what is read from it, what the next save does and which messages are told.
 * The problem sink and the injected save failures are set through free functions rather than on a
 * Registry, so a test that sets them also resets them. Reads are expected to see the file as it is
 * now, including changes saved by other objects, threads and processes.
 */
#include "win/registry.h"
#include "win/files.h"

#include "testkit/testkit.h"
#include "two_writers.h"
#include "win/sinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zt::win;
using zt::testkit::readFile;
using zt::testkit::ScopedEnv;
using zt::testkit::TempDir;
using zt::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

// In the store text written by hand further down, a key line spells this root HKCU and the other
// one HKCR.
constexpr RegRoot CU = RegRoot::CurrentUser;
constexpr RegRoot CR = RegRoot::ClassesRoot;
// The hand-written stores spell this same path out, and AppProfile("Vorn", "Zentrav") with the
// section "Application" has to arrive at it too. A change here must be made in those places as
// well.
const char* const kApp = "Software\\Vorn\\Zentrav\\Application";

std::vector<std::uint8_t> allBytes()
{
    std::vector<std::uint8_t> b;
    for (int i = 0; i < 256; ++i)
        b.push_back(static_cast<std::uint8_t>(i));
    return b;
}

// Builds 255 characters, from 1 to 255. Zero is left out, so a NUL inside a string value is not
// covered here; allBytes() does include zero, for binary values.
std::string allChars()
{
    std::string s;
    for (int i = 1; i < 256; ++i)
        s += static_cast<char>(i);
    return s;
}

// The label serves twice: it is the name the value is stored under and the text shown when a check
// fails. Since value names match without case, two labels that differ in case alone would share
// one value and the count of names would come out too small.
struct RoundTripCase {
    const char* label;
    RegValue value;
};

class RegistryFile : public ::testing::Test {
protected:
    // Has to be declared before file, because members are initialised in the order of declaration
    // and file is built from dir.
    TempDir dir{"reg"};
    // This is just a path. No file is made here, so a test starts with a store that does not exist
    // yet, which reads as empty.
    fs::path file = dir / "registry";
};

} // namespace

TEST_F(RegistryFile, EveryTypeSurvivesASaveAndAFreshRead)
{
    // The strings pick out characters that could clash with the store's own text: quotes enclose a
    // value, a percent sign starts an escape and a line break ends an entry. The numbers include
    // both ends of the 32-bit range, and the two empty values have to come back as present, not as
    // missing.
    const std::vector<RoundTripCase> cases = {
        {"plain", RegValue::string("true")},
        {"empty", RegValue::string("")},
        {"quotes, percent, blanks", RegValue::string("  \"50%\" = a;b [x] ")},
        {"line breaks and tabs", RegValue::string("one\r\ntwo\n\tthree\r")},
        {"every byte", RegValue::string(allChars())},
        {"micro sign as 8-bit", RegValue::string("\xb5s <s")},
        {"zero", RegValue::dword(0)},
        {"largest", RegValue::dword(0xFFFFFFFFu)},
        {"some", RegValue::dword(1234567)},
        {"no bytes", RegValue::binary({})},
        {"all bytes", RegValue::binary(allBytes())},
    };
    {
        // The writing object is gone at the end of this block, so the checks below can rest on
        // nothing but the file.
        Registry reg(file);
        for (const auto& c : cases)
            ASSERT_EQ(reg.setValue(CU, kApp, c.label, c.value), RegStatus::Ok) << c.label;
        // A name that needs escaping itself.
        ASSERT_EQ(reg.setString(CU, "Software\\Odd \"key\" %20\n", "name=\"x\"", "v"), RegStatus::Ok);
    }
    // Has never seen the values being set, so whatever it returns was parsed from the saved text.
    Registry fresh(file);
    for (const auto& c : cases) {
        RegValue got;
        ASSERT_EQ(fresh.getValue(CU, kApp, c.label, got), RegStatus::Ok) << c.label;
        EXPECT_TRUE(got == c.value) << c.label;
    }
    EXPECT_EQ(fresh.getString(CU, "Software\\Odd \"key\" %20\n", "name=\"x\""), "v");
    auto names = fresh.valueNames(CU, kApp);
    ASSERT_TRUE(names);
    // Eleven cases must give eleven names. The oddly named key written last is a key of its own
    // and adds nothing to this list.
    ASSERT_EQ(names->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ((*names)[i], cases[i].label) << "values keep the order they were created in";
    // The saved text must already be in canonical form: putting it through canonicalStoreText()
    // gives back the same bytes. A writer that changed its order or its escaping without the
    // canonical form following would fail here.
    EXPECT_EQ(Registry::canonicalStoreText(readFile(file)), readFile(file));
}

TEST_F(RegistryFile, TypedReadsRefuseAnotherType)
{
    Registry reg(file);
    ASSERT_EQ(reg.setDword(CU, kApp, "Count", 7), RegStatus::Ok);
    // A value of another type reads as absent; the number 7 is not turned into the text "7". The
    // same rule holds the other way round below, once the value is a string.
    EXPECT_FALSE(reg.getString(CU, kApp, "Count"));
    EXPECT_FALSE(reg.getBinary(CU, kApp, "Count"));
    EXPECT_EQ(reg.getDword(CU, kApp, "Count"), 7u);
    // Setting another type replaces the value.
    ASSERT_EQ(reg.setString(CU, kApp, "Count", "seven"), RegStatus::Ok);
    // The name now holds a string and nothing else. If values were kept apart by type, the old 7
    // would still be found here.
    EXPECT_FALSE(reg.getDword(CU, kApp, "Count"));
    EXPECT_EQ(reg.getString(CU, kApp, "Count"), "seven");
}

TEST_F(RegistryFile, NamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    Registry reg(file);
    ASSERT_EQ(reg.setString(CU, "Software\\Vorn\\Zentrav\\Application", "AutoRestore", "true"), RegStatus::Ok);
    EXPECT_EQ(reg.getString(CU, "SOFTWARE\\vorn\\ZENTRAV\\application", "autorestore"), "true");
    EXPECT_TRUE(reg.keyExists(CU, "software\\VORN"));
    EXPECT_TRUE(reg.valueExists(CU, "software\\vorn\\zentrav\\APPLICATION", "AUTORESTORE"));

    // Writing under other case updates the same value and key.
    ASSERT_EQ(reg.setString(CU, "SOFTWARE\\VORN\\ZENTRAV\\APPLICATION", "AUTORESTORE", "false"), RegStatus::Ok);
    // Exactly one name, in the spelling of the first write. A second entry would mean that the
    // lookup before a write compares case; "AUTORESTORE" would mean that a write also renames.
    EXPECT_EQ(reg.valueNames(CU, kApp), (std::vector<std::string>{"AutoRestore"}));
    EXPECT_EQ(reg.subKeys(CU, "Software"), (std::vector<std::string>{"Vorn"}));
    EXPECT_EQ(reg.getString(CU, kApp, "AutoRestore"), "false");

    // The two roots are separate trees.
    EXPECT_FALSE(reg.keyExists(CR, "Software"));
}

TEST_F(RegistryFile, SubkeysEnumerateSortedWithoutCase)
{
    Registry reg(file);
    // Created out of order and in mixed case on purpose. Sorted by byte value the result would be
    // Ab, C, a, aa, b, since capitals come before small letters in ASCII; the expected order
    // ignores case and puts a shorter name before a longer one that starts with it. The parent
    // CLSID is not created separately: it comes into being with its first subkey.
    for (const char* k : {"b", "C", "a", "Ab", "aa"})
        ASSERT_EQ(reg.createKey(CR, std::string("CLSID\\") + k), RegStatus::Ok);
    EXPECT_EQ(reg.subKeys(CR, "CLSID"), (std::vector<std::string>{"a", "aa", "Ab", "b", "C"}));
    // An existing key without subkeys gives an empty list, while a missing key gives no list at
    // all. Callers can tell the two apart, so the results must not be merged.
    EXPECT_EQ(reg.subKeys(CR, "clsid\\a"), std::vector<std::string>{});
    EXPECT_FALSE(reg.subKeys(CR, "CLSID\\missing"));
    EXPECT_FALSE(reg.valueNames(CR, "CLSID\\missing"));
    // The empty path is the root itself.
    EXPECT_EQ(reg.subKeys(CR, ""), (std::vector<std::string>{"CLSID"}));
}

TEST_F(RegistryFile, ADeepKeyIsSavedOnceAndEveryKeyOnItsPathComesBack)
{
    // Keys on the way are named by the path of the key below them; a key with neither values nor
    // subkeys still needs a line of its own.
    std::string deep = "Software";
    // levels[0] is "Software" and levels[i] ends in "Lv" followed by i - 1, so levels[300] equals
    // deep. That is 301 keys in one chain, within the limit of 512.
    std::vector<std::string> levels{deep};
    for (int i = 0; i < 300; ++i) {
        deep += "\\Lv" + std::to_string(i);
        levels.push_back(deep);
    }
    {
        Registry reg(file);
        ASSERT_EQ(reg.setString(CU, deep, "Leaf", "1"), RegStatus::Ok);
        // A value halfway down forces that key to have a line of its own although the deeper path
        // already names it.
        ASSERT_EQ(reg.setString(CU, levels[150], "Middle", "2"), RegStatus::Ok);
        ASSERT_EQ(reg.createKey(CU, "Software\\Empty"), RegStatus::Ok);
        ASSERT_EQ(reg.createKey(CR, "Empty"), RegStatus::Ok);
    }
    const std::string text = readFile(file);
    // With these names deep is 1698 characters long and levels[150] is 798, so the two paths with
    // their few short entries stay well below the bound of 3596. One line for each level would
    // need more than 240,000 characters, so the bound separates the two layouts clearly.
    EXPECT_LT(text.size(), 2 * deep.size() + 200) << "the path is written once, not once per level";
    EXPECT_EQ(Registry::canonicalStoreText(text), text);

    Registry fresh(file);
    // Starts at 1 because "Software" has a second subkey, "Empty", and is checked separately
    // below. It stops before the last level, which has no subkey. The substr() drops the parent's
    // path and the backslash after it, leaving the bare name of the child.
    for (std::size_t i = 1; i + 1 < levels.size(); ++i)
        ASSERT_EQ(fresh.subKeys(CU, levels[i]),
                  (std::vector<std::string>{levels[i + 1].substr(levels[i].size() + 1)})) << i;
    EXPECT_EQ(fresh.getString(CU, deep, "Leaf"), "1");
    EXPECT_EQ(fresh.getString(CU, levels[150], "Middle"), "2");
    // "Empty" has no values and no subkeys, so no other line could have brought it back.
    EXPECT_EQ(fresh.subKeys(CU, "Software"), (std::vector<std::string>{"Empty", "Lv0"}));
    EXPECT_EQ(fresh.subKeys(CU, "Software\\Empty"), std::vector<std::string>{});
    EXPECT_EQ(fresh.subKeys(CR, ""), std::vector<std::string>{"Empty"});
}

TEST_F(RegistryFile, AKeyIsAtMost512LevelsDeepAndADeeperStoredOneIsADamagedLine)
{
    // Returns a path of exactly n levels: "k" is the first and the loop adds n - 1 more, so
    // levels(3) is "k\k\k". It expects n to be at least 1.
    const auto levels = [](int n) {
        std::string path = "k";
        for (int i = 1; i < n; ++i)
            path += "\\k";
        return path;
    };
    {
        Registry reg(file);
        EXPECT_EQ(reg.setString(CU, levels(512), "v", "1"), RegStatus::Ok);
        EXPECT_EQ(reg.setString(CU, levels(513), "v", "1"), RegStatus::InvalidName);
        EXPECT_EQ(reg.createKey(CU, levels(513)), RegStatus::InvalidName);
        // The limit is inclusive on both sides: a path of 512 levels is accepted when written and
        // also when parsed. A reader that stopped one level earlier would lose a key the writer
        // had just accepted.
        EXPECT_EQ(Registry(file).getString(CU, levels(512), "v"), "1");
    }
    // A store line naming a key hundreds of thousands of levels deep spoils that line alone.
    writeFile(file, "ZentravRegistry 1\nkey HKCU \"" + levels(300000) + "\"\nsz \"v\" \"1\"\n"
                    "key HKCU \"Kept\"\nsz \"v\" \"2\"\n");
    Registry reg(file);
    // Not even the first level may be left behind by the refused line, and the value below that
    // line goes with it. The next key line starts afresh, which is why "Kept" can be read.
    EXPECT_FALSE(reg.keyExists(CU, "k"));
    EXPECT_EQ(reg.getString(CU, "Kept", "v"), "2");
    EXPECT_NE(reg.lastProblem().find("line 2: bad key path"), std::string::npos) << reg.lastProblem();
    // A save after the damage must still work and carry "Kept" along, so the new value can be read
    // from the file.
    ASSERT_EQ(reg.setString(CU, "Kept", "w", "3"), RegStatus::Ok);
    EXPECT_EQ(Registry(file).getString(CU, "Kept", "w"), "3");
}

TEST_F(RegistryFile, AKeyReadJustBeforeNeitherWidensWhatAPathNamesNorOutlivesItsDeletion)
{
    Registry reg(file);
    Registry other(file); // another process's view of the same file
    ASSERT_EQ(reg.setString(CU, "A\\B\\C", "v", "1"), RegStatus::Ok);
    ASSERT_EQ(reg.setString(CU, "A\\B", "w", "2"), RegStatus::Ok);
    // Each path is asked right after the key A\B, and right after the root, was read.
    const struct {
        const char* path;
        bool exists;
    } paths[] = {{"A\\B\\C", true}, {"a\\b\\c", true}, {"A\\B\\", false}, {"A\\B\\\\C", false},
                 {"A\\BC", false},    {"A\\B\\C\\", false}, {"\\A\\B\\C", false}, {"A\\B\\D", false}};
    for (const auto& p : paths) {
        // Reading A\B first is the point of this loop. If a lookup starts from the key read last,
        // it has to compare whole level names: "A\BC" begins with the same characters as "A\B" but
        // is another key, and a doubled or trailing backslash names no key.
        ASSERT_EQ(reg.getString(CU, "A\\B", "w"), "2");
        EXPECT_EQ(reg.keyExists(CU, p.path), p.exists) << p.path;
        ASSERT_EQ(reg.getString(CU, "A\\B", "w"), "2");
        EXPECT_EQ(reg.getString(CU, p.path, "v"), p.exists ? std::optional<std::string>("1") : std::nullopt) << p.path;
        // The root is read last here, so the next lookup is asked from there. The root's path is
        // empty and therefore a prefix of whatever path follows, including "\A\B\C", which must
        // still be refused.
        ASSERT_EQ(reg.subKeys(CU, ""), std::vector<std::string>{"A"});
        EXPECT_EQ(reg.keyExists(CU, p.path), p.exists) << p.path << " after the root";
    }
    EXPECT_FALSE(reg.keyExists(CR, "A\\B")) << "the other root has its own keys";

    // Deleted here, by a batch, or by another process: the key read last is gone as well.
    ASSERT_EQ(reg.getString(CU, "A\\B\\C", "v"), "1");
    // Deletes the parent of the key that was just read. A remembered A\B\C would now refer to
    // something that no longer exists, so the two checks below go through different reads.
    ASSERT_EQ(reg.deleteKey(CU, "A\\B"), RegStatus::Ok);
    EXPECT_FALSE(reg.keyExists(CU, "A\\B\\C"));
    EXPECT_FALSE(reg.getString(CU, "A\\B\\C", "v"));
    ASSERT_EQ(reg.setString(CU, "A\\B\\C", "v", "3"), RegStatus::Ok);
    ASSERT_EQ(reg.getString(CU, "A\\B\\C", "v"), "3");
    // The changes take effect in the order they were queued. The second deleteValue() aims at a
    // key that the step before it has removed, and it must neither bring that key back nor make
    // the commit fail.
    auto batch = reg.batch();
    ASSERT_EQ(batch.deleteValue(CU, "A\\B\\C", "v"), RegStatus::Ok);
    ASSERT_EQ(batch.deleteKey(CU, "A"), RegStatus::Ok);
    ASSERT_EQ(batch.deleteValue(CU, "A\\B\\C", "v"), RegStatus::Ok);
    ASSERT_EQ(batch.setString(CU, "X", "v", "4"), RegStatus::Ok);
    ASSERT_EQ(batch.commit(), RegStatus::Ok);
    EXPECT_FALSE(reg.keyExists(CU, "A\\B\\C"));
    EXPECT_FALSE(reg.subKeys(CU, "A\\B\\C"));
    EXPECT_EQ(reg.getString(CU, "X", "v"), "4");
    // This deletion is made through the second object, so reg can learn of it from the file alone.
    // It has just read X and must not answer from what it remembers.
    ASSERT_EQ(other.deleteKey(CU, "X"), RegStatus::Ok);
    EXPECT_FALSE(reg.keyExists(CU, "X"));
    EXPECT_FALSE(reg.getString(CU, "X", "v"));
    EXPECT_EQ(reg.subKeys(CU, ""), std::vector<std::string>{});
}

TEST_F(RegistryFile, DeletingAKeyTakesItsWholeSubtreeAndNothingElse)
{
    Registry reg(file);
    // The key "Last configurationX", set below, starts with this same text but is a sibling.
    // Deleting by a plain text prefix would take it too; a subtree ends at a backslash.
    const std::string last = "Software\\Vorn\\Zentrav\\Last configuration";
    ASSERT_EQ(reg.setString(CU, last + "\\Application\\Common", "ShowToolTip", "1"), RegStatus::Ok);
    ASSERT_EQ(reg.setString(CU, last + "\\Application\\System 00\\Card", "Name", "x"), RegStatus::Ok);
    ASSERT_EQ(reg.setString(CU, last, "Top", "y"), RegStatus::Ok);
    ASSERT_EQ(reg.setString(CU, kApp, "AutoRestore", "true"), RegStatus::Ok);
    ASSERT_EQ(reg.setString(CU, "Software\\Vorn\\Zentrav\\Last configurationX", "Keep", "z"), RegStatus::Ok);

    ASSERT_EQ(reg.deleteKey(CU, "software\\vorn\\zentrav\\LAST CONFIGURATION"), RegStatus::Ok);

    Registry fresh(file);
    EXPECT_FALSE(fresh.keyExists(CU, last));
    EXPECT_FALSE(fresh.keyExists(CU, last + "\\Application\\System 00\\Card"));
    EXPECT_EQ(fresh.getString(CU, kApp, "AutoRestore"), "true");
    EXPECT_EQ(fresh.getString(CU, "Software\\Vorn\\Zentrav\\Last configurationX", "Keep"), "z");
    // The parent stays although one of its subkeys has been removed.
    EXPECT_TRUE(fresh.keyExists(CU, "Software\\Vorn\\Zentrav"));

    // A save that swaps in a new file gives the path another inode number, because the old file
    // still exists while the new one is written. Equal numbers before and after the two failed
    // deletions show that no such swap took place.
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_EQ(fresh.deleteKey(CU, last), RegStatus::NotFound);
    EXPECT_EQ(fresh.deleteValue(CU, kApp, "nothing"), RegStatus::NotFound);
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "deleting nothing does not rewrite the store";
    ASSERT_EQ(fresh.deleteValue(CU, kApp, "AUTORESTORE"), RegStatus::Ok);
    EXPECT_FALSE(fresh.valueExists(CU, kApp, "AutoRestore"));
    EXPECT_TRUE(fresh.keyExists(CU, kApp)) << "deleting the last value keeps the key";
}

TEST_F(RegistryFile, BadNamesAreRefusedAndChangeNothing)
{
    Registry reg(file);
    ASSERT_EQ(reg.setString(CU, kApp, "a", "1"), RegStatus::Ok);
    const std::string before = readFile(file);
    // Each of these paths has an empty level in it: before the first backslash, after the last one
    // or between two. Changes report InvalidName, while the plain question keyExists() just
    // answers false.
    for (const char* key : {"\\Software", "Software\\", "Software\\\\Vorn", "\\"}) {
        EXPECT_EQ(reg.setString(CU, key, "v", "x"), RegStatus::InvalidName) << key;
        EXPECT_EQ(reg.createKey(CU, key), RegStatus::InvalidName) << key;
        EXPECT_EQ(reg.deleteKey(CU, key), RegStatus::InvalidName) << key;
        EXPECT_FALSE(reg.keyExists(CU, key)) << key;
    }
    // The empty path is valid for reading, where it stands for the root, but not for creating or
    // deleting.
    EXPECT_EQ(reg.deleteKey(CU, ""), RegStatus::InvalidName) << "a root cannot be deleted";
    EXPECT_EQ(reg.createKey(CU, ""), RegStatus::InvalidName);
    // Compares the whole file, so a refused call that still left a trace in the store would be
    // noticed.
    EXPECT_EQ(readFile(file), before);
}

TEST_F(RegistryFile, AbandonedBatchLeavesTheFileByteIdentical)
{
    Registry reg(file);
    ASSERT_EQ(reg.setString(CU, kApp, "AutoRestore", "true"), RegStatus::Ok);
    const std::string before = readFile(file);
    {
        // Goes out of scope without a commit(), which has to discard the queued changes; a batch
        // that saved on destruction would delete the whole subtree here.
        auto b = reg.batch();
        ASSERT_EQ(b.deleteKey(CU, "Software\\Vorn"), RegStatus::Ok);
        ASSERT_EQ(b.setString(CU, kApp, "New", "1"), RegStatus::Ok);
        ASSERT_EQ(b.setDword(CU, kApp, "Count", 3), RegStatus::Ok);
        // Nothing reaches the store before the commit.
        EXPECT_EQ(readFile(file), before);
        // The queued value is invisible to the Registry that made the batch too, not just absent
        // from the file.
        EXPECT_FALSE(reg.valueExists(CU, kApp, "New"));
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(Registry(file).getString(CU, kApp, "AutoRestore"), "true");
}

TEST_F(RegistryFile, CommittedBatchReplacesASubtreeInOneSave)
{
    Registry reg(file);
    const std::string last = "Software\\Vorn\\Zentrav\\Last configuration";
    ASSERT_EQ(reg.setString(CU, last + "\\Application\\Old", "Gone", "1"), RegStatus::Ok);
    ASSERT_EQ(reg.setString(CU, kApp, "AutoRestore", "true"), RegStatus::Ok);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    auto b = reg.batch();
    // The deletion comes first so that the two writes after it build the subtree anew. Applied in
    // another order, it would take the new values along with the old ones.
    ASSERT_EQ(b.deleteKey(CU, last), RegStatus::Ok);
    ASSERT_EQ(b.setString(CU, last + "\\Application\\Common", "ShowToolTip", "true"), RegStatus::Ok);
    ASSERT_EQ(b.setString(CU, last + "\\Application", "SystemCount", "1"), RegStatus::Ok);
    ASSERT_EQ(b.deleteValue(CU, kApp, "not there"), RegStatus::Ok) << "deleting nothing is fine in a batch";
    // A bad name is refused when it is queued and is not added. The commit below still succeeds,
    // so one refused step does not spoil the rest of the batch.
    ASSERT_EQ(b.setString(CU, "\\bad", "x", "y"), RegStatus::InvalidName);
    ASSERT_EQ(b.commit(), RegStatus::Ok);
    // The second call reports WriteFailed instead of applying the changes again. A caller that
    // wants to retry needs a new batch.
    EXPECT_EQ(b.commit(), RegStatus::WriteFailed) << "a batch commits once";

    Registry fresh(file);
    EXPECT_FALSE(fresh.keyExists(CU, last + "\\Application\\Old"));
    EXPECT_EQ(fresh.getString(CU, last + "\\Application\\Common", "ShowToolTip"), "true");
    EXPECT_EQ(fresh.getString(CU, last + "\\Application", "SystemCount"), "1");
    EXPECT_EQ(fresh.getString(CU, kApp, "AutoRestore"), "true");
}

TEST_F(RegistryFile, DamagedFileIsKeptReportedOnceAndCopiedAsideBeforeASave)
{
    const std::string good = "ZentravRegistry 1\nkey HKCU \"Software\\Vorn\\Zentrav\\Application\"\n"
                             "sz \"AutoRestore\" \"true\"\nbinary \"Bars\" \"00ff10ab00ff10ab\"\n";
    // 512 pseudo-random bytes stand for a file that is no text at all. The fixed seed gives the
    // same bytes on every run, so a failure can be repeated.
    std::string noise(512, '\0');
    std::mt19937 random(74);
    for (char& c : noise)
        c = static_cast<char>(random());
    // Each row pairs a damaged text with what must still be read from it. 4294967296 is one more
    // than a dword can hold, so that value is dropped but its key stays. Of the two spellings "a"
    // and "A" the first wins, giving "1". A key line that cannot be used creates nothing, not even
    // the part before its empty level. The row made from good loses ten characters: the line
    // break, the closing quote and eight hex digits, which spoils "Bars" and leaves "AutoRestore"
    // intact.
    const struct Row {
        std::string text;
        bool keyA;                    // key "A" is read from what is left
        std::optional<std::string> a; // and its value "a"
        bool autoRestore = false;     // the application's value survives
    } bad[] = {
        {"not a registry at all\n", false, {}},
        {"ZentravRegistry 1\nsz \"a\" \"b\"\n", false, {}},                          // value before any key
        {"ZentravRegistry 1\nkey HKCU \"A\"\nsz \"a\" \"b%4\"\n", true, {}},        // cut escape
        {"ZentravRegistry 1\nkey HKCU \"A\"\ndword \"a\" 4294967296\n", true, {}},  // too large
        {"ZentravRegistry 1\nkey HKCU \"A\"\nsz \"a\" \"1\"\nsz \"A\" \"2\"\n", true, "1"}, // the same value twice
        {"ZentravRegistry 1\nkey HKXX \"A\"\nsz \"a\" \"1\"\n", false, {}},
        {"ZentravRegistry 1\nkey HKCU \"A\\\\B\"\nsz \"a\" \"1\"\n", false, {}},      // empty key name
        {"ZentravRegistry 1\nkey HKCU \"A\"\nbinary \"b\" \"0g\"\nsz \"a\" \"2\"\n", true, "2"},
        {"ZentravRegistry 1\nkey HKCU \"A\"\nsz \"a\" \"3\"\nbinary \"b\" \"00ff", true, "3"}, // a value that never ends
        {good.substr(0, good.size() - 10), false, {}, true},                       // cut short
        {noise, false, {}},
    };
    for (const Row& row : bad) {
        const std::string& text = row.text;
        // PrintToString() escapes the bytes that cannot be printed, so a row of noise still gives
        // a readable trace; the first 40 bytes are enough to tell which row failed.
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        TempDir d{"bad"};
        fs::path f = d / "registry";
        writeFile(f, text);
        std::vector<std::string> debug;
        // Stays null until reg exists. The sink below has to be installed before the Registry is
        // built, so it checks this pointer before it calls back into the store.
        Registry* store = nullptr;
        // The sink may use the store that reports (it is called outside the store's lock).
        ScopedDebugSink sink([&](std::string_view s) {
            debug.emplace_back(s);
            if (store)
                debug.push_back(store->lastProblem());
        });

        Registry reg(f);
        store = &reg;
        EXPECT_EQ(reg.keyExists(CU, "A"), row.keyA);
        // An empty optional in the row means that the value must be absent, so this one comparison
        // covers rows that lose "a" as well as rows that keep it.
        EXPECT_EQ(reg.getString(CU, "A", "a"), row.a);
        EXPECT_EQ(reg.valueExists(CU, kApp, "AutoRestore"), row.autoRestore);
        EXPECT_NE(reg.lastProblem().find(f.string()), std::string::npos) << reg.lastProblem();
        EXPECT_NE(reg.lastProblem().find("damaged"), std::string::npos) << reg.lastProblem();
        // One report adds two entries, the message itself and the lastProblem() that the sink
        // fetches. The three reads above would have made six if each had reported.
        EXPECT_EQ(debug.size(), 2u) << "told once, however often it is read";
        // Reading never touches the file.
        EXPECT_EQ(readFile(f), text);
        EXPECT_FALSE(fs::exists(d / "registry.damaged"));

        // The first save keeps the damaged bytes beside the store, which keeps what they held.
        ASSERT_EQ(reg.setString(CU, "A", "v", "1"), RegStatus::Ok);
        EXPECT_EQ(readFile(d / "registry.damaged"), text);
        EXPECT_NE(reg.lastProblem().find("registry.damaged"), std::string::npos) << reg.lastProblem();
        EXPECT_EQ(Registry(f).getString(CU, "A", "v"), "1");
        // What was salvaged from the damaged text has to go into the new store as well, not just
        // the value being set.
        EXPECT_EQ(Registry(f).getString(CU, "A", "a"), row.a);
        EXPECT_TRUE(Registry::canonicalStoreText(readFile(f)));

        // Damaged again: the earlier damaged file keeps its name and its bytes.
        writeFile(f, text);
        // Uses a new Registry, which meets the damaged file for the first time.
        ASSERT_EQ(Registry(f).setString(CU, "A", "v", "2"), RegStatus::Ok);
        EXPECT_EQ(readFile(d / "registry.damaged"), text);
        int aside = 0;
        for (const auto& e : fs::directory_iterator(d.path()))
            if (e.path().filename().string().rfind("registry.damaged-", 0) == 0 && readFile(e.path()) == text)
                ++aside;
        // Exactly one further copy with the same bytes, under a longer name. The prefix in the
        // loop ends with a dash, so the first copy, plain "registry.damaged", is not counted.
        EXPECT_EQ(aside, 1);
    }
}

TEST_F(RegistryFile, AMalformedLineSpoilsOnlyWhatItHolds)
{
    const std::string text = "ZentravRegistry 1\n"
                             "key HKCU \"Software\\Vorn\\Zentrav\\Application\"\n"
                             "sz \"AutoRestore\" \"true\"\n"
                             "dword \"Broken\" -1\n"
                             "dword \"Count\" 7\n"
                             "key HKCU \"Software\\Vorn\\Zentrav\\\\Settings\"\n" // an empty key name
                             "sz \"Lost\" \"1\"\n"
                             "sz \"AlsoLost\" \"2\"\n"
                             "key HKCU \"Software\\Halvorn\\Other Tool\"\n"
                             "binary \"Layout\" \"00ff\"\n"
                             "sz \"Name\" \"kept\"\n"
                             "key HKCR \"CLSID\\{1}\"\n"
                             "sz \"\" \"Server\"\n";
    writeFile(file, text);
    std::vector<std::string> told;
    setStoreProblemSink([&](const std::string& t) { told.push_back(t); });
    // The same expectations are checked four times: on the damaged file, after a save by the same
    // object, from the saved file, and after a set-aside without any change. Salvaging must give
    // the same result on each of these ways.
    const auto expectKept = [&](Registry& reg) {
        EXPECT_EQ(reg.getString(CU, kApp, "AutoRestore"), "true");
        EXPECT_EQ(reg.getDword(CU, kApp, "Count"), 7u);
        EXPECT_FALSE(reg.valueExists(CU, kApp, "Broken"));
        EXPECT_EQ(reg.getBinary(CU, "Software\\Halvorn\\Other Tool", "Layout"), (std::vector<std::uint8_t>{0x00, 0xff}));
        EXPECT_EQ(reg.getString(CU, "Software\\Halvorn\\Other Tool", "Name"), "kept");
        // The empty string is a proper value name here, not a damaged one.
        EXPECT_EQ(reg.getString(RegRoot::ClassesRoot, "CLSID\\{1}", ""), "Server");
        // The values of a key that cannot be named go nowhere.
        EXPECT_FALSE(reg.valueExists(CU, kApp, "Lost"));
        EXPECT_FALSE(reg.valueExists(CU, kApp, "AlsoLost"));
        // The bad key line sits below Zentrav and could leave "Settings" or a nameless key behind
        // if its path were created level by level before being checked.
        EXPECT_EQ(reg.subKeys(CU, "Software\\Vorn\\Zentrav"), (std::vector<std::string>{"Application"}));
    };
    {
        Registry reg(file);
        expectKept(reg);
        EXPECT_EQ(readFile(file), text);
        ASSERT_EQ(reg.setString(CU, kApp, "Saved", "yes"), RegStatus::Ok);
        expectKept(reg);
    }
    EXPECT_EQ(readFile(dir / "registry.damaged"), text);
    Registry again(file);
    expectKept(again);
    EXPECT_EQ(again.getString(CU, kApp, "Saved"), "yes");
    EXPECT_TRUE(Registry::canonicalStoreText(readFile(file)));
    // One message for the whole damage, naming the file, the first bad line, and what was done.
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
    EXPECT_NE(told[0].find(file.string() + " is damaged (line 4: bad number, and 3 more lines)"), std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find("without the damaged lines"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("\"registry.damaged\""), std::string::npos) << told[0];
    EXPECT_EQ(again.lastProblem(), "") << "the store is whole again";
    // The sink holds a reference to told, so it is removed once the messages have been checked.
    // The part below looks at files alone.
    setStoreProblemSink(nullptr);

    // A change that saves nothing still replaces the file it set aside, which is set aside once.
    writeFile(file, text);
    fs::remove(dir / "registry.damaged");
    Registry reg(file);
    EXPECT_EQ(reg.deleteValue(CU, kApp, "not there"), RegStatus::NotFound);
    EXPECT_EQ(readFile(dir / "registry.damaged"), text);
    EXPECT_TRUE(Registry::canonicalStoreText(readFile(file)));
    // By now the store has been replaced by a whole one, so a second change that finds nothing has
    // no reason to set the file aside again.
    EXPECT_EQ(reg.deleteValue(CU, kApp, "not there"), RegStatus::NotFound);
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        aside += e.path().filename().string().rfind("registry.damaged", 0) == 0;
    // Here the prefix has no dash and matches the plain name as well as the numbered or otherwise
    // extended ones, so 1 means a single copy in total.
    EXPECT_EQ(aside, 1);
    expectKept(reg);
}

TEST_F(RegistryFile, UnreadableStoreIsNeverWrittenOver)
{
    // A folder where the file should be cannot be read, not even by root.
    fs::create_directories(file / "inner");
    // Unreadable has to stay distinct from NotFound. If a store that cannot be read were taken for
    // an empty one, the next save would replace its contents with a single value.
    Registry reg(file);
    RegValue v;
    EXPECT_EQ(reg.getValue(CU, kApp, "x", v), RegStatus::Unreadable);
    EXPECT_EQ(reg.setString(CU, kApp, "x", "1"), RegStatus::Unreadable);
    EXPECT_FALSE(reg.lastProblem().empty());
    EXPECT_TRUE(fs::is_directory(file / "inner"));

    // Neither a FIFO without a writer nor an endless device holds the store up or is written to;
    // no lock file appears beside them.
    for (const auto& special : zt::testkit::makeSpecialFiles(dir.path())) {
        if (special.kind == "missing")
            continue; // a store that is not there yet is simply empty
        SCOPED_TRACE(special.kind);
        // The store points straight at the special file. Opening a FIFO for reading normally waits
        // for a writer, so an ordinary open would leave this test hanging instead of failing.
        Registry store(special.path);
        EXPECT_EQ(store.getValue(CU, kApp, "x", v), RegStatus::Unreadable);
        EXPECT_EQ(store.setString(CU, kApp, "x", "1"), RegStatus::Unreadable);
        EXPECT_NE(store.lastProblem().find(special.path.string()), std::string::npos) << store.lastProblem();
        // The file of the kind "unreadable" is left out of the lock check, so this test sets no
        // rule for a lock file beside it.
        if (special.kind != "unreadable") {
            EXPECT_FALSE(fs::exists(special.path.string() + ".lock"));
        }
    }
    // Still a FIFO, so the refused writes did not put an ordinary file in its place.
    EXPECT_TRUE(fs::is_fifo(dir / "special.fifo"));
}

TEST_F(RegistryFile, SaveFailureIsReportedAndLeavesNoTrace)
{
    // The store's folder cannot exist because a plain file holds its name.
    writeFile(dir / "blocker", "x");
    // The path runs through a plain file as if it were a folder. Reading finds no store there,
    // which counts as empty, so the failure shows up as WriteFailed at the save and not as
    // Unreadable.
    Registry reg(dir / "blocker" / "registry");
    EXPECT_EQ(reg.setString(CU, kApp, "x", "1"), RegStatus::WriteFailed);
    // The value must not linger in memory after the failed save, or this object would report
    // something the file does not hold.
    EXPECT_FALSE(reg.valueExists(CU, kApp, "x"));
    EXPECT_EQ(readFile(dir / "blocker"), "x");
}

TEST_F(RegistryFile, TheUserHearsOfEachProblemOnceWhileASinkIsInstalled)
{
    std::vector<std::string> told;
    setStoreProblemSink([&](const std::string& text) { told.push_back(text); });
    // Damaged: told when first read; the set-aside at the save is the same problem.
    writeFile(file, "not a registry\n");
    Registry reg(file);
    EXPECT_FALSE(reg.keyExists(CU, kApp));
    EXPECT_FALSE(reg.keyExists(CU, kApp));
    ASSERT_EQ(reg.setString(CU, kApp, "x", "1"), RegStatus::Ok);
    // Two reads and the save that sets the file aside come to one message. The count grows by one
    // with each new problem below: 2 for the folder, 3 for the failing save and 4 after the sink
    // is changed.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(file.string() + " is damaged"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("\"registry.damaged\""), std::string::npos) << told[0];
    EXPECT_EQ(readFile(dir / "registry.damaged"), "not a registry\n");

    // A folder that cannot be made: no read problem, one save problem however often it fails.
    writeFile(dir / "blocker", "x");
    // Two levels are missing here, the folder "sub" and the file in it, and "sub" cannot be made
    // because its parent is a plain file.
    Registry blocked(dir / "blocker" / "sub" / "registry");
    EXPECT_FALSE(blocked.keyExists(CU, kApp));
    EXPECT_EQ(blocked.setString(CU, kApp, "x", "1"), RegStatus::WriteFailed);
    EXPECT_EQ(blocked.setString(CU, kApp, "y", "2"), RegStatus::WriteFailed);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].find((dir / "blocker" / "sub").string()), std::string::npos) << told[1];
    EXPECT_NE(told[1].find("not saved"), std::string::npos) << told[1];

    // A save that fails in a folder that takes no new file, the store unchanged byte for byte.
    const std::string before = readFile(file);
    // From here on, saves in this folder fail with the given error until the call with
    // FileError::None. That second call must not be forgotten, or later saves in the folder would
    // fail too.
    injectSaveFailureForTests(dir.path(), FileError::ReadOnly);
    EXPECT_EQ(reg.setString(CU, kApp, "x", "2"), RegStatus::WriteFailed);
    EXPECT_EQ(reg.setString(CU, kApp, "x", "3"), RegStatus::WriteFailed);
    injectSaveFailureForTests(dir.path(), FileError::None);
    EXPECT_EQ(readFile(file), before);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_NE(told[2].find(file.string()), std::string::npos) << told[2];

    // A new sink starts afresh.
    setStoreProblemSink([&](const std::string& text) { told.push_back(text); });
    // The same failure as before, which the previous sink was already told of. It is told once
    // more because installing a sink clears what counts as already told.
    injectSaveFailureForTests(dir.path(), FileError::ReadOnly);
    EXPECT_EQ(reg.setString(CU, kApp, "x", "4"), RegStatus::WriteFailed);
    injectSaveFailureForTests(dir.path(), FileError::None);
    EXPECT_EQ(told.size(), 4u);
    setStoreProblemSink(nullptr);
}

TEST_F(RegistryFile, AValueSetAsideLeavesTheStoreKeptWholeBesideItAndIsToldOnceForThatValue)
{
    std::vector<std::string> told;
    setStoreProblemSink([&](const std::string& text) { told.push_back(text); });
    Registry reg(file);
    ASSERT_EQ(reg.setBinary(CU, kApp, "State", allBytes()), RegStatus::Ok);
    ASSERT_EQ(reg.setString(CU, kApp, "Other", "kept"), RegStatus::Ok);
    ASSERT_EQ(reg.setDword(CU, kApp, "Third", 3), RegStatus::Ok);
    // Taken with all three values in place: this is what the copy beside the store has to match
    // byte for byte.
    const std::string before = readFile(file);

    // The given reason ends up in the message to the user, together with the store's path, the
    // value's name and the path of the copy.
    ASSERT_EQ(reg.setValueAside(CU, kApp, "State", "it stopped the last start"), RegStatus::Ok);
    EXPECT_FALSE(Registry(file).valueExists(CU, kApp, "State"));
    EXPECT_EQ(Registry(file).getString(CU, kApp, "Other"), "kept");
    // The store as it was, the value in it, beside the store.
    EXPECT_EQ(readFile(dir / "registry.damaged"), before);
    // The copy is a complete store of its own. Opening it as a Registry is enough to get the value
    // back.
    EXPECT_EQ(Registry(dir / "registry.damaged").getBinary(CU, kApp, "State"), allBytes());
    ASSERT_EQ(told.size(), 1u);
    for (const std::string& part : {file.string(), std::string("\"State\""), std::string("it stopped the last start"),
                                    (dir / "registry.damaged").string()})
        EXPECT_NE(told[0].find(part), std::string::npos) << part << " in " << told[0];

    // Another value is another message, and its copy does not overwrite the first.
    const std::string middle = readFile(file);
    ASSERT_EQ(reg.setValueAside(CU, kApp, "Other", "a second one"), RegStatus::Ok);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(readFile(dir / "registry.damaged"), before);
    int copies = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("registry.damaged-", 0) == 0 && readFile(e.path()) == middle)
            ++copies;
    EXPECT_EQ(copies, 1);

    // Nothing to set aside: nothing written, nothing told.
    const std::string now = readFile(file);
    EXPECT_EQ(reg.setValueAside(CU, kApp, "Missing", "none"), RegStatus::NotFound);
    EXPECT_EQ(readFile(file), now);
    EXPECT_EQ(told.size(), 2u);

    // A store that takes no save keeps the value, and says it is not saved.
    injectSaveFailureForTests(dir.path(), FileError::ReadOnly);
    // The value may leave the store just when the save succeeds. Otherwise it would be lost for
    // the user although nothing was written.
    EXPECT_EQ(reg.setValueAside(CU, kApp, "Third", "no room"), RegStatus::WriteFailed);
    injectSaveFailureForTests(dir.path(), FileError::None);
    EXPECT_EQ(Registry(file).getDword(CU, kApp, "Third"), 3u);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_NE(told[2].find("not saved"), std::string::npos) << told[2];
    setStoreProblemSink(nullptr);
}

TEST_F(RegistryFile, EachAccessSeesWhatAnotherWriterSaved)
{
    Registry a(file);
    Registry b(file);
    ASSERT_EQ(a.setString(CU, kApp, "one", "1"), RegStatus::Ok);
    EXPECT_EQ(b.getString(CU, kApp, "one"), "1");
    ASSERT_EQ(b.setString(CU, kApp, "two", "2"), RegStatus::Ok);
    // a's next change starts from b's save instead of overwriting it.
    ASSERT_EQ(a.setString(CU, kApp, "three", "3"), RegStatus::Ok);
    Registry c(file);
    // The names stand in the order they were created across both writers. Had a saved what it knew
    // after its own first write, "two" would be missing.
    EXPECT_EQ(c.valueNames(CU, kApp), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(RegistryFile, TwoProcessesWritingTogetherLoseNothing)
{
    constexpr int kEach = 40;
    // Runs the function for two writers, told apart by k. Each change has to read, modify and save
    // as one step: if both processes loaded ten values and each saved its own eleventh, the later
    // save would leave eleven instead of twelve.
    zt::testkit::WriteFromTwoProcesses([&](int k) {
        // Built inside the function, so the writers share the file and no Registry object.
        Registry reg(file);
        int failures = 0;
        for (int i = 0; i < kEach; ++i)
            if (reg.setDword(CU, kApp, zt::testkit::WriterKey(k, i), static_cast<std::uint32_t>(i)) != RegStatus::Ok)
                ++failures;
        return failures == 0;
    });
    // A fatal assertion inside a helper returns from that helper alone, so the test has to check
    // for it and stop here itself.
    ASSERT_FALSE(HasFatalFailure());
    Registry reg(file);
    auto names = reg.valueNames(CU, kApp);
    ASSERT_TRUE(names);
    // 40 values from each of two writers make 80 different names. One lost update would make the
    // count smaller.
    EXPECT_EQ(names->size(), 2u * kEach);
    EXPECT_EQ(reg.getDword(CU, kApp, "p1-39"), 39u);
    EXPECT_TRUE(reg.lastProblem().empty());
}

TEST_F(RegistryFile, ThreadsSharingOneStoreLoseNothing)
{
    Registry reg(file);
    constexpr int kThreads = 4, kEach = 25;
    // Counted rather than asserted in the threads, and checked after they have been joined. The
    // counter is atomic because several threads may raise it at once.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The names carry the thread's number, so threads never write the same value. Each
            // reads its own value back at once, which fails if another thread's save dropped it.
            for (int i = 0; i < kEach; ++i) {
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (reg.setString(CU, kApp, name, name) != RegStatus::Ok)
                    ++failures;
                if (reg.getString(CU, kApp, name) != name)
                    ++failures;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads with 25 names each make 100, read from the file by a fresh object rather than
    // from the shared one.
    EXPECT_EQ(Registry(file).valueNames(CU, kApp)->size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(RegistryLocation, FollowsTheEnvironment)
{
    TempDir d{"loc"};
    {
        // The variable names the store file itself, not a folder to put it in.
        ScopedEnv reg("ZENTRAV_REGISTRY", (d / "mine").string());
        EXPECT_EQ(Registry::defaultPath(), d / "mine");
        ASSERT_EQ(Registry::user().setString(CU, kApp, "x", "1"), RegStatus::Ok);
        EXPECT_TRUE(fs::exists(d / "mine"));
    }
    {
        // Cleared so that a value from the surrounding environment cannot decide the path instead
        // of the variable tested here.
        ScopedEnv reg("ZENTRAV_REGISTRY", std::nullopt);
        ScopedEnv cfg("XDG_CONFIG_HOME", (d / "cfg").string());
        EXPECT_EQ(Registry::defaultPath(), d / "cfg" / "zentrav" / "registry");
        // user() was already called in the block above with another path and has to follow the
        // changed environment now. The folders "cfg" and "zentrav" do not exist yet, so the save
        // must create them.
        ASSERT_EQ(Registry::user().setString(CU, kApp, "x", "1"), RegStatus::Ok);
        EXPECT_TRUE(fs::exists(d / "cfg" / "zentrav" / "registry"));
        struct stat st{};
        ASSERT_EQ(::stat((d / "cfg" / "zentrav" / "registry").c_str(), &st), 0);
        // The octal mask 077 picks the permission bits of group and others. Mode 0600 gives 0 and
        // passes; 0644 gives 044 and fails.
        EXPECT_EQ(st.st_mode & 077, 0u) << "the store is private to its user";
    }
    {
        ScopedEnv reg("ZENTRAV_REGISTRY", std::nullopt);
        ScopedEnv cfg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", (d / "home").string());
        // The last fallback, used when neither of the other variables is set. Here the path alone
        // is compared and nothing is saved.
        EXPECT_EQ(Registry::defaultPath(), d / "home" / ".config" / "zentrav" / "registry");
    }
}

TEST_F(RegistryFile, AppProfileReadsAndWritesBySectionAndEntry)
{
    Registry reg(file);
    // The profile is handed a pointer to the store, which therefore has to outlive it; declaring
    // reg first takes care of that.
    AppProfile p("Vorn", "Zentrav", &reg);
    EXPECT_EQ(p.appKey(), "Software\\Vorn\\Zentrav");

    // A missing entry gives the caller's default from getString() and an empty result from
    // findString(), and asking for it stores nothing.
    EXPECT_EQ(p.getString("Application", "AutoRestore", "false"), "false");
    EXPECT_FALSE(p.findString("Application", "AutoRestore"));
    ASSERT_TRUE(p.writeString("Application", "AutoRestore", "true"));
    EXPECT_EQ(p.getString("application", "autorestore", "false"), "true");
    EXPECT_EQ(reg.getString(CU, kApp, "AutoRestore"), "true");

    // A value that happens to read like a "missing" marker is still present.
    ASSERT_TRUE(p.writeString("Last configuration\\Application", "SystemCount", "No such entry"));
    EXPECT_TRUE(p.hasEntry("Last configuration\\Application", "SystemCount"));
    EXPECT_TRUE(reg.keyExists(CU, "Software\\Vorn\\Zentrav\\Last configuration\\Application"));

    // The dwords used in the other tests are unsigned, so a negative number checks that the sign
    // survives being stored.
    ASSERT_TRUE(p.writeInt("Settings", "Width", -5));
    EXPECT_EQ(p.getInt("Settings", "Width", 0), -5);
    EXPECT_EQ(p.getInt("Settings", "Missing", 42), 42);
    // The entry exists but has another type, and getInt() then falls back to the default 9 just as
    // it does for a missing one.
    EXPECT_EQ(p.getInt("Application", "AutoRestore", 9), 9) << "a string is not a number";

    const std::vector<std::uint8_t> blob = {0, 1, 2, 255};
    ASSERT_TRUE(p.writeBinary("Settings", "Bars", blob));
    EXPECT_EQ(p.getBinary("Settings", "Bars"), blob);

    // Null value deletes the entry, null entry the section.
    ASSERT_TRUE(p.writeString("Settings", "Width", static_cast<const char*>(nullptr)));
    // A null value removes this one entry; the section stays, with "Bars" in it.
    EXPECT_FALSE(p.hasEntry("Settings", "Width"));
    EXPECT_TRUE(p.hasEntry("Settings", "Bars"));
    ASSERT_TRUE(p.writeString("Settings", nullptr, nullptr));
    // "Bars" was still there when the section was removed, so a null entry takes the contents
    // along and does not require an empty section.
    EXPECT_FALSE(p.hasSection("Settings"));
    EXPECT_TRUE(p.hasSection("Application"));
}

TEST_F(RegistryFile, AppProfileBatchSavesAtCommitOnly)
{
    Registry reg(file);
    AppProfile p("Vorn", "Zentrav", &reg);
    ASSERT_TRUE(p.writeString("Last configuration\\Application\\Old", "k", "v"));
    {
        auto b = p.batch();
        ASSERT_TRUE(b.deleteSection("Last configuration"));
        ASSERT_TRUE(b.writeString("Last configuration\\Application", "SystemCount", "2"));
        // The deletion is already queued, yet the profile still sees the old section, because
        // nothing is applied before the commit.
        EXPECT_TRUE(p.hasSection("Last configuration\\Application\\Old"));
        ASSERT_TRUE(b.commit());
    }
    // As in a Registry batch, the deletion was queued before the write. The old subsection is gone
    // while the value written under the same section name remains.
    EXPECT_FALSE(p.hasSection("Last configuration\\Application\\Old"));
    EXPECT_EQ(p.getString("Last configuration\\Application", "SystemCount"), "2");
}
