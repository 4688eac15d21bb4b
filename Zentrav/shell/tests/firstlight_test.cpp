// First light: the real program on a simulated board with a square wave on channel 1 and a sine
// on channel 2 opens its display, captures continuously and shows both signals where they belong.
// The program's grab hook writes two pictures of the plot and a report; this test reads them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The signals of tools/first-light.sim, in volts.
constexpr double kSquareAmplitude = 0.5;
constexpr double kSineAmplitude = 0.5;

// One "trace" line of the report. `scale` is volts per division and `position` is an offset in
// divisions, as RowOf uses them; `start` and `end` bound the record on the same time axis as the
// report's `left` and `span`.
struct TraceInfo {
    std::string name;
    uint32_t colour = 0; // 0x00BBGGRR
    double position = 0, scale = 0, range = 0, resolution = 0, start = 0, end = 0;
};

// `lines` keeps the raw text after each key, the last one winning if a key repeats, while the plot
// geometry is also parsed into the typed fields. A line that is missing leaves its fields at zero,
// which the size and span assertions of the test then catch.
struct Report {
    std::map<std::string, std::string> lines;
    int width = 0, height = 0, horzDivisions = 0, vertDivisions = 0;
    double left = 0, span = 0;
    uint32_t background = 0;
    std::vector<TraceInfo> traces;
};

// Throws on text that does not start with a hex number, an empty string included, so a damaged
// colour ends the test with an exception rather than a wrong colour.
uint32_t Hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

// A file that does not open gives a default Report with empty `lines`; the test notices this by
// the absent "title" key.
Report ReadReport(const QString& path)
{
    Report r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return r;
    std::istringstream in(file.readAll().toStdString());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "trace") {
            TraceInfo t;
            std::string k, colour;
            // The values are read by place: `k` swallows the label word before each one. A changed
            // field order or a trace name with a space in it would shift everything after it.
            words >> t.name >> k >> colour >> k >> t.position >> k >> t.scale >> k >> t.range >> k >> t.resolution >> k >>
                t.start >> k >> t.end;
            t.colour = Hex(colour);
            r.traces.push_back(t);
            continue;
        }
        // The size check matters for a line that is only a key: `key.size() + 1` would then lie
        // past the end and substr would throw.
        r.lines[key] = line.size() > key.size() ? line.substr(key.size() + 1) : std::string();
        std::string x;
        if (key == "plot")
            words >> r.width >> x >> r.height;
        else if (key == "divisions")
            words >> r.horzDivisions >> x >> r.vertDivisions;
        else if (key == "left")
            words >> r.left;
        else if (key == "span")
            words >> r.span;
        else if (key == "background")
            words >> x, r.background = Hex(x);
    }
    return r;
}

// The report has red in the lowest byte and QRgb has it in the third, so the channels are swapped:
// 0x0000FF becomes pure red.
QRgb Rgb(uint32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The alpha byte is masked off, so only the colour channels decide.
bool Same(QRgb a, QRgb b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }

// The trace's row of a value: the display's value-to-row rule with the reported scale and position.
int RowOf(double value, const TraceInfo& t, const Report& r)
{
    // `full` is the plot's height in millivolts. With scale 0.2, position 0, 8 divisions and 400
    // rows it is 1600, so +0.5 V falls on row (-500 + 800) * 400 / 1600 = 75 and -0.5 V on row
    // 325. Position 1 adds 200 mV, which moves both 50 rows down.
    const double full = t.scale * 1000.0 * r.vertDivisions;
    return static_cast<int>(((t.scale * t.position * 1000.0) + (-value * 1000.0 + full / 2.0)) * r.height / full);
}

} // namespace

TEST(FirstLight, TheProgramShowsBothSignalsOfTheSimulatedBoard)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString grab = work.filePath("grab");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DREVIK_SIM", ZT_FIRSTLIGHT_SIM);
    // The registry and the configuration live in the fresh temporary directory, so settings saved
    // by an earlier run are not found there.
    env.insert("ZENTRAV_REGISTRY", work.filePath("registry"));
    env.insert("XDG_CONFIG_HOME", work.filePath("config"));
    env.insert("ZENTRAV_TEST_GRAB", grab);
    env.insert("ZENTRAV_TEST_MESSAGE_LOG", work.filePath("messages.log"));
    // A guard: the grab closes the program long before this.
    env.insert("ZENTRAV_TEST_CLOSE_AFTER_MS", "120000");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(ZT_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(20000));
    // This wait is longer than the 120 s guard above, so a program closed by the guard still ends
    // in time and the checks below can report why.
    ASSERT_TRUE(program.waitForFinished(180000)) << "the program did not end";
    QFile messages(work.filePath("messages.log"));
    const QString shown = messages.open(QIODevice::ReadOnly) ? QString::fromLatin1(messages.readAll()) : QString();
    // The status comes first because an exit code means nothing after a crash.
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(program.exitCode(), 0) << shown.toStdString();
    QFile error(QDir(grab).filePath("grab-error.txt"));
    // The message is evaluated only on failure, so the error file is opened only when it exists.
    ASSERT_FALSE(error.exists()) << (error.open(QIODevice::ReadOnly) ? error.readAll().toStdString() : "");

    const Report report = ReadReport(QDir(grab).filePath("report.txt"));
    ASSERT_TRUE(report.lines.count("title")) << "no report";
    EXPECT_EQ(report.lines.at("display").rfind("YT", 0), 0u) << "one display of the board's system";
    ASSERT_EQ(report.traces.size(), 2u);
    // The row and column arithmetic below divides by these values, so the test stops here if one
    // is missing.
    ASSERT_GT(report.width, 100);
    ASSERT_GT(report.height, 100);
    ASSERT_GT(report.span, 0.0);
    ASSERT_GT(report.vertDivisions, 0);
    // Compared as numbers, since as text "10" would sort before "9". A higher second count shows
    // that capturing went on.
    EXPECT_GT(std::stoull(report.lines.at("captures2")), std::stoull(report.lines.at("captures1")));

    // A picture that cannot be loaded stays null through the conversion and is caught below.
    const QImage first = QImage(QDir(grab).filePath("display-1.png")).convertToFormat(QImage::Format_RGB32);
    const QImage second = QImage(QDir(grab).filePath("display-2.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    ASSERT_GE(first.width(), report.width);
    ASSERT_GE(first.height(), report.height);
    const int w = report.width, h = report.height;

    // Paired with the report's traces by index: the square wave first, then the sine.
    const double amplitudes[2] = {kSquareAmplitude, kSineAmplitude};
    for (size_t i = 0; i < 2; ++i) {
        const TraceInfo& t = report.traces[i];
        SCOPED_TRACE(t.name);
        const QRgb colour = Rgb(t.colour);
        const int a = RowOf(amplitudes[i], t, report), b = RowOf(-amplitudes[i], t, report);
        // One row of slack on each side for rounding: rows 75 and 325 allow 74 to 326.
        const int top = std::min(a, b) - 1, bottom = std::max(a, b) + 1;
        int columns = 0, withColour = 0, outside = 0;
        bool topHit = false, bottomHit = false;
        for (int x = 0; x < w; ++x) {
            // The time at the left edge of column x. Columns outside the record need no trace, but
            // a pixel of the trace's colour found there still has to lie within the rows.
            const double time = report.left + report.span * x / w;
            const bool inRecord = time >= t.start && time <= t.end;
            bool seen = false;
            for (int y = 0; y < h; ++y) {
                if (!Same(first.pixel(x, y), colour))
                    continue;
                seen = true;
                if (y < top || y > bottom)
                    ++outside;
                topHit = topHit || std::abs(y - std::min(a, b)) <= 1;
                bottomHit = bottomHit || std::abs(y - std::max(a, b)) <= 1;
            }
            if (inRecord) {
                ++columns;
                withColour += seen;
            }
        }
        // Without this, a record that misses the plot would pass the next check with 0 >= 0.
        ASSERT_GT(columns, w / 2) << "the record covers the plot";
        // Nine tenths in whole numbers: 400 columns need at least 360 with the trace's colour.
        EXPECT_GE(withColour * 10, columns * 9) << withColour << " of " << columns << " columns";
        EXPECT_EQ(outside, 0) << "pixels outside rows " << top << ".." << bottom;
        EXPECT_TRUE(topHit) << "row " << std::min(a, b);
        EXPECT_TRUE(bottomHit) << "row " << std::max(a, b);

        // A looser check for the second picture: it counts matching pixels anywhere in the plot,
        // not their rows.
        int inSecond = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                inSecond += Same(second.pixel(x, y), colour);
        EXPECT_GT(inSecond, w / 2) << "display-2.png shows the trace too";
    }

    // The dotted trigger line in the middle column, in the inverse of the background.
    const QRgb inverse = Rgb(report.background ^ 0xFFFFFF);
    int best = 0;
    // Three columns allow for rounding of the middle. The best single column counts, not the sum,
    // so neighbours cannot make a dotted line look solid.
    for (int x = w / 2 - 1; x <= w / 2 + 1; ++x) {
        int n = 0;
        for (int y = 0; y < h; ++y)
            n += Same(first.pixel(x, y), inverse);
        best = std::max(best, n);
    }
    EXPECT_GT(best, h / 4) << "trigger line";
    EXPECT_LT(best, h * 3 / 4) << "dotted";

    // Grid pluses at the division corners that no trace band, zero line or trigger line covers.
    std::vector<std::pair<int, int>> bands;
    for (size_t i = 0; i < 2; ++i) {
        const int a = RowOf(amplitudes[i], report.traces[i], report), b = RowOf(-amplitudes[i], report.traces[i], report);
        // Three rows of margin keep the arms of a plus, one pixel long, clear of the trace.
        bands.push_back({std::min(a, b) - 3, std::max(a, b) + 3});
    }
    const QRgb grid = Rgb(0xA0A0A0);
    int corners = 0, pluses = 0;
    for (int j = 1; j < report.vertDivisions; ++j)
        for (int i = 1; i < report.horzDivisions; ++i) {
            // Each division has five steps and a corner is every fifth: 400 columns in 10
            // divisions put corner 3 at 8 * 15 = 120. The result is truncated, so reordering the
            // arithmetic could move a corner by a pixel.
            const int x = static_cast<int>(static_cast<double>(w) / report.horzDivisions / 5 * (i * 5));
            const int y = static_cast<int>(static_cast<double>(h) / report.vertDivisions / 5 * (j * 5));
            if (std::abs(x - w / 2) <= 2)
                continue; // the trigger line runs there
            if (std::any_of(bands.begin(), bands.end(), [y](auto band) { return y >= band.first && y <= band.second; }))
                continue;
            ++corners;
            // A plus is its centre and the four direct neighbours, all in the grid colour. The
            // loops visit inner corners only, so the plot's border is not tested.
            pluses += Same(first.pixel(x, y), grid) && Same(first.pixel(x - 1, y), grid) &&
                      Same(first.pixel(x + 1, y), grid) && Same(first.pixel(x, y - 1), grid) &&
                      Same(first.pixel(x, y + 1), grid);
        }
    // With no corner left to test, the comparison below would pass as 0 == 0.
    ASSERT_GE(corners, 4) << "the traces leave division corners free";
    EXPECT_EQ(pluses, corners);
}
