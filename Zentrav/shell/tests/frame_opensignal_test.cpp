// File > Load Channel's dialog with its preview, and the partial-load dialog: the header texts of
// signal files of every sample kind, the preview's picture and notice, what an unreadable choice
// shows, the partial selection's rules, and loads from the main window.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "../../model/tests/signal_file.h"
#include "vornenums.h"
#include "vornglobal.h"

#include "frame_fixture.h"
#include "signal_dialogs.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QColor>
#include <QDir>
#include <QKeyEvent>

#include "model/ZTChannel.h"
#include "shell/ZTPartialLoadDlg.h"
#include "shell/ZTSigOpenDialog.h"
#include "testkit/testkit.h"

using namespace frametest;
using sigtest::WhenModal;
namespace fs = std::filesystem;
using O = ZTSigOpenDialog;
using P = ZTPartialLoadDlg;

namespace {

// A signal file of `size` 32-bit samples per record with the given sample bits and comment. (A
// signal file stores integer samples only.)
void WriteKind(const std::string& path, int32_t bits, const std::string& comment = {}, int64_t size = 100,
               int32_t records = 1)
{
    zt::com::ComPtr<IVornBuffer> b;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    ASSERT_EQ(b->put_Type(dtInt32), S_OK);
    ASSERT_EQ(b->put_Records(records), S_OK);
    ASSERT_EQ(b->put_Size(size), S_OK);
    b->put_Start(-1e-7);
    b->put_Finish(9e-7);
    b->put_Resolution(2048);
    b->put_SampleBits(bits);
    b->put_Comment(zt::com::bstrFromLatin1(comment).get());
    std::intptr_t p = 0;
    b->get_BaseData(&p);
    ASSERT_NE(p, 0);
    for (int64_t i = 0; i < size * records; ++i)
        reinterpret_cast<int32_t*>(p)[i] = (i % 50) < 25 ? 1000 : -1000;
    ASSERT_EQ(b->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}

// The data-object global object for the preview's small files, and the preview's limit.
struct PreviewSources {
    zt::com::ComPtr<IGlobal> global;
    int64_t bound = int64_t{16} << 20;
    PreviewSources()
    {
        EXPECT_EQ(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobal, global.putVoid()), S_OK);
        ZTPreview::SetSources({[this] { return bound; }, [this] { return global.get(); }});
    }
    ~PreviewSources() { ZTPreview::SetSources({}); }
};

struct Texts {
    std::string format, samples, records, bytes, comment;
    bool operator==(const Texts&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Texts& t)
{
    return o << "[" << t.format << "|" << t.samples << "|" << t.records << "|" << t.bytes << "|" << t.comment << "]";
}

Texts Read(O& d)
{
    auto text = [&](std::uint32_t id) { return d.itemText(zt::ui::ControlId{id}); };
    return {text(O::kFormat), text(O::kSamples), text(O::kRecords), text(O::kBytes), text(O::kComment)};
}

const Texts kEmpty{"Sample Format:\t\t\t", "Number of Samples:\t\t", "Number of Records:\t\t", "Bytes per Sample:\t\t",
                   ""};

// The file dialog highlights a path (its selection notification).
void Highlight(O& d, const std::string& path) { emit d.fileDialog()->currentChanged(QString::fromStdString(path)); }

TEST(OpenSignalDialog, HeaderTextsOfEverySampleKindAndWhatBlanksThem)
{
    FrameFixture fx;
    PreviewSources sources;
    zt::testkit::TempDir dir;
    struct Kind {
        const char* name;
        int bits;
        const char* format;
        const char* bytes;
    };
    // A header of 0 bits reads as the library makes it (12 bits for 16-bit storage).
    const Kind kinds[] = {{"twelve.sig", 12, "12 bit", "2"}, {"sixteen.sig", 16, "16 bit", "2"},
                          {"wide.sig", 24, "24 bit", "4"},   {"zero.sig", 0, "12 bit", "2"}};
    for (const Kind& k : kinds)
        ASSERT_NO_FATAL_FAILURE(WriteKind((dir / k.name).string(), k.bits, std::string("about ") + k.name));
    {
        // The writer derives the bits from the resolution; a header that says 0 is made by hand
        // (the sample-bits field at byte 349).
        std::fstream zero(dir / "zero.sig", std::ios::in | std::ios::out | std::ios::binary);
        zero.seekp(349);
        zero.write("\0\0", 2);
    }
    const fs::path fifo = dir / "pipe.sig";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    O dialog(dir.path().string(), fx.frame.get());
    std::vector<Texts> seen;
    Texts fifoTexts, offTexts, onAgain, folderTexts;
    bool fifoDrawn = true;
    WhenModal<O>([&](O& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Load channel");
        EXPECT_EQ(sigtest::TypeTexts(d), std::vector<std::string>{"Zentrav signal file(*.sig)"});
        EXPECT_EQ(d.isItemChecked(zt::ui::ControlId{O::kShowPreview}), 1);
        for (const Kind& k : kinds) {
            Highlight(d, (dir / k.name).string());
            seen.push_back(Read(d));
        }
        // A pipe is never opened: reading it would block until a writer came.
        Highlight(d, fifo.string());
        fifoTexts = Read(d);
        fifoDrawn = d.GetPreview()->Draw(nullptr, nullptr);
        // "Show Preview" off: no values; on again: the file's values.
        Highlight(d, (dir / "twelve.sig").string());
        sigtest::Click(d, O::kShowPreview);
        offTexts = Read(d);
        sigtest::Click(d, O::kShowPreview);
        onAgain = Read(d);
        // Entering a folder clears the preview.
        emit d.fileDialog()->directoryEntered(QString::fromStdString(dir.path().string()));
        folderTexts = Read(d);
    });
    EXPECT_EQ(dialog.doModal(), int(zt::ui::kIdCancel));
    ASSERT_EQ(seen.size(), std::size(kinds));
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (Texts{std::string("Sample Format:\t\t\t") + kinds[i].format, "Number of Samples:\t\t100",
                                  "Number of Records:\t\t1", std::string("Bytes per Sample:\t\t") + kinds[i].bytes,
                                  std::string("about ") + kinds[i].name}))
            << kinds[i].name;
    EXPECT_EQ(fifoTexts, kEmpty);
    EXPECT_FALSE(fifoDrawn);
    EXPECT_EQ(offTexts, kEmpty);
    EXPECT_EQ(onAgain, seen[0]);
    EXPECT_EQ(folderTexts, kEmpty);
}

TEST(OpenSignalDialog, SampleFormatAndBytesPerSampleTexts)
{
    // Samples of a data type and width no signal file stores still read right.
    struct Case {
        int format, bits;
        const char* text;
        int bytes;
    };
    const Case cases[] = {{32, 12, "12 bit", 2}, {32, 24, "24 bit", 4}, {32, 0, "0 bit", 1}, {32, 8, "8 bit", 1},
                          {32, 17, "17 bit", 4}, {32, 32, "32 bit", 4}, {0xF000, 32, "Float", 4},
                          {0xF100, 64, "Double", 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZTSampleFormatText(c.format, c.bits), c.text);
        EXPECT_EQ(ZTBytesPerSample(c.bits), c.bytes) << c.bits;
    }
}

int CountNear(const QImage& image, const QRect& r, QRgb colour)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

TEST(OpenSignalDialog, SmallFilesAreDrawnAndLargeOnesShowTheNotice)
{
    FrameFixture fx;
    PreviewSources sources;
    zt::testkit::TempDir dir;
    const fs::path small = dir / "small.sig";
    ASSERT_NO_FATAL_FAILURE(WriteKind(small.string(), 12, "small one", 2000));
    const int64_t bytes = static_cast<int64_t>(fs::file_size(small));

    ZTPreview preview;
    preview.resize(200, 100);
    const QRgb yellow = qRgb(255, 255, 0), black = qRgb(0, 0, 0);
    const QRect inner(2, 2, 196, 96);

    // At the bound: loaded and drawn, yellow on black inside a 1-pixel ring of the button face.
    sources.bound = bytes;
    preview.SetFile(small.string());
    ASSERT_TRUE(preview.Draw(nullptr, nullptr));
    QImage drawn = preview.Picture();
    EXPECT_EQ(drawn.size(), QSize(200, 100));
    EXPECT_GT(CountNear(drawn, inner, yellow), 100);
    EXPECT_GT(CountNear(drawn, inner, black), 196 * 96 / 2);
    const QRgb ring = drawn.pixel(1, 50) & 0xFFFFFF;
    EXPECT_EQ(ring, drawn.pixel(100, 1) & 0xFFFFFF);
    EXPECT_NE(ring, yellow & 0xFFFFFF);
    EXPECT_NE(ring, black & 0xFFFFFF);
    EXPECT_EQ(preview.GetSampleCount(), 2000);

    // One byte less of room: the header only, and the notice in yellow centred on black.
    sources.bound = bytes - 1;
    ASSERT_TRUE(preview.Draw(nullptr, nullptr));
    QImage notice = preview.Picture();
    EXPECT_EQ(preview.GetSampleCount(), 2000);
    EXPECT_EQ(preview.GetSampleBits(), 12);
    const int text = CountNear(notice, inner, yellow);
    EXPECT_GT(text, 50);
    // The text block sits in the middle: nothing yellow near the top and bottom edges, and as much
    // to the left of the middle as to the right, within a margin.
    EXPECT_EQ(CountNear(notice, QRect(2, 2, 196, 8), yellow), 0);
    EXPECT_EQ(CountNear(notice, QRect(2, 90, 196, 8), yellow), 0);
    const int left = CountNear(notice, QRect(2, 2, 98, 96), yellow);
    EXPECT_NEAR(left, text - left, text / 4);
    EXPECT_EQ(ring, notice.pixel(1, 50) & 0xFFFFFF);
    // The header's data type, not a made-up one.
    EXPECT_EQ(preview.GetSampleFormat(), dtInt32);
    EXPECT_EQ(preview.GetComment(), "small one");
}

TEST(OpenSignalDialog, TheNoticeWrapsAtBlanksWithinFourFifthsOfTheWidth)
{
    struct Case {
        const char* text;
        int width, average;
        std::vector<std::string> lines;
        int offset; // with a line height of 10
    };
    const Case cases[] = {
        {"The selected file is too large to process for preview.", 1000, 5,
         {"The selected file is too large to process for preview."}, 5},
        {"The selected file is too large to process for preview.", 100, 5,
         {"The selected", "file is too", "large to process", "for preview."}, 20},
        {"The selected file is too large to process for preview.", 99, 5,
         {"The selected", "file is too", "large to", "process for", "preview."}, 25},
        {"  aaaa bbbb  ", 50, 5, {"aaaa", "bbbb"}, 10},
        {"averyveryverylongword and more", 50, 5, {"averyveryverylongword", "and more"}, 10},
        {"", 100, 5, {}, 0},
    };
    for (const Case& c : cases) {
        const ZTPreviewTextLayout layout = ZTLayoutPreviewText(c.text, c.width, c.average, 10);
        EXPECT_EQ(layout.lines, c.lines) << c.text << " @" << c.width;
        EXPECT_EQ(layout.firstLineOffset, c.offset) << c.text << " @" << c.width;
    }
}

// ---- the partial-load dialog ---------------------------------------------------------------------

void Type(P& d, std::uint32_t id, const std::string& text)
{
    auto* e = dynamic_cast<zt::ui::Edit*>(d.item(id));
    ASSERT_NE(e, nullptr);
    e->selectAll();
    if (text.empty())
        e->del();
    else
        e->insert(QString::fromStdString(text));
}

void Leave(P& d, std::uint32_t id) { zt::ui::sendNotify(d.item(id), zt::ui::nc::EN_KILLFOCUS); }

std::string Text(P& d, std::uint32_t id) { return d.itemText(zt::ui::ControlId{id}); }

void Enter(P& d)
{
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&d, &enter);
}

TEST(PartialLoadDialog, TheSelectionIsKeptWithinTheFileAndTheAllowedSize)
{
    FrameFixture fx;
    // Ten records of 1000 samples, 100 before the trigger; room for 5000 samples.
    P dialog(10, 100, 900, 4 * 5000, fx.frame.get());
    struct {
        std::string start, end, first, count, selected, maximum, originals;
        std::string startLow, endLow, firstHigh, countOver, countEmpty;
        bool okAfterOver = true, okAtOpen = false, openAfterFirstEnter = false;
        std::string spunUp;
    } s;
    WhenModal<P>([&](P& d) {
        s.start = Text(d, P::kStart);
        s.end = Text(d, P::kEnd);
        s.first = Text(d, P::kFirst);
        s.count = Text(d, P::kCount);
        s.selected = Text(d, P::kSelectedSize);
        s.maximum = Text(d, P::kMaximumSize);
        s.originals = Text(d, P::kOriginalStart) + " " + Text(d, P::kOriginalEnd) + " " + Text(d, P::kOriginalFirst) +
                      " " + Text(d, P::kOriginalRecords);
        s.okAtOpen = d.isItemEnabled(zt::ui::ControlId{zt::ui::kIdOk});
        Type(d, P::kStart, "-200");
        Leave(d, P::kStart);
        s.startLow = Text(d, P::kStart);
        Type(d, P::kEnd, "-150");
        Leave(d, P::kEnd);
        s.endLow = Text(d, P::kEnd);
        Type(d, P::kEnd, "900");
        Leave(d, P::kEnd);
        Type(d, P::kFirst, "20");
        Leave(d, P::kFirst);
        s.firstHigh = Text(d, P::kFirst);
        Type(d, P::kFirst, "1");
        Leave(d, P::kFirst);
        Type(d, P::kCount, "8");
        Leave(d, P::kCount);
        s.countOver = Text(d, P::kCount);
        s.okAfterOver = d.isItemEnabled(zt::ui::ControlId{zt::ui::kIdOk});
        Type(d, P::kCount, "");
        Leave(d, P::kCount);
        s.countEmpty = Text(d, P::kCount);
        // The up arrow raises the first record.
        static_cast<zt::ui::UpDown*>(d.item(P::kFirstSpin))->stepUp();
        s.spunUp = Text(d, P::kFirst);
        // Enter right after typing validates; the second Enter closes.
        Type(d, P::kCount, "3");
        Enter(d);
        s.openAfterFirstEnter = d.isVisible();
        Enter(d);
    });
    EXPECT_EQ(dialog.doModal(), int(zt::ui::kIdOk));
    EXPECT_EQ(s.start, "-100");
    EXPECT_EQ(s.end, "900");
    EXPECT_EQ(s.first, "1");
    EXPECT_EQ(s.count, "5");
    EXPECT_EQ(s.selected, "5 kSamples");
    EXPECT_EQ(s.maximum, "5 kSamples");
    EXPECT_EQ(s.originals, "-100 900 1 10");
    EXPECT_TRUE(s.okAtOpen);
    EXPECT_EQ(s.startLow, "-100");
    EXPECT_EQ(s.endLow, "-99");
    EXPECT_EQ(s.firstHigh, "10");
    EXPECT_EQ(s.countOver, "8");
    EXPECT_FALSE(s.okAfterOver);
    EXPECT_EQ(s.countEmpty, "1");
    EXPECT_EQ(s.spunUp, "2");
    EXPECT_TRUE(s.openAfterFirstEnter);
    int64_t start = 0, end = 0;
    int first = 0, count = 0;
    dialog.GetSelection(&start, &end, &first, &count);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 900);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(count, 3);
}

TEST(PartialLoadDialog, SingleRecordsHugeSizesAndEmptySpans)
{
    FrameFixture fx;
    {
        // One record: the record edits and their arrows are off.
        P dialog(1, 0, 1000, 4 * 500, fx.frame.get());
        std::string states;
        WhenModal<P>([&](P& d) {
            for (std::uint32_t id : {P::kFirst, P::kCount, P::kFirstSpin, P::kCountSpin, P::kStart})
                states += d.isItemEnabled(zt::ui::ControlId{id}) ? "E" : "-";
        });
        dialog.doModal();
        EXPECT_EQ(states, "----E");
    }
    {
        // Sizes past 4 Gi samples keep their count.
        P dialog(4, 0, 2147483647, int64_t{4} << 33, fx.frame.get());
        std::string selected, maximum;
        WhenModal<P>([&](P& d) {
            selected = Text(d, P::kSelectedSize);
            maximum = Text(d, P::kMaximumSize);
        });
        dialog.doModal();
        EXPECT_EQ(maximum, "8 GSamples");
        EXPECT_EQ(selected, "8 GSamples");
    }
    for (const auto& [start, end] : {std::pair<int64_t, int64_t>{0, 0}, {5, -9}, {-3000000000LL, 3000000000LL}}) {
        // A header whose span clamps to nothing or less: no division by it.
        P dialog(3, start, end, 4 * 1000, fx.frame.get());
        bool up = false;
        WhenModal<P>([&](P& d) { up = d.isVisible(); });
        dialog.doModal();
        EXPECT_TRUE(up);
        int64_t s = 0, e = 0;
        int first = 0, count = 0;
        dialog.GetSelection(&s, &e, &first, &count);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 3);
    }
}

// ---- Load Channel from the main window -----------------------------------------------------------

TEST(OpenSignalDialog, LoadChannelAddsEveryChosenFileAndAsksForPartsOfLargeOnes)
{
    FrameFixture fx;
    fx.programFrames = true;
    PreviewSources sources;
    ZTSystem* system = fx.NewSystem(Kind::Display);
    ASSERT_EQ(system->GetChannelCount(), 0);
    zt::testkit::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile((dir / "a.sig").string(), 1));
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile((dir / "b.sig").string(), 1));
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile((dir / "big.sig").string(), 3));
    system->SetLastSignalFolder(dir.path().string());
    const QString cwd = QDir::currentPath();

    // Two files at once.
    auto open = WhenModal<O>([&](O& d) {
        d.fileDialog()->selectFile(QStringLiteral("\"a.sig\" \"b.sig\""));
        d.onOK();
    });
    EXPECT_TRUE(fx.frame->execute(ztframe::LoadChannel));
    EXPECT_TRUE(*open);
    ASSERT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(system->GetChannelAt(0)->GetFileName(), (dir / "a.sig").string());
    EXPECT_EQ(system->GetChannelAt(1)->GetFileName(), (dir / "b.sig").string());

    // Three records of 100 samples over a budget of 200 samples: the partial load asks.
    fx.services.budget = 4 * 200;
    for (const bool take : {false, true}) {
        open = WhenModal<O>([&](O& d) {
            d.fileDialog()->selectFile(QString::fromStdString((dir / "big.sig").string()));
            d.onOK();
        });
        int count = 0;
        auto partial = WhenModal<P>([&](P& d) {
            count = std::stoi(d.itemText(zt::ui::ControlId{P::kCount}));
            if (take)
                Enter(d);
        });
        EXPECT_TRUE(fx.frame->execute(ztframe::LoadChannel));
        EXPECT_TRUE(*open);
        EXPECT_TRUE(*partial);
        EXPECT_EQ(count, 2);
        ASSERT_EQ(system->GetChannelCount(), take ? 3 : 2);
    }
    EXPECT_EQ(system->GetChannelAt(2)->GetRecordCount(), 2);
    EXPECT_TRUE(fx.Boxes().empty());
    EXPECT_EQ(QDir::currentPath(), cwd);
}

} // namespace
