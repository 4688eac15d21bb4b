/*
 * Checks INI files from both sides: how sections and keys are found and values trimmed, how
 * results are cut to a caller's buffer, and which bytes a write leaves alone. The profile
 * functions take the path with the call, so a test can write, read back and compare the raw bytes
 * with nothing to open or close in between. The last two tests work on a ProfileDocument, which is
 * edited in memory and reaches the disk only through save.
 */
#include "win/profile.h"

#include "testkit/testkit.h"
#include "two_writers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zt::win;
using zt::testkit::readFile;
using zt::testkit::TempDir;
using zt::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

// A setup file the way Windows and people leave them: CRLF, odd case, quotes, comments, blanks,
// a repeated section and lines before the first section.
const std::string kFixture =
    "; saved by Zentrav\r\n"
    "Orphan=before any section\r\n"
    "[Halvorn, LLC]\r\n"
    "Signature=Zentrav\r\n"
    "\r\n"
    "[Application\\Common]\r\n"
    "  DefaultSavePath =  \"C:\\Signal Files\\\"  \r\n"
    "ShowToolTip=true\r\n"
    ";ShowToolTip=false\r\n"
    "  ; Toolbar=false\r\n"
    "Toolbar\t=\t'single quoted'\r\n"
    "Half=\"open\r\n"
    "Mixed=\"a'\r\n"
    "Empty=\r\n"
    "Equals=a=b\r\n"
    "ShowToolTip=second copy is ignored\r\n"
    "NoEquals\r\n"
    "[ APPLICATION\\COMMON ]\r\n"
    "ShowToolTip=false\r\n"
    "OnlyHere=unseen\r\n"
    "[System 00]trailing text\r\n"
    "Name=\xb5" "Card <\r\n";

class ProfileFile : public ::testing::Test {
protected:
    TempDir dir{"ini"};
    // Only a path: no file exists until a test writes one. It is declared after dir because its
    // initializer uses it.
    fs::path file = dir / "setup.ini";
};

// The default "<default>" tells a missing entry from one with an empty value. The string is built
// from the returned count, which leaves out the terminating NUL.
std::string get(const char* s, const char* k, const fs::path& p, const char* def = "<default>")
{
    char buf[512];
    std::uint32_t n = profile::getString(s, k, def, buf, sizeof buf, p);
    return std::string(buf, n);
}

} // namespace

TEST_F(ProfileFile, ReadsAFileAsWindowsWritesIt)
{
    // In the fixture and the table below, \xb5 and Card are separate literals because a hex escape
    // takes in the hex digits that follow it, here the C and the a.
    writeFile(file, kFixture);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Blanks around a value go first, then one matching pair of quotes, so the save path loses
    // both, while Half and Mixed keep their unmatched quotes. A line without = is a key with an
    // empty value. Names compare without case and without the blanks inside the brackets, which
    // makes [ APPLICATION\COMMON ] a repeat whose keys are not seen.
    const std::vector<Case> cases = {
        {"Halvorn, LLC", "Signature", "Zentrav"},
        {"halvorn, llc", "SIGNATURE", "Zentrav"},
        {"Application\\Common", "DefaultSavePath", "C:\\Signal Files\\"},
        {"application\\common", "showtooltip", "true"}, // first key of the first section wins
        {"Application\\Common", "Toolbar", "single quoted"},
        {"Application\\Common", "Half", "\"open"},      // no pair, no removal
        {"Application\\Common", "Mixed", "\"a'"},
        {"Application\\Common", "Empty", ""},
        {"Application\\Common", "Equals", "a=b"},
        {"Application\\Common", "NoEquals", ""},
        {"Application\\Common", "OnlyHere", "<default>"}, // only in the repeated section
        {"Application\\Common", ";ShowToolTip", "<default>"},
        {"System 00", "Name", "\xb5" "Card <"},
        {"Missing", "Name", "<default>"},
        {"", "Orphan", "<default>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(c.section, c.key, file), c.expected) << c.section << " / " << c.key;

    EXPECT_TRUE(profile::hasSection("APPLICATION\\COMMON", file));
    EXPECT_TRUE(profile::hasKey("Application\\Common", "empty", file));
    EXPECT_FALSE(profile::hasKey("Application\\Common", "OnlyHere", file));
    // Only the start of "System 00"; the whole name must match.
    EXPECT_FALSE(profile::hasSection("System", file));
    // Names come back as the file spells them, in file order, with a repeated section listed once
    // and the text after the closing bracket ignored.
    EXPECT_EQ(profile::sectionNames(file),
              (std::vector<std::string>{"Halvorn, LLC", "Application\\Common", "System 00"}));
    // The second ShowToolTip is not listed again, and neither comment lines nor the repeated
    // section's OnlyHere appear.
    EXPECT_EQ(profile::keyNames("application\\COMMON", file),
              (std::vector<std::string>{"DefaultSavePath", "ShowToolTip", "Toolbar", "Half", "Mixed", "Empty",
                                        "Equals", "NoEquals"}));

    // The same file with bare LF line ends reads the same.
    std::string lf;
    for (char c : kFixture)
        if (c != '\r')
            lf += c;
    fs::path lfFile = dir / "lf.ini";
    writeFile(lfFile, lf);
    for (const auto& c : cases)
        EXPECT_EQ(get(c.section, c.key, lfFile), c.expected) << "LF: " << c.section << " / " << c.key;
}

TEST_F(ProfileFile, CutsToTheCallersBuffer)
{
    const std::string longValue(300, 'x');
    writeFile(file, "[Halvorn, LLC]\r\nSignature=Zentrav\r\nLong=" + longValue +
                        "\r\n[Alpha]\r\na=1\r\n[Beta]\r\nb=2\r\n");
    struct Case {
        const char* label;
        const char* section;
        const char* key;
        std::uint32_t size;
        std::uint32_t expectedCount;
        std::string expectedBytes; // what the buffer holds, terminating NULs included
    };
    // A single value gets size - 1 characters and a NUL. A list ends in two NULs, and its count
    // includes the NUL after the last name but not the final one: 13 + 6 + 5 = 24 in a buffer of
    // 25. With a size of 24 the list is cut to 22 characters, size - 2, to leave room for both
    // NULs.
    const std::vector<Case> cases = {
        {"signature fits", "Halvorn, LLC", "Signature", 25, 7, std::string("Zentrav\0", 8)},
        {"long value cut", "Halvorn, LLC", "Long", 255, 254, std::string(254, 'x') + '\0'},
        {"long value fits", "Halvorn, LLC", "Long", 301, 300, longValue + '\0'},
        {"exact fit minus one", "Halvorn, LLC", "Signature", 7, 6, std::string("Zentra\0", 7)},
        {"size one", "Halvorn, LLC", "Signature", 1, 0, std::string("\0", 1)},
        {"size zero", "Halvorn, LLC", "Signature", 0, 0, ""},
        {"section list", nullptr, nullptr, 100, 24, std::string("Halvorn, LLC\0Alpha\0Beta\0\0", 25)},
        {"section list cut", nullptr, nullptr, 16, 14, std::string("Halvorn, LLC\0A\0\0", 16)},
        {"section list exact", nullptr, nullptr, 25, 24, std::string("Halvorn, LLC\0Alpha\0Beta\0\0", 25)},
        {"section list one short", nullptr, nullptr, 24, 22, std::string("Halvorn, LLC\0Alpha\0Bet\0\0", 24)},
        {"section list size two", nullptr, nullptr, 2, 0, std::string("\0\0", 2)},
        {"key list", "halvorn, llc", nullptr, 100, 15, std::string("Signature\0Long\0\0", 16)},
        {"key list cut", "Halvorn, LLC", nullptr, 8, 6, std::string("Signat\0\0", 8)},
        {"key list of a missing section", "None", nullptr, 10, 0, std::string("\0\0", 2)},
    };
    for (const auto& c : cases) {
        // Filled with '#' to show what was not written. At 400 bytes it is longer than the largest
        // size in the table, 301, so buf[c.size] exists.
        std::string buf(400, '#');
        std::uint32_t n = profile::getString(c.section, c.key, "", buf.data(), c.size, file);
        EXPECT_EQ(n, c.expectedCount) << c.label;
        EXPECT_EQ(buf.substr(0, c.expectedBytes.size()), c.expectedBytes) << c.label;
        // The first byte past the size given. For size zero it is buf[0], so nothing at all may be
        // written.
        EXPECT_EQ(buf[c.size], '#') << c.label << ": wrote past the buffer";
    }
}

TEST_F(ProfileFile, DefaultsApplyWhenTheEntryOrFileIsMissing)
{
    char buf[32];
    // The count is that of the trimmed default: 8 characters, without its two blanks.
    EXPECT_EQ(profile::getString("S", "k", "fallback  ", buf, sizeof buf, dir / "none.ini"), 8u);
    EXPECT_STREQ(buf, "fallback") << "trailing blanks of the default are dropped";
    EXPECT_EQ(profile::getString("S", "k", nullptr, buf, sizeof buf, dir / "none.ini"), 0u);
    EXPECT_STREQ(buf, "");
    // Null section and key ask for the list of sections; that of a missing file is empty and does
    // not fall back to the default.
    EXPECT_EQ(profile::getString(nullptr, nullptr, "x", buf, sizeof buf, dir / "none.ini"), 0u);
    EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
    EXPECT_EQ(profile::getString("S", "k", "d", dir / "none.ini"), "d");
    EXPECT_FALSE(profile::find("S", "k", dir / "none.ini"));
    // Reading must not create the file.
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST_F(ProfileFile, ReadsIntegers)
{
    // Holds a blank before a sign, trailing letters, an empty value, no digits at all, and numbers
    // too large for an int in both directions.
    writeFile(file, "[N]\r\na=42\r\nb= -7 \r\nc=12abc\r\nd=\r\ne=abc\r\nf=99999999999\r\ng=-99999999999\r\nh=+5\r\n");
    struct Case {
        const char* key;
        int expected;
    };
    // Digits are read up to the first other character, so 12abc gives 12 and abc gives 0, while an
    // empty value gives the default, like a missing key. Values out of range stop at the limits of
    // int. The lowest is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    for (const Case& c : std::vector<Case>{{"a", 42}, {"b", -7}, {"c", 12}, {"d", 99}, {"e", 0}, {"f", 2147483647},
                                           {"g", -2147483647 - 1}, {"h", 5}, {"missing", 99}})
        EXPECT_EQ(profile::getInt("n", c.key, 99, file), c.expected) << c.key;
}

TEST_F(ProfileFile, WritesKeepEveryOtherLine)
{
    struct Case {
        const char* label;
        std::string before;
        std::vector<std::vector<const char*>> writes; // section, key, value (nullptr deletes)
        std::string after;
    };
    // The writes of a case run one after another on the same file. A line that is written ends in
    // CRLF even among LF lines, and the others keep their own ends. A replaced line keeps the
    // key's spelling but loses its blanks and all after the =, so "  KeY = old ; x" becomes
    // "KeY=new". A new key goes after its section's last line that is not blank, which may be a
    // comment.
    const std::vector<Case> cases = {
        {"a new file", "", {{"Halvorn, LLC", "Signature", "Zentrav"}}, "[Halvorn, LLC]\r\nSignature=Zentrav\r\n"},
        {"sections in the order of their first entry, keys in writing order",
         "",
         {{"Application\\Common", "A", "1"}, {"Application", "SystemCount", "1"}, {"Application\\Common", "B", "2"},
          {"Halvorn, LLC", "Signature", "Zentrav"}},
         "[Application\\Common]\r\nA=1\r\nB=2\r\n[Application]\r\nSystemCount=1\r\n"
         "[Halvorn, LLC]\r\nSignature=Zentrav\r\n"},
        {"replace in place, keep comments, blanks, LF lines and the key's spelling",
         "; c\n[S]\n  KeY = old ; x\nother=1\n\n[T]\nz=0\n",
         {{"s", "key", "new"}},
         "; c\n[S]\nKeY=new\r\nother=1\n\n[T]\nz=0\n"},
        {"new key at its section's end, before the blank line",
         "[S]\r\na=1\r\n; note\r\n\r\n[T]\r\nz=0\r\n",
         {{"S", "b", "2"}},
         "[S]\r\na=1\r\n; note\r\nb=2\r\n\r\n[T]\r\nz=0\r\n"},
        {"new key in an empty last section without a final line end",
         "[S]\r\na=1\r\n[T]",
         {{"t", "z", "9"}},
         "[S]\r\na=1\r\n[T]\r\nz=9\r\n"},
        {"new section after a file without a final line end",
         "[S]\r\na=1",
         {{"T", "z", ""}},
         "[S]\r\na=1\r\n[T]\r\nz=\r\n"},
        {"a last line cut after its CR is finished, not given a second CR",
         "[S]\r\na=1\r",
         {{"S", "b", "2"}, {"T", "c", "3"}},
         "[S]\r\na=1\r\nb=2\r\n[T]\r\nc=3\r\n"},
        {"only the first of repeated sections is written",
         "[S]\r\na=1\r\n[s]\r\na=2\r\n",
         {{"S", "a", "3"}, {"S", "b", "4"}},
         "[S]\r\na=3\r\nb=4\r\n[s]\r\na=2\r\n"},
        {"null value deletes the key, every copy in the section",
         "[S]\r\na=1\r\nb=2\r\nA=3\r\n[T]\r\na=4\r\n",
         {{"s", "A", nullptr}},
         "[S]\r\nb=2\r\n[T]\r\na=4\r\n"},
        {"null key deletes the section with its comments, every copy",
         "; top\r\n[S]\r\na=1\r\n; in S\r\n[T]\r\nz=0\r\n[s]\r\nb=2\r\n",
         {{"S", nullptr, nullptr}},
         "; top\r\n[T]\r\nz=0\r\n"},
        {"every copy goes wherever it lies, the last one without a final line end",
         "k=top\r\n[S]\r\na=1\r\n[T]\r\na=2\r\n[s]\r\nb=3\r\n[ S ]\r\nc=4",
         {{"S", nullptr, nullptr}},
         "k=top\r\n[T]\r\na=2\r\n"},
        {"every copy of a key in its section, between the others",
         "[S]\r\na=1\r\nb=2\r\na=3\r\n; c\r\nA=4\r\nd=5\r\n[S]\r\na=6\r\n",
         {{"S", "a", nullptr}},
         "[S]\r\nb=2\r\n; c\r\nd=5\r\n[S]\r\na=6\r\n"},
        {"deleting what is not there changes nothing", "[S]\na=1\n", {{"X", "a", nullptr}, {"S", "b", nullptr}},
         "[S]\na=1\n"},
        {"values are written as they are", "", {{"S", "k", " \"quoted\" "}}, "[S]\r\nk= \"quoted\" \r\n"},
    };
    for (const auto& c : cases) {
        TempDir d{"order"};
        fs::path f = d / "w.ini";
        // An empty `before` means no file at all, so the first write has to create it.
        if (!c.before.empty())
            writeFile(f, c.before);
        // Deleting an entry that is not there counts as success too.
        for (const auto& w : c.writes)
            ASSERT_TRUE(profile::writeString(w[0], w[1], w[2], f)) << c.label;
        std::string got = fs::exists(f) ? readFile(f) : std::string();
        EXPECT_EQ(got, c.after) << c.label;
    }
}

TEST_F(ProfileFile, WhatIsWrittenReadsBack)
{
    // Read back through the overload that returns a string, which has no buffer to cut the value
    // to.
    const std::string huge(100000, 'v');
    ASSERT_TRUE(profile::writeString("Big", "Value", huge, file));
    EXPECT_EQ(profile::getString("Big", "Value", "", file), huge);
    // The blanks do reach the file; it is the read that drops them, so a padded value comes back
    // changed unless it is quoted.
    ASSERT_TRUE(profile::writeString("Big", "Spaces", "  padded  ", file));
    EXPECT_EQ(profile::getString("Big", "Spaces", "", file), "padded") << "blanks are trimmed on read";
    // A byte above 0x7f goes through unchanged, with no conversion of the character set.
    ASSERT_TRUE(profile::writeString("Big", "Key", "\xb5V <", file));
    EXPECT_EQ(profile::getString("big", "key", "", file), "\xb5V <");
}

TEST_F(ProfileFile, RefusedWritesLeaveTheFileByteIdentical)
{
    writeFile(file, kFixture);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    struct Case {
        const char* label;
        // std::string rather than const char*, so that the value with a NUL in its middle keeps
        // its three characters.
        std::string section, key, value;
    };
    // Each of these would read back as something else: "a\nb" as two lines, the key "a=b" as key a
    // with the value "b=v", "S]x" as section S, and " [k" as a section line once its blank is
    // trimmed.
    const std::vector<Case> cases = {
        {"LF in value", "S", "k", "a\nb"},
        {"CR in value", "S", "k", "a\rb"},
        {"NUL in value", "S", "k", std::string("a\0b", 3)},
        {"= in key", "S", "a=b", "v"},
        {"LF in key", "S", "a\nb", "v"},
        {"key read as a comment", "S", ";k", "v"},
        {"key read as a section", "S", " [k", "v"},
        {"] in section", "S]x", "k", "v"},
        {"CR in section", "S\r", "k", "v"},
        {"LF in section", "S\n[T", "k", "v"},
        {"replacing an existing key with a bad value", "Halvorn, LLC", "Signature", "Zen\r\ntrav"},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that an earlier Refused cannot pass for this one.
        ProfileError why = ProfileError::None;
        EXPECT_FALSE(profile::writeString(c.section, c.key, c.value, file, &why)) << c.label;
        EXPECT_EQ(why, ProfileError::Refused) << c.label;
    }
    EXPECT_FALSE(profile::writeString(nullptr, "k", "v", file)) << "a null section names nothing";
    EXPECT_EQ(readFile(file), kFixture);
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A successful write puts a new file in place, as AWriteReplacesTheFileWhole shows, so an
    // unchanged inode means that no write took place.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not even rewritten";
}

TEST_F(ProfileFile, FailuresAreReported)
{
    // A folder where the file should be: neither read nor written over.
    fs::create_directories(file / "inner");
    ProfileError why = ProfileError::None;
    EXPECT_FALSE(profile::writeString("S", "k", "v", file, &why));
    // A path that exists but cannot be read must not be taken for a missing file, which would
    // count as empty and be written.
    EXPECT_EQ(why, ProfileError::Unreadable);
    EXPECT_TRUE(fs::is_directory(file / "inner"));

    // Here the file counts as missing, which is no error for the read, so the failure only comes
    // with the write. Parent folders are not created.
    EXPECT_FALSE(profile::writeString("S", "k", "v", dir / "no such folder" / "x.ini", &why));
    EXPECT_EQ(why, ProfileError::WriteFailed);
}

TEST_F(ProfileFile, AWriteReplacesTheFileWhole)
{
    writeFile(file, "[S]\r\na=1\r\n");
    ::chmod(file.c_str(), 0640);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(profile::writeString("S", "b", "2", file));
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file was renamed into place";
    // 0640 is neither the 0600 of a usual temporary file nor the 0644 of a usual umask, so it only
    // comes out right when the mode is carried over. The mask 07777 takes in the setuid, setgid
    // and sticky bits as well.
    EXPECT_EQ(after.st_mode & 07777, 0640u) << "the file keeps its permissions";
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // Counts whatever lies in the folder, so a lock file left beside the INI file would fail here
    // too.
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST_F(ProfileFile, TwoProcessesWritingOneFileKeepEveryEntry)
{
    constexpr int kEach = 300;
    // Each write replaces the whole file, so without a lock around reading and replacing, one
    // process would put back a file that lacks what the other has just added. The writers use
    // different keys in one section, so a lost update shows as a missing key.
    zt::testkit::WriteFromTwoProcesses([&](int k) {
        int failures = 0;
        for (int i = 0; i < kEach; ++i)
            if (!profile::writeString("S", zt::testkit::WriterKey(k, i), std::to_string(i), file))
                ++failures;
        // Failures are counted, not asserted, and the result goes back to the helper as a single
        // bool.
        return failures == 0;
    });
    // A fatal failure inside the helper only returns from the helper, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    // Two writers with 300 keys each make 600.
    EXPECT_EQ(profile::keyNames("S", file).size(), 2u * kEach);
    EXPECT_EQ(profile::getString("S", "p0-299", "", file), "299");
    EXPECT_EQ(profile::getString("S", "p1-0", "", file), "0");
}

TEST(ProfileDocumentLookups, SectionsFoundOnceAndBranchesByWholeParts)
{
    ProfileDocument doc("[Top\\Mid\\Leaf]\nK = one\n[top\\mid\\leaf]\nK=two\n[ Other ]\nJ=\"q\"\n");
    // The line found here is what entryValue takes, so several keys can be read after one search
    // for the section.
    const std::optional<std::size_t> leaf = doc.sectionLine("TOP\\MID\\LEAF");
    ASSERT_TRUE(leaf);
    ASSERT_TRUE(doc.entryValue(*leaf, "k"));
    EXPECT_EQ(*doc.entryValue(*leaf, "k"), "one") << "the first section of a name holds its entries";
    // J is in the file, but under Other: the search for a key ends with its section.
    EXPECT_FALSE(doc.entryValue(*leaf, "J"));
    const std::optional<std::size_t> other = doc.sectionLine("other");
    ASSERT_TRUE(other);
    EXPECT_EQ(*doc.entryValue(*other, "J"), "q");
    // Only the start of a longer name; no section is called that.
    EXPECT_FALSE(doc.sectionLine("Top\\Mid"));

    // The first two are parents of Top\Mid\Leaf and the last two are sections themselves.
    for (const char* path : {"top", "TOP\\mid", "Top\\Mid\\Leaf", "OTHER"})
        EXPECT_TRUE(doc.mayHoldSectionAtOrBelow(path)) << path;
    // "To" and "Top\Mi" end in the middle of a part, two paths go deeper than the sections there
    // are, "Mid" does not start at the top, and an empty path matches nothing.
    for (const char* path : {"To", "Top\\Mi", "Top\\Mid\\Leaf\\More", "Mid", "Other\\X", ""})
        EXPECT_FALSE(doc.mayHoldSectionAtOrBelow(path)) << path;

    // An edit and a copy keep the lookups in step with the text.
    ASSERT_EQ(doc.set("New\\Branch", "K", "v"), ProfileError::None);
    const ProfileDocument copy = doc;
    EXPECT_TRUE(copy.mayHoldSectionAtOrBelow("new"));
    // Searched for again, since `leaf` and `other` were found in the text as it was before the
    // edit.
    const std::optional<std::size_t> added = copy.sectionLine("new\\branch");
    ASSERT_TRUE(added);
    EXPECT_EQ(*copy.entryValue(*added, "K"), "v");
}

TEST(ProfileDocumentEdits, ManyEditsSaveOnce)
{
    TempDir d{"doc"};
    fs::path f = d / "many.ini";
    ProfileDocument doc;
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(doc.set("Sec" + std::to_string(s), "K" + std::to_string(k), std::to_string(s * 10 + k)),
                      ProfileError::None);
    // A refused edit leaves the document usable: the save after it works and the file holds just
    // the three sections.
    EXPECT_EQ(doc.set("Sec0", "bad=key", "x"), ProfileError::Refused);
    ASSERT_TRUE(doc.save(f));
    EXPECT_EQ(profile::getInt("sec2", "k1", -1, f), 21);
    EXPECT_EQ(profile::sectionNames(f), (std::vector<std::string>{"Sec0", "Sec1", "Sec2"}));
    auto again = ProfileDocument::load(f);
    ASSERT_TRUE(again);
    // The bytes are compared, so loading must keep the text as it was saved.
    EXPECT_EQ(again->bytes(), doc.bytes());
    EXPECT_TRUE(ProfileDocument::load(d / "missing.ini")) << "a missing file is an empty document";
}
