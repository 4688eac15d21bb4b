/*
 * Checks a tree of typed settings in which composites stand for sections and leaves for keys, and
 * which is saved to and loaded from a storage as text. Most tests build a small tree with new,
 * handing each node its parent, then assign leaves or fill the storage's map, call Save or Load on
 * the root and compare the recorded accesses. The parent owns its children, so only the root is
 * destroyed here. The last part pins the exact text of each kind of leaf: small templates write or
 * read a single leaf, and the same checks run once under the current locale and once under one
 * with a decimal comma.
 */
#include "model/SettingValue.h"

#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using zt::gdi::RECT;

namespace {

// Records every write in order and serves reads from a map of (section, key) to text.
class RecordingStorage : public ZTPersistentSettingStorage {
public:
    // One access to the storage. Equality compares all three texts, so a test can compare a whole
    // log with a list of expected entries, order included. Entries in the read log leave value
    // empty.
    struct Entry {
        std::string section, key, value;
        bool operator==(const Entry&) const = default;
    };

    // Empties the map only; the logs of reads and writes stay as they were.
    void Clear() override { stored.clear(); }
    std::string Read(const std::string& section, const std::string& key) override
    {
        // Logged before the lookup, so a read that finds nothing still counts as one.
        reads.push_back({section, key, {}});
        auto it = stored.find({section, key});
        // An absent key and a key stored with an empty text give the same answer here; only Exists
        // tells them apart.
        return it == stored.end() ? std::string() : it->second;
    }
    bool Write(const std::string& section, const std::string& key, const std::string& value) override
    {
        // The write is logged and stored even when it is about to be refused. refuseWrites changes
        // nothing but the result, which lets a test count the attempts.
        writes.push_back({section, key, value});
        stored[{section, key}] = value;
        return !refuseWrites;
    }
    bool Exists(const std::string& section, const std::string& key) override
    {
        // A key stored with an empty text counts as existing.
        return stored.count({section, key}) != 0;
    }
    // True unless a test lists the section, so by default the tree has to ask for every key
    // itself.
    bool MayHoldSection(const std::string& section) override { return !lacking.count(section); }
    // Matches the exact name only. With "R\\Gone" listed, "R\\Gone\\Inner" would still get true,
    // so a Load that skips the inner section must do so because of the answer for the outer one.
    bool MayHoldSectionOrBelow(const std::string& section) override { return !lackingBranches.count(section); }

    std::vector<Entry> writes;
    std::set<std::string> lacking; // sections the storage says it holds nothing of
    std::set<std::string> lackingBranches; // sections it holds nothing of, nor of any below them
    std::vector<Entry> reads; // section and key of every read
    std::map<std::pair<std::string, std::string>, std::string> stored;
    // Makes Write report failure, though the entry is still logged and stored.
    bool refuseWrites = false;
};

// Lets GoogleTest print an entry readably when a comparison fails. It finds the operator by
// argument-dependent lookup, so it must stay in the namespace of Entry.
std::ostream& operator<<(std::ostream& os, const RecordingStorage::Entry& e)
{
    return os << "[" << e.section << "] " << e.key << "=" << e.value;
}

// Runs f and turns its outcome into one number: -1 when nothing is thrown, the code itself for a
// setting exception, and 1000 more for a collection exception. A result of 1012 thus means
// collection code 12. Exceptions of other types pass through to the test framework.
template <typename F>
int settingCode(F&& f)
{
    try {
        f();
    } catch (const CVornSettingException& e) {
        return e.code;
    } catch (const CVornCollectionException& e) {
        return 1000 + e.code; // told apart from the setting family
    }
    return -1;
}

// Only the assigned leaf may reach the storage. Its siblings stay out, even DefaultLoadPath with
// its declared text "/data". The section is the names of the composites joined by backslashes, and
// the leaf's own name is the key.
TEST(SettingsTree, AssigningOneDeepLeafWritesExactlyThatEntry)
{
    // The root lives on the stack and the nodes below it are made with new. They are not deleted
    // here because the root's destructor takes its subtree along.
    ZTCompositeSettingValue root("Application");
    auto* common = new ZTCompositeSettingValue("Common", &root);
    new ZTStringSettingValue(common, "DefaultLoadPath", "/data");
    auto* system = new ZTCompositeSettingValue("System 00", &root);
    auto* card = new ZTCompositeSettingValue("Card", system);
    new ZTIntSettingValue(card, "Before");
    auto* rate = new ZTInt64SettingValue(card, "SampleRate");
    new ZTCompositeSettingValue("Trigger1", card);

    int64_t hz = 2000000000;
    rate->SetInt64(&hz);
    EXPECT_EQ(rate->GetPath(), "Application\\System 00\\Card\\SampleRate");

    RecordingStorage storage;
    root.Save(&storage);
    // ASSERT rather than EXPECT, since the next line indexes the first entry.
    ASSERT_EQ(storage.writes.size(), 1u);
    EXPECT_EQ(storage.writes[0], (RecordingStorage::Entry{"Application\\System 00\\Card", "SampleRate", "2000000000"}));

    // Refused writes are ignored and the node stays modified: the next save writes it again.
    RecordingStorage refusing;
    refusing.refuseWrites = true;
    root.Save(&refusing);
    root.Save(&refusing);
    EXPECT_EQ(refusing.writes.size(), 2u);
}

// Counts how often the tree asks it to save itself.
class SpyLeaf : public ZTBoolSettingValue {
public:
    using ZTBoolSettingValue::ZTBoolSettingValue;
    void Save(ZTPersistentSettingStorage* storage) override
    {
        ++saves;
        ZTBoolSettingValue::Save(storage);
    }
    int saves = 0;
};

// Saving is driven by modification: a tree nobody assigned to writes nothing, and assigning one
// leaf under the root must not make Save descend into the unmodified branch beside it.
TEST(SettingsTree, UnassignedCompositeWritesNothing)
{
    ZTCompositeSettingValue root("Application");
    auto* common = new ZTCompositeSettingValue("Common", &root);
    auto* spy = new SpyLeaf(common, "ShowToolTip");
    new ZTIntSettingValue(common, "CursorHPrecision");
    new ZTShortSettingValue(&root, "SystemCount");

    RecordingStorage storage;
    root.Save(&storage);
    EXPECT_TRUE(storage.writes.empty());

    // A modified root does not open unmodified branches either.
    auto* count = dynamic_cast<ZTShortSettingValue*>(root.GetItem("SystemCount"));
    // The cast also checks that the item has the expected kind; a mismatch ends the test here
    // instead of going on with a null pointer.
    ASSERT_NE(count, nullptr);
    int16_t one = 1;
    count->SetShort(&one);
    root.Save(&storage);
    ASSERT_EQ(storage.writes.size(), 1u);
    EXPECT_EQ(storage.writes[0], (RecordingStorage::Entry{"Application", "SystemCount", "1"}));
    // An unmodified branch is not even visited.
    EXPECT_EQ(spy->saves, 0);
}

// The order comes from the child lists, not from the time of creation or assignment. Last is
// created after Mid but belongs to Common, the root's first child, so it is written before Mid:
// one composite is finished before the next begins.
TEST(SettingsTree, ChildrenAreWrittenInInsertionOrder)
{
    ZTCompositeSettingValue root("Application");
    auto* common = new ZTCompositeSettingValue("Common", &root);
    auto* zeta = new ZTIntSettingValue(common, "Zeta");
    auto* alpha = new ZTStringSettingValue(common, "Alpha");
    auto* sys = new ZTCompositeSettingValue("System 00", &root);
    auto* mid = new ZTBoolSettingValue(sys, "Mid");
    auto* last = new ZTUIntSettingValue(common, "Last");

    // Assigned in another order than added.
    uint32_t u = 3;
    last->SetUInt(&u);
    bool b = true;
    mid->SetBool(&b);
    std::string s = "x";
    alpha->SetString(&s);
    int32_t i = 4;
    zeta->SetInt(&i);

    RecordingStorage storage;
    root.Save(&storage);
    const std::vector<RecordingStorage::Entry> expected = {
        {"Application\\Common", "Zeta", "4"},
        {"Application\\Common", "Alpha", "x"},
        {"Application\\Common", "Last", "3"},
        {"Application\\System 00", "Mid", "1"},
    };
    EXPECT_EQ(storage.writes, expected);
}

// A restored leaf marks the composites above it as restored too, so common and root report true
// while the untouched branch "System 00" reports false.
TEST(SettingsTree, LoadRestoresWhatIsStoredAndWritesItBack)
{
    RecordingStorage source;
    source.stored[{"Application\\Common", "PlayBackDelay"}] = "250";
    source.stored[{"Application\\Common", "DefaultSavePath"}] = "/home/u/sig";

    ZTCompositeSettingValue root("Application");
    auto* common = new ZTCompositeSettingValue("Common", &root);
    auto* delay = new ZTUIntSettingValue(common, "PlayBackDelay");
    auto* path = new ZTStringSettingValue(common, "DefaultSavePath", "default");
    auto* missing = new ZTIntSettingValue(common, "FftVPrecision");
    auto* other = new ZTCompositeSettingValue("System 00", &root);
    new ZTBoolSettingValue(other, "Flag");

    root.Load(&source);
    EXPECT_TRUE(delay->IsRestored());
    EXPECT_TRUE(path->IsRestored());
    EXPECT_FALSE(missing->IsRestored());
    EXPECT_TRUE(common->IsRestored());
    EXPECT_TRUE(root.IsRestored());
    EXPECT_FALSE(other->IsRestored());

    uint32_t d = 0;
    delay->GetUInt(&d);
    EXPECT_EQ(d, 250u);
    std::string p;
    path->GetString(&p);
    EXPECT_EQ(p, "/home/u/sig");
    // Starts at 0 so that the check shows the getter delivering the construction default, which a
    // key missing from the storage leaves in place.
    int32_t untouched = 0;
    missing->GetInt(&untouched);
    EXPECT_EQ(untouched, 0x7FFFFFFF);

    // Restored values count as modified: the next save writes them back, and only them.
    RecordingStorage target;
    root.Save(&target);
    const std::vector<RecordingStorage::Entry> expected = {
        {"Application\\Common", "PlayBackDelay", "250"},
        {"Application\\Common", "DefaultSavePath", "/home/u/sig"},
    };
    EXPECT_EQ(target.writes, expected);
}

// A stored text that is not wholly a number of the leaf's kind, or lies outside its range, loads
// by the lenient parse but is marked; the writer's own forms are well-formed.
TEST(SettingsTree, MalformedTextIsMarked)
{
    // The rows sit on both sides of each limit. Unsigned kinds accept negative text because they
    // are written as signed numbers of the same width: -25536 stands for 40000, as 40000 - 65536 =
    // -25536. 4294967296 is one more than 32 bits hold, 40000 exceeds the Short maximum of 32767,
    // and 1e400 exceeds the range of a double. Blanks around "42" do no harm.
    const struct {
        const char* kind;
        const char* text;
        bool malformed;
    } rows[] = {
        {"UInt", "-1", false},        {"UInt", "4294967295", false}, {"UInt", "4294967296", true},
        {"UInt", "12abc", true},      {"UShort", "-25536", false},   {"UShort", "65536", true},
        {"Short", "40000", true},     {"Short", "-32768", false},    {"Short", "abc", true},
        {"Int", " 42 ", false},       {"Int", "2147483648", true},   {"Byte", "256", true},
        {"Int64", "99999999999999999999", true}, {"Bool", "1", false}, {"Bool", "yes", true},
        {"Double", "0.00000010000000000000", false}, {"Double", "1e-7", false}, {"Double", "nan", true},
        {"Double", "inf", true},      {"Double", "1.5x", true},      {"Double", "1e400", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " " + row.text);
        RecordingStorage source;
        source.stored[{"R", "k"}] = row.text;
        ZTCompositeSettingValue root("R");
        const std::string kind = row.kind;
        // The arms have different pointer types; the cast to the base in the last one gives every
        // enclosing conditional a common type. A kind not named in the chain falls through to the
        // double leaf, so a new kind in the table needs an arm of its own.
        ZTBaseSettingValue* leaf = kind == "UInt"     ? static_cast<ZTBaseSettingValue*>(new ZTUIntSettingValue(&root, "k"))
                                   : kind == "UShort" ? new ZTUShortSettingValue(&root, "k")
                                   : kind == "Short"  ? new ZTShortSettingValue(&root, "k")
                                   : kind == "Int"    ? new ZTIntSettingValue(&root, "k")
                                   : kind == "Byte"   ? new ZTByteSettingValue(&root, "k")
                                   : kind == "Int64"  ? new ZTInt64SettingValue(&root, "k")
                                   : kind == "Bool"   ? new ZTBoolSettingValue(&root, "k")
                                                      : static_cast<ZTBaseSettingValue*>(new ZTDoubleSettingValue(&root, "k"));
        root.Load(&source);
        // Malformed text still counts as restored; the mark is extra information and does not
        // reject the value.
        EXPECT_TRUE(leaf->IsRestored());
        EXPECT_EQ(leaf->IsMalformed(), row.malformed);
    }
}

// An empty text is treated like a missing key: the declared value stays, nothing is marked
// restored, neither the leaf nor the composites above it, and a following save has nothing to
// write.
TEST(SettingsTree, EmptyReadLeavesValueAndFlags)
{
    RecordingStorage storage;
    storage.stored[{"Application\\Common", "UserConfigPath"}] = "";

    ZTCompositeSettingValue root("Application");
    auto* common = new ZTCompositeSettingValue("Common", &root);
    auto* path = new ZTStringSettingValue(common, "UserConfigPath", "keep");
    auto* absent = new ZTDoubleSettingValue(common, "Absent", 1.25);

    root.Load(&storage);
    ASSERT_EQ(storage.reads.size(), 2u); // both were asked for
    std::string s;
    path->GetString(&s);
    EXPECT_EQ(s, "keep");
    double d = 0;
    absent->GetDouble(&d);
    EXPECT_EQ(d, 1.25);
    EXPECT_FALSE(path->IsRestored());
    EXPECT_FALSE(common->IsRestored());
    EXPECT_FALSE(root.IsRestored());

    // Nor did it become modified.
    RecordingStorage target;
    root.Save(&target);
    EXPECT_TRUE(target.writes.empty());
}

// A leaf of every kind below "R\\N", those that take one with a declared value of their own.
std::vector<ZTBaseSettingValue*> declareEveryKind(ZTCompositeSettingValue* root)
{
    // The returned pointers do not own the leaves; the tree does. The order matters to the caller,
    // which takes index 1 to be the Bool leaf, the one sure to find "7x" malformed.
    auto* node = new ZTCompositeSettingValue("N", root);
    return {new ZTRectSettingValue(node, "Rect", 1, 2, 3, 4), new ZTBoolSettingValue(node, "Bool"),
            new ZTByteSettingValue(node, "Byte"),             new ZTUShortSettingValue(node, "UShort", 40000),
            new ZTUIntSettingValue(node, "UInt"),             new ZTDoubleSettingValue(node, "Double", 1.25),
            new ZTInt64SettingValue(node, "Int64"),           new ZTShortSettingValue(node, "Short"),
            new ZTIntSettingValue(node, "Int"),               new ZTStringSettingValue(node, "String", "declared")};
}

// A tree declared once takes one load after another: after Reset a load finds it as a freshly
// declared tree, so what an earlier load restored, marked malformed or a setter assigned is gone.
TEST(SettingsTree, ResetPutsTheTreeBackAsDeclared)
{
    ZTCompositeSettingValue reused("R");
    ZTCompositeSettingValue fresh("R");
    const std::vector<ZTBaseSettingValue*> leaves = declareEveryKind(&reused);
    const std::vector<ZTBaseSettingValue*> freshLeaves = declareEveryKind(&fresh);

    RecordingStorage first;
    for (ZTBaseSettingValue* leaf : leaves)
        first.stored[{"R\\N", leaf->GetName()}] = "7x"; // malformed where the kind checks its text
    reused.Load(&first);
    for (ZTBaseSettingValue* leaf : leaves)
        ASSERT_TRUE(leaf->IsRestored()) << leaf->GetName();
    ASSERT_TRUE(leaves[1]->IsMalformed());
    // Adds a value assigned by a setter on top of the restored and malformed state, so that Reset
    // has all three to undo.
    const bool on = true;
    leaves[1]->SetBool(&on);

    reused.Reset();
    RecordingStorage second;
    second.stored[{"R\\N", "Int"}] = "5";
    reused.Load(&second);
    // Both trees load the same single key, so any difference found below must be left over from
    // the first load of the reused tree.
    fresh.Load(&second);
    EXPECT_TRUE(reused.IsRestored());
    for (size_t i = 0; i < leaves.size(); ++i) {
        SCOPED_TRACE(leaves[i]->GetName());
        EXPECT_EQ(leaves[i]->IsRestored(), freshLeaves[i]->IsRestored());
        EXPECT_EQ(leaves[i]->IsMalformed(), freshLeaves[i]->IsMalformed());
    }
    // Only the one restored value is modified: a save writes that alone.
    RecordingStorage onlyRestored;
    // This save has to come before the MarkModified calls below, which would put every leaf into
    // the output.
    reused.Save(&onlyRestored);
    const std::vector<RecordingStorage::Entry> expected = {{"R\\N", "Int", "5"}};
    EXPECT_EQ(onlyRestored.writes, expected);
    // And every value is the fresh tree's: both written whole read the same.
    RecordingStorage reusedValues;
    RecordingStorage freshValues;
    for (size_t i = 0; i < leaves.size(); ++i) {
        // Save passes over unmodified leaves, so both trees are marked throughout to get their
        // declared values written as text and compared.
        leaves[i]->MarkModified();
        freshLeaves[i]->MarkModified();
    }
    reused.Save(&reusedValues);
    fresh.Save(&freshValues);
    EXPECT_EQ(reusedValues.writes, freshValues.writes);
    // Without this count, two saves that wrote nothing would also compare equal.
    EXPECT_EQ(reusedValues.writes.size(), leaves.size());
}

// The keys of a section the storage says it lacks are not asked for; the nodes below it are.
TEST(SettingsTree, LoadPassesOverTheKeysOfASectionTheStorageLacks)
{
    // Two answers of the storage are told apart. For "R\\Empty" only the keys directly in it are
    // skipped, so a and b are not read but Inner's k is. For "R\\Gone" the walk stops at once, so
    // neither its own key nor the one in its Inner section is asked for.
    RecordingStorage storage;
    storage.lacking = {"R\\Empty"};
    storage.lackingBranches = {"R\\Gone"};
    storage.stored[{"R\\Empty\\Inner", "k"}] = "3";
    storage.stored[{"R\\Full", "k"}] = "4";
    ZTCompositeSettingValue root("R");
    auto* empty = new ZTCompositeSettingValue("Empty", &root);
    new ZTIntSettingValue(empty, "a");
    new ZTIntSettingValue(empty, "b");
    auto* inner = new ZTIntSettingValue(new ZTCompositeSettingValue("Inner", empty), "k");
    // A branch the storage holds nothing of is passed over whole, its inner sections with it.
    auto* gone = new ZTCompositeSettingValue("Gone", &root);
    new ZTIntSettingValue(gone, "a");
    new ZTIntSettingValue(new ZTCompositeSettingValue("Inner", gone), "k");
    auto* full = new ZTIntSettingValue(new ZTCompositeSettingValue("Full", &root), "k");

    root.Load(&storage);
    // The whole read log is compared, so one needless read of a skipped key fails the test just as
    // a missing one would.
    const std::vector<RecordingStorage::Entry> reads = {{"R\\Empty\\Inner", "k", {}}, {"R\\Full", "k", {}}};
    EXPECT_EQ(storage.reads, reads);
    EXPECT_TRUE(inner->IsRestored());
    EXPECT_TRUE(full->IsRestored());
}

// A leaf without a parent has no section to be stored in, so Save and Load pass it by even though
// it was assigned. Its path is then just its name.
TEST(SettingsTree, LeafWithoutParentIsNeverWrittenOrRead)
{
    RecordingStorage storage;
    // Stored under both sections such a leaf might be looked up in, the empty one and its own
    // name, so a read of either would show in the log and the flag.
    storage.stored[{"", "Free"}] = "5";
    storage.stored[{"Free", "Free"}] = "5";
    ZTIntSettingValue free(nullptr, "Free");
    int32_t v = 9;
    free.SetInt(&v);
    EXPECT_EQ(free.GetPath(), "Free");
    free.Save(&storage);
    free.Load(&storage);
    EXPECT_TRUE(storage.writes.empty());
    EXPECT_TRUE(storage.reads.empty());
    EXPECT_FALSE(free.IsRestored());
    free.GetInt(&v);
    EXPECT_EQ(v, 9);
}

TEST(SettingsTree, LoadReadsNothingWhenTheStorageFileIsMissing)
{
    zt::testkit::TempDir dir;
    RecordingStorage storage;
    // The map would serve this value whatever the path says. If nothing is read below, it is
    // because the load stopped at the missing file.
    storage.stored[{"AutoSave", "Count"}] = "3";

    ZTCompositeSettingValue root("AutoSave");
    auto* count = new ZTIntSettingValue(&root, "Count");

    // Wildcard characters name no file: only an exact path counts.
    zt::testkit::writeFile(dir / "ZentravAS.asf", "");
    // The two patterns would match the file just created, so a lookup that expanded wildcards
    // would find it and start reading. Tests that set no path are not held back by this check;
    // their loads read as usual.
    for (const std::string& missing : {(dir / "absent.asf").string(), (dir / "Zentrav*.asf").string(),
                                      (dir / "ZentravAS.as?").string()}) {
        storage.SetPath(missing);
        root.Load(&storage);
        EXPECT_TRUE(storage.reads.empty()) << missing;
        EXPECT_FALSE(count->IsRestored()) << missing;
    }

    // Now the exact name exists, so the same tree and storage load. The file itself is empty and
    // only has to be there, as the value comes from the map.
    storage.SetPath((dir / "ZentravAS.asf").string());
    root.Load(&storage);
    EXPECT_EQ(storage.reads.size(), 1u);
    EXPECT_TRUE(count->IsRestored());
}

// A leaf that adds a sibling the first time it is loaded: the walk must see the new child.
class GrowingLeaf : public ZTIntSettingValue {
public:
    using ZTIntSettingValue::ZTIntSettingValue;
    // Adds to the parent's child list while the parent is still walking it. The grown flag keeps a
    // later load from adding "Added" again, which would throw because the name is taken.
    void Load(ZTPersistentSettingStorage* storage) override
    {
        ZTIntSettingValue::Load(storage);
        if (!grown) {
            grown = true;
            new ZTIntSettingValue(GetParent(), "Added");
        }
    }
    bool grown = false;
};

// The walk may not fix the number of children beforehand. First has no stored text and only adds
// its sibling, which then has to be loaded in the same pass: two reads, the second for "Added".
TEST(SettingsTree, LoadRereadsTheChildCountAfterEachChild)
{
    RecordingStorage storage;
    storage.stored[{"Root", "Added"}] = "12";
    ZTCompositeSettingValue root("Root");
    new GrowingLeaf(&root, "First");
    root.Load(&storage);
    ASSERT_EQ(root.GetCount(), 2);
    EXPECT_TRUE(root.GetItem("Added")->IsRestored());
    ASSERT_EQ(storage.reads.size(), 2u);
    EXPECT_EQ(storage.reads[1].key, "Added");
}

// Counts destroyed leaves so that subtree ownership can be checked (ASan checks the rest).
class CountingLeaf : public ZTBoolSettingValue {
public:
    using ZTBoolSettingValue::ZTBoolSettingValue;
    ~CountingLeaf() override { ++destroyed; }
    // Shared by all instances, so a test that uses it must set it to zero first; otherwise a
    // repeated run in the same process would start from the old count.
    static int destroyed;
};
int CountingLeaf::destroyed = 0;

TEST(SettingsTree, DestroyingARootDeletesItsSubtree)
{
    CountingLeaf::destroyed = 0;
    {
        // Held in an inner scope so that the root is gone before the final check. The four leaves
        // hang at three depths, one below the root, one below a and two below b, so the count
        // reaches 4 only if deletion goes all the way down.
        auto root = std::make_unique<ZTCompositeSettingValue>("Application");
        auto* a = new ZTCompositeSettingValue("A", root.get());
        auto* b = new ZTCompositeSettingValue("B", a);
        new CountingLeaf(root.get(), "L0");
        new CountingLeaf(a, "L1");
        new CountingLeaf(b, "L2");
        new CountingLeaf(b, "L3");
        EXPECT_EQ(CountingLeaf::destroyed, 0);
    }
    EXPECT_EQ(CountingLeaf::destroyed, 4);
}

// The constructor refuses a parent that is not a composite and leaves the tree unchanged. As it
// throws, the new expression releases the memory itself and the test has nothing to delete.
TEST(SettingsTree, ParentThatIsALeafThrows32AndAddsNothing)
{
    ZTCompositeSettingValue root("Application");
    auto* common = new ZTCompositeSettingValue("Common", &root);
    auto* leaf = new ZTBoolSettingValue(common, "Toolbar");

    try {
        new ZTIntSettingValue(leaf, "Child");
        FAIL() << "no exception";
    } catch (const CVornSettingException& e) {
        EXPECT_EQ(e.code, 32);
        // The message gives the full path of the offending parent, not just its name, and ends
        // with a line break.
        EXPECT_EQ(e.message, "ZTBaseSetting Parent Application\\Common\\Toolbar is not a composite setting\n");
    }
    EXPECT_EQ(settingCode([&] { new ZTCompositeSettingValue("Node", leaf); }), 32);
    EXPECT_EQ(root.GetCount(), 1);
    EXPECT_EQ(common->GetCount(), 1);
    // 1010 is collection code 10: the rejected child cannot be found by name. The sum of 1000 and
    // the code comes from settingCode.
    EXPECT_EQ(settingCode([&] { common->GetItem("Child"); }), 1010);
}

// Names are unique within one composite whatever the kind, so a composite may not take a leaf's
// name either. The failed attempts neither replace the first child nor change the count.
TEST(SettingsTree, SecondChildOfTheSameNameThrows12)
{
    ZTCompositeSettingValue root("Application");
    auto* first = new ZTIntSettingValue(&root, "SystemCount");
    EXPECT_EQ(settingCode([&] { new ZTShortSettingValue(&root, "SystemCount"); }), 1012);
    EXPECT_EQ(settingCode([&] { new ZTCompositeSettingValue("SystemCount", &root); }), 1012);
    EXPECT_EQ(root.GetCount(), 1);
    EXPECT_EQ(root.GetItem("SystemCount"), first);
    // Names are case-sensitive.
    new ZTIntSettingValue(&root, "systemcount");
    EXPECT_EQ(root.GetCount(), 2);
}

// Every kind answers only its own getter and setter; everything else (and every typed access to
// a composite) throws 30.
TEST(SettingsTree, TypedAccessOfTheWrongKindThrows30)
{
    using Access = std::function<void(ZTBaseSettingValue&)>;
    // Each entry holds a kind's getter first and its setter second. Float has accessors here but
    // no leaf in the node list, so both of its calls must throw on every node.
    const std::vector<std::pair<std::string, std::pair<Access, Access>>> accessors = {
        {"Rect", {[](ZTBaseSettingValue& n) { RECT r; n.GetRect(&r); }, [](ZTBaseSettingValue& n) { RECT r{}; n.SetRect(&r); }}},
        {"Bool", {[](ZTBaseSettingValue& n) { bool v; n.GetBool(&v); }, [](ZTBaseSettingValue& n) { bool v{}; n.SetBool(&v); }}},
        {"Byte", {[](ZTBaseSettingValue& n) { uint8_t v; n.GetByte(&v); }, [](ZTBaseSettingValue& n) { uint8_t v{}; n.SetByte(&v); }}},
        {"UShort", {[](ZTBaseSettingValue& n) { uint16_t v; n.GetUShort(&v); }, [](ZTBaseSettingValue& n) { uint16_t v{}; n.SetUShort(&v); }}},
        {"UInt", {[](ZTBaseSettingValue& n) { uint32_t v; n.GetUInt(&v); }, [](ZTBaseSettingValue& n) { uint32_t v{}; n.SetUInt(&v); }}},
        {"Double", {[](ZTBaseSettingValue& n) { double v; n.GetDouble(&v); }, [](ZTBaseSettingValue& n) { double v{}; n.SetDouble(&v); }}},
        {"Float", {[](ZTBaseSettingValue& n) { float v; n.GetFloat(&v); }, [](ZTBaseSettingValue& n) { float v{}; n.SetFloat(&v); }}},
        {"Int64", {[](ZTBaseSettingValue& n) { int64_t v; n.GetInt64(&v); }, [](ZTBaseSettingValue& n) { int64_t v{}; n.SetInt64(&v); }}},
        {"Short", {[](ZTBaseSettingValue& n) { int16_t v; n.GetShort(&v); }, [](ZTBaseSettingValue& n) { int16_t v{}; n.SetShort(&v); }}},
        {"Int", {[](ZTBaseSettingValue& n) { int32_t v; n.GetInt(&v); }, [](ZTBaseSettingValue& n) { int32_t v{}; n.SetInt(&v); }}},
        {"String", {[](ZTBaseSettingValue& n) { std::string v; n.GetString(&v); }, [](ZTBaseSettingValue& n) { std::string v; n.SetString(&v); }}},
    };

    ZTCompositeSettingValue root("Root");
    // The composite is labelled "none", which matches no accessor, so all typed access to it is
    // expected to throw. Index 8, the Int leaf, is used again below the loops.
    const std::vector<std::pair<std::string, ZTBaseSettingValue*>> nodes = {
        {"Rect", new ZTRectSettingValue(&root, "r", 0, 0, 0, 0)},
        {"Bool", new ZTBoolSettingValue(&root, "b")},
        {"Byte", new ZTByteSettingValue(&root, "y")},
        {"UShort", new ZTUShortSettingValue(&root, "us", 0)},
        {"UInt", new ZTUIntSettingValue(&root, "ui")},
        {"Double", new ZTDoubleSettingValue(&root, "d", 0.0)},
        {"Int64", new ZTInt64SettingValue(&root, "i64")},
        {"Short", new ZTShortSettingValue(&root, "s")},
        {"Int", new ZTIntSettingValue(&root, "i")},
        {"String", new ZTStringSettingValue(&root, "str", "")},
        {"none", new ZTCompositeSettingValue("c", &root)},
    };

    for (const auto& [kind, node] : nodes) {
        for (const auto& [name, access] : accessors) {
            SCOPED_TRACE(kind + " via " + name);
            // -1 is what settingCode returns when nothing was thrown.
            int expected = (kind == name) ? -1 : 30;
            EXPECT_EQ(settingCode([&a = access, n = node] { a.first(*n); }), expected);
            EXPECT_EQ(settingCode([&a = access, n = node] { a.second(*n); }), expected);
        }
    }

    try {
        int32_t i = 1;
        // Setting through the matching kind must pass, so that the message checked below comes
        // from GetDouble.
        nodes[8].second->SetInt(&i);
        double d;
        nodes[8].second->GetDouble(&d);
        FAIL() << "no exception";
    } catch (const CVornSettingException& e) {
        EXPECT_EQ(e.message, "Illegal access to a get/set base class member\n");
    }
}

// Numeric kinds without a declared value start at the maximum of their type, Bool at false; Rect
// and UShort give back what they were built with. Each variable starts out different from the
// expected result, so a getter that wrote nothing would be noticed. The leaves are temporaries
// without a parent and live only for one statement.
TEST(SettingsTree, ConstructionDefaults)
{
    bool b = true;
    ZTBoolSettingValue(nullptr, "b").GetBool(&b);
    EXPECT_FALSE(b);
    uint8_t y = 0;
    ZTByteSettingValue(nullptr, "y").GetByte(&y);
    EXPECT_EQ(y, 255);
    uint32_t u = 0;
    ZTUIntSettingValue(nullptr, "u").GetUInt(&u);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    int64_t l = 0;
    ZTInt64SettingValue(nullptr, "l").GetInt64(&l);
    EXPECT_EQ(l, std::numeric_limits<int64_t>::max());
    int16_t s = 0;
    ZTShortSettingValue(nullptr, "s").GetShort(&s);
    EXPECT_EQ(s, 0x7FFF);
    int32_t i = 0;
    ZTIntSettingValue(nullptr, "i").GetInt(&i);
    EXPECT_EQ(i, 0x7FFFFFFF);
    RECT r{};
    ZTRectSettingValue(nullptr, "r", 1, 2, 3, 4).GetRect(&r);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    uint16_t us = 0;
    ZTUShortSettingValue(nullptr, "us", 40000).GetUShort(&us);
    EXPECT_EQ(us, 40000);
}

// ---- text forms ----

// Saves one assigned leaf and returns the text written.
std::string written(const std::function<void(ZTCompositeSettingValue*)>& makeAndAssign)
{
    ZTCompositeSettingValue root("Root");
    makeAndAssign(&root);
    RecordingStorage storage;
    root.Save(&storage);
    EXPECT_EQ(storage.writes.size(), 1u);
    // ASSERT cannot be used in a function that returns a value, so the empty case is caught here
    // and yields a text that no expected form equals.
    return storage.writes.empty() ? std::string("<nothing>") : storage.writes[0].value;
}

// Loads text into a fresh leaf "v" and hands the restored leaf to check.
void readBack(const std::string& text, const std::function<ZTBaseSettingValue*(ZTCompositeSettingValue*)>& make,
              const std::function<void(ZTBaseSettingValue*)>& check)
{
    SCOPED_TRACE("text \"" + text + "\"");
    ZTCompositeSettingValue root("Root");
    // make must name its leaf "v", as the text is stored under that key.
    ZTBaseSettingValue* leaf = make(&root);
    RecordingStorage storage;
    storage.stored[{"Root", "v"}] = text;
    root.Load(&storage);
    EXPECT_TRUE(leaf->IsRestored());
    check(leaf);
}

// Creates a leaf of the given kind, assigns value through the base class setter and returns the
// text Save produced. extra holds the constructor arguments that follow the name, such as a
// declared value or the four edges of a rectangle.
template <typename Kind, typename T, typename... Extra>
std::string writeOf(void (ZTBaseSettingValue::*setter)(const T*), T value, Extra... extra)
{
    return written([&](ZTCompositeSettingValue* root) {
        auto* leaf = new Kind(root, "v", extra...);
        (leaf->*setter)(&value);
    });
}

// The counterpart of writeOf: loads text into a new leaf and returns what the getter delivers.
// Callers mostly pass a declared value in extra that differs from the expected result, so a text
// that parses to 0 can be told from one that left the value alone.
template <typename Kind, typename T, typename... Extra>
T readOf(void (ZTBaseSettingValue::*getter)(T*) const, const std::string& text, Extra... extra)
{
    T out{};
    readBack(
        text, [&](ZTCompositeSettingValue* root) { return new Kind(root, "v", extra...); },
        [&](ZTBaseSettingValue* leaf) { (leaf->*getter)(&out); });
    return out;
}

// Kept apart from the tests because it runs under two locales; the expected texts are the same in
// both, always with a decimal point.
void checkTextForms()
{
    using B = ZTBaseSettingValue;

    // Written.
    EXPECT_EQ((writeOf<ZTUShortSettingValue, uint16_t>(&B::SetUShort, 40000, uint16_t{0})), "-25536");
    // Unsigned kinds are written as the signed number with the same bits: 65535 - 65536 = -1, and
    // likewise 0x80000000 becomes -2147483648 below.
    EXPECT_EQ((writeOf<ZTUShortSettingValue, uint16_t>(&B::SetUShort, 65535, uint16_t{0})), "-1");
    EXPECT_EQ((writeOf<ZTUIntSettingValue, uint32_t>(&B::SetUInt, 0xFFFFFFFFu)), "-1");
    EXPECT_EQ((writeOf<ZTUIntSettingValue, uint32_t>(&B::SetUInt, 0x80000000u)), "-2147483648");
    EXPECT_EQ((writeOf<ZTBoolSettingValue, bool>(&B::SetBool, true)), "1");
    EXPECT_EQ((writeOf<ZTBoolSettingValue, bool>(&B::SetBool, false)), "0");
    EXPECT_EQ((writeOf<ZTByteSettingValue, uint8_t>(&B::SetByte, 255)), "255");
    EXPECT_EQ((writeOf<ZTShortSettingValue, int16_t>(&B::SetShort, -25536)), "-25536");
    // Written as a subtraction because 2147483648 alone does not fit in an int, so the minimum
    // cannot be formed by negating it.
    EXPECT_EQ((writeOf<ZTIntSettingValue, int32_t>(&B::SetInt, -2147483647 - 1)), "-2147483648");
    EXPECT_EQ((writeOf<ZTInt64SettingValue, int64_t>(&B::SetInt64, std::numeric_limits<int64_t>::max())),
              "9223372036854775807");
    EXPECT_EQ((writeOf<ZTInt64SettingValue, int64_t>(&B::SetInt64, std::numeric_limits<int64_t>::min())),
              "-9223372036854775808");
    // Fixed notation with twenty decimals, for whole numbers as well.
    EXPECT_EQ((writeOf<ZTDoubleSettingValue, double>(&B::SetDouble, 0.5, 0.0)), "0.50000000000000000000");
    EXPECT_EQ((writeOf<ZTDoubleSettingValue, double>(&B::SetDouble, -1250000.0, 0.0)),
              "-1250000.00000000000000000000");
    // Strings go out as they are; backslashes, blanks, equals signs and semicolons are not escaped
    // or quoted.
    EXPECT_EQ((writeOf<ZTStringSettingValue, std::string>(&B::SetString, std::string("C:\\a b=c;d"), std::string())),
              "C:\\a b=c;d");
    // The text order is top, bottom, left, right, while RECT is filled as left, top, right,
    // bottom. So left 30, top 10, right 40, bottom 20 gives "10,20,30,40".
    EXPECT_EQ((writeOf<ZTRectSettingValue, RECT>(&B::SetRect, RECT{30, 10, 40, 20}, 0, 0, 0, 0)), "10,20,30,40");
    EXPECT_EQ((writeOf<ZTRectSettingValue, RECT>(&B::SetRect, RECT{-1, -2, 3, 4}, 0, 0, 0, 0)), "-2,4,-1,3");

    // Read.
    EXPECT_EQ((readOf<ZTUShortSettingValue, uint16_t>(&B::GetUShort, "-25536", uint16_t{0})), 40000);
    // The unsigned form is accepted as well as the signed one that Save writes.
    EXPECT_EQ((readOf<ZTUShortSettingValue, uint16_t>(&B::GetUShort, "40000", uint16_t{0})), 40000);
    EXPECT_EQ((readOf<ZTUIntSettingValue, uint32_t>(&B::GetUInt, "-1")), 0xFFFFFFFFu);
    EXPECT_EQ((readOf<ZTUIntSettingValue, uint32_t>(&B::GetUInt, "4294967295")), 0xFFFFFFFFu);
    // One past the maximum wraps to 0 here, while the signed 32-bit kind further down stops at its
    // limits.
    EXPECT_EQ((readOf<ZTUIntSettingValue, uint32_t>(&B::GetUInt, "4294967296")), 0u);
    // Bool reads a number and takes any nonzero value as true; "yes" has no digits, reads as 0 and
    // so gives false.
    EXPECT_EQ((readOf<ZTBoolSettingValue, bool>(&B::GetBool, "2")), true);
    EXPECT_EQ((readOf<ZTBoolSettingValue, bool>(&B::GetBool, "-1")), true);
    EXPECT_EQ((readOf<ZTBoolSettingValue, bool>(&B::GetBool, "0")), false);
    EXPECT_EQ((readOf<ZTBoolSettingValue, bool>(&B::GetBool, "yes")), false);
    // Narrow kinds keep the low bits: 300 - 256 = 44 for a byte, and 40000 - 65536 = -25536 for a
    // short below.
    EXPECT_EQ((readOf<ZTByteSettingValue, uint8_t>(&B::GetByte, "300")), 44);
    EXPECT_EQ((readOf<ZTByteSettingValue, uint8_t>(&B::GetByte, "-1")), 255);
    EXPECT_EQ((readOf<ZTShortSettingValue, int16_t>(&B::GetShort, "40000")), -25536);
    EXPECT_EQ((readOf<ZTShortSettingValue, int16_t>(&B::GetShort, "-7")), -7);
    EXPECT_EQ((readOf<ZTIntSettingValue, int32_t>(&B::GetInt, "99999999999")), std::numeric_limits<int32_t>::max());
    EXPECT_EQ((readOf<ZTIntSettingValue, int32_t>(&B::GetInt, "-99999999999")), std::numeric_limits<int32_t>::min());
    // Leading blanks and a plus sign are accepted and the number ends at the first character that
    // does not fit; with no digits at all the result is 0.
    EXPECT_EQ((readOf<ZTIntSettingValue, int32_t>(&B::GetInt, " +42abc")), 42);
    EXPECT_EQ((readOf<ZTIntSettingValue, int32_t>(&B::GetInt, "abc")), 0);
    EXPECT_EQ((readOf<ZTIntSettingValue, int32_t>(&B::GetInt, "1.5")), 1);
    EXPECT_EQ((readOf<ZTInt64SettingValue, int64_t>(&B::GetInt64, "9223372036854775807")),
              std::numeric_limits<int64_t>::max());
    EXPECT_EQ((readOf<ZTInt64SettingValue, int64_t>(&B::GetInt64, "99999999999999999999")),
              std::numeric_limits<int64_t>::max());
    EXPECT_EQ((readOf<ZTInt64SettingValue, int64_t>(&B::GetInt64, "-5000000000")), -5000000000LL);
    EXPECT_EQ((readOf<ZTInt64SettingValue, int64_t>(&B::GetInt64, "x")), 0);
    EXPECT_EQ((readOf<ZTDoubleSettingValue, double>(&B::GetDouble, "0.25", 9.0)), 0.25);
    EXPECT_EQ((readOf<ZTDoubleSettingValue, double>(&B::GetDouble, "1e-3", 9.0)), 1e-3);
    EXPECT_EQ((readOf<ZTDoubleSettingValue, double>(&B::GetDouble, "0,75", 9.0)), 0.0); // comma ends the number
    EXPECT_EQ((readOf<ZTDoubleSettingValue, double>(&B::GetDouble, "volts", 9.0)), 0.0);
    EXPECT_EQ((readOf<ZTStringSettingValue, std::string>(&B::GetString, " as is ", std::string("d"))), " as is ");

    // Fields are taken from the end: the last is right, then left, then bottom, and what remains
    // is top. "7,8" therefore sets left 7 and right 8, and "1,2,3" sets bottom 1, left 2 and right
    // 3. Edges without a field, or without digits, become 0.
    const struct {
        const char* text;
        RECT expected;
    } rects[] = {
        {"10,20,30,40", {30, 10, 40, 20}}, // left, top, right, bottom
        {"5", {0, 0, 5, 0}},
        {"7,8", {7, 0, 8, 0}},
        {"1,2,3", {2, 0, 3, 1}},
        {"-10,-20,-30,-40", {-30, -10, -40, -20}},
        {"1,2,3,4,5,6", {5, 1, 6, 4}}, // the rest before the third comma from the end reads as top
        {",,,", {0, 0, 0, 0}},
        {"a,b,c,d", {0, 0, 0, 0}},
    };
    for (const auto& c : rects) {
        // The leaf is declared with 9 on every edge, so a 0 in the result shows that the missing
        // field was overwritten and did not keep its declared value.
        RECT r = readOf<ZTRectSettingValue, RECT>(&B::GetRect, c.text, 9, 9, 9, 9);
        EXPECT_EQ(r.left, c.expected.left) << c.text;
        EXPECT_EQ(r.top, c.expected.top) << c.text;
        EXPECT_EQ(r.right, c.expected.right) << c.text;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.text;
    }

    // Doubles come back exactly, also where twenty decimals would not hold them.
    for (double v : {0.5, 3.3333e-10, 1e-25, 1.0 / 3.0e9, 0.1, -2.5e-7, 1e300, 123456789.123456789,
                     std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
        // 1e-25 would be all zeros in twenty decimals, so such values need another text. Only the
        // value read back is fixed here, not which form was chosen.
        std::string text = writeOf<ZTDoubleSettingValue, double>(&B::SetDouble, v, 0.0);
        double back = readOf<ZTDoubleSettingValue, double>(&B::GetDouble, text, 9.0);
        EXPECT_EQ(back, v) << text;
    }
    // Integer kinds round-trip their extremes.
    for (uint16_t v : {uint16_t{0}, uint16_t{32767}, uint16_t{32768}, uint16_t{65535}})
        EXPECT_EQ((readOf<ZTUShortSettingValue, uint16_t>(
                      &B::GetUShort, writeOf<ZTUShortSettingValue, uint16_t>(&B::SetUShort, v, uint16_t{0}), uint16_t{0})),
                  v);
    // The two middle values lie on either side of the sign bit, where the written text turns from
    // positive to negative.
    for (uint32_t v : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ((readOf<ZTUIntSettingValue, uint32_t>(&B::GetUInt, writeOf<ZTUIntSettingValue, uint32_t>(&B::SetUInt, v))),
                  v);
}

TEST(SettingsTextForms, BothWays)
{
    checkTextForms();
}

// Restores the process locale at scope end.
class ScopedLocale {
public:
    // With a null name setlocale only reports the current locale. The result is copied because
    // later setlocale calls may overwrite the string it points to.
    ScopedLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST(SettingsTextForms, BothWaysUnderACommaDecimalLocale)
{
    // Must come before the setlocale call below, since it saves the locale in force when it is
    // constructed. Its destructor also runs when the test skips or an ASSERT ends it early, so
    // later tests get the old locale back.
    ScopedLocale restore;
    zt::testkit::ScopedEnv lcAll("LC_ALL", "de_DE.UTF-8");
    // Here setlocale picks the locale from the environment, where LC_ALL outranks the other
    // variables. It returns null when that locale is not installed, and the test is then skipped
    // instead of failing.
    if (!std::setlocale(LC_ALL, ""))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (zentrav.sh setup generates it)";
    // Makes sure the comma is really in force; otherwise the checks would merely repeat the test
    // above.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    checkTextForms();
}

} // namespace
