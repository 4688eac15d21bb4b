// The command line: switch recognition in keyword order, value switches and their limits, file
// names, and words starting with '/' that name files (existing or not).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ZTCommandLineInfo.h"
#include "testkit/testkit.h"

namespace {

ZTCommandLineInfo Parse(const std::vector<std::string>& words)
{
    std::vector<const char*> argv{"zentrav"};
    for (const auto& w : words)
        argv.push_back(w.c_str());
    ZTCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    return info;
}

// Every member in one comparable row.
struct Row {
    int extclk, btoe, dept, display_aborted, digital, ptm;
    bool def, hwtimeout, perfmeas, altsync, multiinstance;
    int abort_delay, drvtimeout, cardindex, precision;
};

Row Of(const ZTCommandLineInfo& i)
{
    return {i.extclk, i.btoe, i.dept, i.display_aborted, i.digital, i.ptm, i.default_, i.hwtimeout,
            i.perfmeas, i.altsync, i.multiinstance, i.abort_delay, i.drvtimeout, i.cardindex, i.precision};
}

bool operator==(const Row& a, const Row& b)
{
    return a.extclk == b.extclk && a.btoe == b.btoe && a.dept == b.dept && a.display_aborted == b.display_aborted &&
           a.digital == b.digital && a.ptm == b.ptm && a.def == b.def && a.hwtimeout == b.hwtimeout &&
           a.perfmeas == b.perfmeas && a.altsync == b.altsync && a.multiinstance == b.multiinstance &&
           a.abort_delay == b.abort_delay && a.drvtimeout == b.drvtimeout && a.cardindex == b.cardindex &&
           a.precision == b.precision;
}

void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{extclk " << r.extclk << " btoe " << r.btoe << " dept " << r.dept << " display_aborted "
        << r.display_aborted << " digital " << r.digital << " ptm " << r.ptm << " default " << r.def
        << " hwtimeout " << r.hwtimeout << " perfmeas " << r.perfmeas << " altsync " << r.altsync
        << " multiinstance " << r.multiinstance << " abort_delay " << r.abort_delay << " drvtimeout "
        << r.drvtimeout << " cardindex " << r.cardindex << " precision " << r.precision << "}";
}

Row Defaults() { return Of(ZTCommandLineInfo{}); }

template <typename F> Row With(F change)
{
    Row r = Defaults();
    change(r);
    return r;
}

TEST(CommandLine, SwitchTable)
{
    struct Case {
        std::vector<std::string> words;
        Row expected;
    } cases[] = {
        {{}, Defaults()},
        {{"-PRECISION:12"}, With([](Row& r) { r.precision = 7; })},
        {{"/precision:0"}, With([](Row& r) { r.precision = 1; })},
        {{"/precision"}, With([](Row& r) { r.precision = 1; })},
        {{"/precision:4"}, With([](Row& r) { r.precision = 4; })},
        {{"/precision:256"}, With([](Row& r) { r.precision = 7; })}, // not narrowed to 0 first
        {{"/precision:-3"}, With([](Row& r) { r.precision = 1; })},
        {{"/abort_delay:3"}, With([](Row& r) { r.abort_delay = 3000; })},
        {{"/abort_delay"}, Defaults()},
        {{"/abort_delay:"}, Defaults()},
        {{"/abort_delay:abc"}, With([](Row& r) { r.abort_delay = 0; })},
        {{"/abort_delay:5000000"}, With([](Row& r) { r.abort_delay = 2147483000; })},
        {{"/abort_delay:-1"}, With([](Row& r) { r.abort_delay = 0; })},
        {{"/drvtimeout:250"}, With([](Row& r) { r.drvtimeout = 250; })},
        {{"/drvtimeout:-1"}, With([](Row& r) { r.drvtimeout = 0; })},
        {{"/drvtimeout:99999999999999999999"}, With([](Row& r) { r.drvtimeout = 60000; })},
        {{"/cardindex:2"}, With([](Row& r) { r.cardindex = 2; })},
        {{"/cardindex:32767"}, With([](Row& r) { r.cardindex = 32767; })},
        {{"/cardindex:32768"}, Defaults()}, // ignored, not wrapped to a negative index
        {{"/cardindex:65538"}, Defaults()},
        {{"/cardindex:-1"}, Defaults()},
        {{"/cardindex:3", "/cardindex:70000"}, With([](Row& r) { r.cardindex = 3; })},
        {{"/nodefault"}, With([](Row& r) { r.def = true; })},
        {{"/display_aborted"}, With([](Row& r) { r.display_aborted = 1; })},
        {{"/ExtClk"}, With([](Row& r) { r.extclk = 1; })},
        {{"-btoe", "-DEPT", "/digital", "/ptm"}, With([](Row& r) { r.btoe = r.dept = r.digital = r.ptm = 1; })},
        {{"/perfmeas", "/altsync", "/hwtimeout", "/multiinstance"},
         With([](Row& r) { r.perfmeas = r.altsync = r.hwtimeout = r.multiinstance = true; })},
        // The first keyword in the fixed order decides: "extclk" before "cardindex".
        {{"/extclk_cardindex:4"}, With([](Row& r) { r.extclk = 1; })},
        {{"/unknown"}, Defaults()},
        {{"/drvtimeout:12:34"}, With([](Row& r) { r.drvtimeout = 12; })},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& w : c.words)
            line += w + " ";
        SCOPED_TRACE(line);
        const ZTCommandLineInfo info = Parse(c.words);
        EXPECT_EQ(Of(info), c.expected);
        EXPECT_EQ(info.shellCommand, ZTCommandLineInfo::FileNew);
        EXPECT_TRUE(info.fileName.empty());
    }
}

TEST(CommandLine, FileNamesOpenTheFirstAndSlashPathsToFilesAreFiles)
{
    zt::testkit::TempDir dir;
    const std::string existing = (dir.path() / "bench.sig").string();
    zt::testkit::writeFile(dir.path() / "bench.sig", "x");
    const std::string folder = dir.path().string();

    struct Case {
        std::vector<std::string> words;
        std::string fileName;
        bool precisionSwitch; // whether /precision:3 was seen
    } cases[] = {
        {{"first.sig", "second.sig"}, "first.sig", false},
        {{"/precision:3", "first.sig"}, "first.sig", true},
        {{"first.sig", "/precision:3"}, "first.sig", true},
        {{existing}, existing, false},
        {{existing, "/precision:3"}, existing, true},
        // A folder or a missing path starting with '/' names no switch: it is a file that then
        // fails to open with its reason. A '/' word without a further '/' stays a switch.
        {{folder}, folder, false},
        {{"/no/such/file:3"}, "/no/such/file:3", false},
        {{"/nosuchswitch", "first.sig"}, "first.sig", false},
        // Something that exists right below the root is a path too, not a switch.
        {{"/dev"}, "/dev", false},
        {{"/data/default-run.sig"}, "/data/default-run.sig", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        const ZTCommandLineInfo info = Parse(c.words);
        EXPECT_EQ(info.fileName, c.fileName);
        EXPECT_EQ(info.shellCommand, c.fileName.empty() ? ZTCommandLineInfo::FileNew : ZTCommandLineInfo::FileOpen);
        EXPECT_EQ(info.precision, c.precisionSwitch ? 3 : 1);
        EXPECT_FALSE(info.default_) << "a path never turns a switch on";
    }
}

TEST(CommandLine, LongSwitchIsCutTo259Characters)
{
    // The keyword lies past the cut, so the switch means nothing.
    ZTCommandLineInfo info;
    const std::string late = std::string(259, 'x') + "multiinstance";
    info.ParseParam(late.c_str(), true, true);
    EXPECT_FALSE(info.multiinstance);
    // Within the kept text it still counts; the value is read from the kept text only.
    const std::string value = "drvtimeout:" + std::string(246, '0') + "25" + "999";
    ASSERT_EQ(value.size(), 262u);
    info.ParseParam(value.c_str(), true, true);
    EXPECT_EQ(info.drvtimeout, 25);
}

} // namespace
