// The bar layout kept in the profile: only an unchanged envelope of a layout this program wrote,
// with the structure Qt writes, reaches Qt; anything else leaves the default layout and is replaced
// by the next save. At the start a layout is applied under a mark in the store, so that a start that
// ends inside it costs that layout and nothing more.
#include "uitest.h"

#include "testkit/testkit.h"
#include "ui/barlayout.h"
#include "ui/controlbar.h"
#include "win/files.h"
#include "win/registry.h"

#include <QDataStream>
#include <QDockWidget>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace zt::ui::test {
namespace {

std::vector<std::uint8_t> bytesOf(const QByteArray& a)
{
    return {a.begin(), a.end()};
}

// A frame with the program's bars: its tool bar, and four docking bars docked on the left as the
// program docks them, made before or after a layout is applied.
struct ProgramFrame {
    static constexpr std::uint32_t kDockIds[] = {0xE810, 0xE811, 0xE812, 33018};
    MainFrame frame;
    QToolBar* toolBar = nullptr;
    std::vector<ControlBar*> docks;

    explicit ProgramFrame(bool withDocks)
    {
        toolBar = frame.addToolBarFromButtons(ControlId{0xE800}, "Main", {});
        if (withDocks)
            addDocks();
        frame.resize(1000, 700);
        frame.show();
        processAll();
    }
    void addDocks()
    {
        for (std::uint32_t id : kDockIds) {
            auto* bar = new ControlBar(ControlId{id}, "Bar", &frame);
            bar->setContent(new QWidget);
            docks.push_back(bar);
        }
        dockBars(&frame, Qt::LeftDockWidgetArea, docks, 150);
        processAll();
    }
    static QStringList dockNames()
    {
        QStringList names;
        for (std::uint32_t id : kDockIds)
            names.push_back(ControlBar::objectNameFor(ControlId{id}));
        return names;
    }
    static BarLayoutNames names() { return {{QStringLiteral("bar%1").arg(0xE800)}, dockNames()}; }
};

// A layout in the form QMainWindow::saveState(1) writes: one dock area (left) holding a sequence
// of the given docks, and one tool-bar line (top) holding the program's tool bar. Every field can
// be set, so that each one Qt trusts can be made wrong alone.
struct LayoutFields {
    std::int32_t marker = 0xff, version = 1;
    std::int32_t areas = 1, area = 0, secondArea = -1; // a second area when not -1 (areas 2)
    std::uint8_t sequence = 0xfc;
    std::int32_t tab = -1; // with sequence 0xfa
    std::uint8_t orientation = Qt::Vertical;
    QStringList docks = ProgramFrame::dockNames();
    std::uint8_t flags = 1;
    std::int32_t floatingWidth = 200;
    std::int32_t nesting = 0; // sequences around the docks
    std::int32_t corner = Qt::TopDockWidgetArea;
    std::int32_t lines = 1, lineArea = 2, items = 1;
    QString toolBar = QStringLiteral("bar%1").arg(0xE800);
    QByteArray tail;
};

QByteArray layoutOf(const LayoutFields& f)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_0);
    s << f.marker << f.version << quint8(0xfd) << f.areas;
    const auto sequence = [&](const auto& self, int depth) -> void {
        s << f.sequence;
        if (f.sequence == 0xfa)
            s << f.tab;
        if (depth < f.nesting) {
            s << f.orientation << std::int32_t(1) << quint8(0xfc) << std::int32_t(0) << std::int32_t(-1)
              << std::int32_t(0) << std::int32_t(0);
            self(self, depth + 1);
            return;
        }
        s << f.orientation << std::int32_t(f.docks.size());
        for (const QString& name : f.docks) {
            s << quint8(0xfb) << name << f.flags;
            if (f.flags & 2)
                s << std::int32_t(10) << std::int32_t(10) << f.floatingWidth << std::int32_t(100);
            else
                s << std::int32_t(0) << std::int32_t(150) << std::int32_t(0) << std::int32_t(0);
        }
    };
    const auto dockArea = [&](std::int32_t area) {
        s << area << std::int32_t(150) << std::int32_t(600);
        sequence(sequence, 0);
    };
    dockArea(f.area);
    if (f.secondArea != -1)
        dockArea(f.secondArea);
    s << std::int32_t(800) << std::int32_t(600);
    s << f.corner << f.corner << std::int32_t(Qt::BottomDockWidgetArea) << std::int32_t(Qt::BottomDockWidgetArea);
    s << quint8(0xfc) << f.lines;
    if (f.lines == 1) {
        s << f.lineArea << f.items;
        if (f.items == 1)
            s << f.toolBar << quint8(1) << std::int32_t(0) << std::int32_t(-1) << quint32(0) << quint32(0);
    }
    out += f.tail;
    return out;
}

void putU32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}

TEST(BarLayout, EnvelopeRoundTripsAndRefusesEveryDamage)
{
    const QByteArray layout("\x00\x00\x00\xff layout bytes from Qt \x01\x02", 29);
    const std::vector<std::uint8_t> stored = bytesOf(wrapBarLayout(layout));
    ASSERT_EQ(stored.size(), kBarLayoutHeaderSize + static_cast<std::size_t>(layout.size()));
    EXPECT_EQ(unwrapBarLayout(stored), layout);
    EXPECT_EQ(unwrapBarLayout(bytesOf(wrapBarLayout(QByteArray()))), QByteArray());

    // Every bit of every byte matters: magic, format, length, digest and the layout itself.
    for (std::size_t i = 0; i < stored.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> damaged = stored;
            damaged[i] ^= static_cast<std::uint8_t>(1u << bit);
            EXPECT_FALSE(unwrapBarLayout(damaged)) << "byte " << i << " bit " << bit;
        }
    for (std::size_t n = 0; n < stored.size(); ++n)
        EXPECT_FALSE(unwrapBarLayout(std::span(stored).first(n))) << "cut to " << n;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> huge = stored, later = stored, longer = stored;
    putU32(huge, 8, 0x80000000u);
    putU32(later, 4, kBarLayoutFormat + 1);
    longer.push_back(0);
    const Case cases[] = {
        {"a layout Qt wrote before the envelope existed", bytesOf(layout)},
        {"a length of 2^31", huge},
        {"a later format", later},
        {"a byte appended", longer},
        {"empty", {}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(unwrapBarLayout(c.bytes)) << c.what;
}

TEST(BarLayout, MainFrameKeepsItsDefaultLayoutForAnyDamagedValue)
{
    testkit::TempDir dir("barlayout");
    win::Registry store(dir / "registry");
    win::AppProfile profile("Vorn", "Zentrav", &store);
    Application app;
    std::vector<std::uint8_t> saved;
    {
        MainFrame frame;
        QToolBar* bar = frame.addToolBarFromButtons(ControlId{0xE800}, "Main", {});
        frame.addToolBar(Qt::BottomToolBarArea, bar);
        frame.show();
        processAll();
        ASSERT_TRUE(frame.saveBarState(profile, "Bar State"));
        saved = *profile.getBinary("Bar State", "State");
        ASSERT_TRUE(unwrapBarLayout(saved));
    }
    MainFrame frame;
    QToolBar* bar = frame.addToolBarFromButtons(ControlId{0xE800}, "Main", {});
    frame.show();
    processAll();
    const auto load = [&](const std::vector<std::uint8_t>& value) {
        EXPECT_TRUE(profile.writeBinary("Bar State", "State", value));
        return frame.loadBarState(profile, "Bar State");
    };
    // The program's own layout, unwrapped as an older version stored it, is not trusted.
    EXPECT_FALSE(load(bytesOf(*unwrapBarLayout(saved))));
    std::mt19937 random(74);
    for (int i = 0; i < 100; ++i) {
        std::vector<std::uint8_t> damaged = saved;
        const std::size_t at = random() % damaged.size();
        damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1 + random() % 255));
        ASSERT_FALSE(load(damaged)) << "byte " << at;
    }
    EXPECT_EQ(frame.toolBarArea(bar), Qt::TopToolBarArea);

    // The next save replaces the damaged value with one that loads.
    ASSERT_TRUE(frame.saveBarState(profile, "Bar State"));
    EXPECT_TRUE(unwrapBarLayout(*profile.getBinary("Bar State", "State")));
    EXPECT_TRUE(load(saved));
    processAll();
    EXPECT_EQ(frame.toolBarArea(bar), Qt::BottomToolBarArea);
}

TEST(BarLayout, EveryArrangementOfTheProgramsBarsSavesASoundLayoutThatAppliesBeforeTheDocksExist)
{
    testkit::TempDir dir("barlayout");
    win::Registry store(dir / "registry");
    win::AppProfile profile("Vorn", "Zentrav", &store);
    Application app;
    const struct Row {
        const char* what;
        std::function<void(ProgramFrame&)> arrange;
        Qt::ToolBarArea toolBarArea;
    } rows[] = {
        {"as docked at the start", [](ProgramFrame&) {}, Qt::TopToolBarArea},
        {"two bars tabbed, one floating",
         [](ProgramFrame& p) {
             p.frame.tabifyDockWidget(p.docks[0], p.docks[1]);
             p.docks[2]->setFloating(true);
             p.docks[2]->setGeometry(40, 50, 300, 200);
         },
         Qt::TopToolBarArea},
        {"a bar and the tool bar hidden, a bar split beside another",
         [](ProgramFrame& p) {
             p.docks[1]->hide();
             p.toolBar->hide();
             p.frame.splitDockWidget(p.docks[0], p.docks[3], Qt::Horizontal);
         },
         Qt::TopToolBarArea},
        {"the tool bar on the left, a bar on the right",
         [](ProgramFrame& p) {
             p.frame.addToolBar(Qt::LeftToolBarArea, p.toolBar);
             p.frame.addDockWidget(Qt::RightDockWidgetArea, p.docks[3]);
         },
         Qt::LeftToolBarArea},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            ProgramFrame saved(true);
            row.arrange(saved);
            processAll();
            ASSERT_TRUE(saved.frame.saveBarState(profile, "Bar State"));
        }
        const std::optional<QByteArray> layout = unwrapBarLayout(*profile.getBinary("Bar State", "State"));
        ASSERT_TRUE(layout);
        EXPECT_TRUE(isBarLayoutSound(*layout, 1, ProgramFrame::names()));
        // As the program starts: the tool bar only, the docks made after the layout is applied.
        ProgramFrame start(false);
        EXPECT_TRUE(start.frame.loadBarState(profile, "Bar State", ProgramFrame::dockNames()));
        start.addDocks();
        EXPECT_EQ(start.frame.toolBarArea(start.toolBar), row.toolBarArea);
        // Without the names of the docks to come, the layout names bars the frame does not have.
        ProgramFrame bare(false);
        EXPECT_FALSE(bare.frame.loadBarState(profile, "Bar State"));
    }
}

TEST(BarLayout, ALayoutWithAnyFieldQtTrustsOutOfItsRangeIsRefusedBeforeItReachesQt)
{
    Application app;
    ProgramFrame probe(true);
    // The form written here is Qt's own: Qt takes it.
    ASSERT_TRUE(isBarLayoutSound(layoutOf({}), 1, ProgramFrame::names()));
    ASSERT_TRUE(probe.frame.restoreState(layoutOf({}), 1));
    const auto with = [](const std::function<void(LayoutFields&)>& change) {
        LayoutFields f;
        change(f);
        return layoutOf(f);
    };
    QByteArray cut = layoutOf({});
    cut.chop(1);
    const struct Case {
        const char* what;
        QByteArray layout;
    } cases[] = {
        // Qt indexes its four dock areas by this number unchecked: a crash.
        {"dock area 4", with([](LayoutFields& f) { f.area = 4; })},
        {"dock area -1", with([](LayoutFields& f) { f.area = -1; })},
        {"dock area 2^30", with([](LayoutFields& f) { f.area = 1 << 30; })},
        {"one dock area twice", with([](LayoutFields& f) { f.areas = 2, f.secondArea = 0, f.docks = {}; })},
        {"five dock areas", with([](LayoutFields& f) { f.areas = 5; })},
        // Qt loops over these counts, reading past the end: a start that never ends.
        {"2^31 - 1 tool-bar lines", with([](LayoutFields& f) { f.lines = 0x7fffffff; })},
        {"2^30 tool bars in a line", with([](LayoutFields& f) { f.items = 1 << 30; })},
        {"tool-bar line in area 4", with([](LayoutFields& f) { f.lineArea = 4; })},
        {"current tab past the end", with([](LayoutFields& f) { f.sequence = 0xfa, f.tab = 4; })},
        {"an orientation that is none", with([](LayoutFields& f) { f.orientation = 3; })},
        {"a dock flag Qt never writes", with([](LayoutFields& f) { f.flags = 5; })},
        {"a floating dock 2^20 wide", with([](LayoutFields& f) { f.flags = 3, f.floatingWidth = 1 << 20; })},
        {"a corner that is no area", with([](LayoutFields& f) { f.corner = 3; })},
        {"a dock no bar is", with([](LayoutFields& f) { f.docks[1] = "ZtBar1"; })},
        {"a dock named twice", with([](LayoutFields& f) { f.docks[1] = f.docks[0]; })},
        {"an empty dock name", with([](LayoutFields& f) { f.docks[1] = QString(); })},
        {"a tool bar the frame does not have", with([](LayoutFields& f) { f.toolBar = "bar1"; })},
        {"sequences nested 64 deep", with([](LayoutFields& f) { f.nesting = 64; })},
        {"another version", with([](LayoutFields& f) { f.version = 2; })},
        {"no version marker", with([](LayoutFields& f) { f.marker = 0xfe; })},
        {"a byte after the end", with([](LayoutFields& f) { f.tail = QByteArray(1, '\0'); })},
        {"cut one byte short", cut},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(isBarLayoutSound(c.layout, 1, ProgramFrame::names())) << c.what;
    // Each stays out of Qt when stored in a whole envelope, on the frame as the program has it.
    testkit::TempDir dir("barlayout");
    win::Registry store(dir / "registry");
    win::AppProfile profile("Vorn", "Zentrav", &store);
    ProgramFrame start(false);
    for (const Case& c : cases) {
        const QByteArray stored = wrapBarLayout(c.layout);
        ASSERT_TRUE(profile.writeBinary("Bar State", "State", bytesOf(stored)));
        EXPECT_FALSE(start.frame.loadBarState(profile, "Bar State", ProgramFrame::dockNames())) << c.what;
    }
}

TEST(BarLayout, AStartThatEndsWhileItsLayoutIsAppliedCostsThatLayoutAndNothingElse)
{
    testkit::TempDir dir("barlayout");
    win::Registry store(dir / "registry");
    win::AppProfile profile("Vorn", "Zentrav", &store);
    std::vector<std::string> told;
    win::setStoreProblemSink([&](const std::string& text) { told.push_back(text); });
    Application app;
    {
        ProgramFrame saved(true);
        saved.frame.addToolBar(Qt::LeftToolBarArea, saved.toolBar);
        processAll();
        ASSERT_TRUE(saved.frame.saveBarState(profile, "Bar State"));
    }
    ASSERT_TRUE(profile.writeString("Bar State", "Neighbour", "kept"));
    const auto mark = [&] { return profile.hasEntry("Bar State", "Applying"); };

    // Applied under the mark, which goes once the frame has been shown; the layout stays.
    {
        ProgramFrame start(false);
        EXPECT_EQ(start.frame.loadBarStateAtStart(profile, "Bar State", ProgramFrame::dockNames()),
                  MainFrame::StartLayout::Applied);
        EXPECT_TRUE(mark());
        start.addDocks();
        EXPECT_EQ(start.frame.toolBarArea(start.toolBar), Qt::LeftToolBarArea);
        start.frame.barStateShown();
        EXPECT_FALSE(mark());
        EXPECT_TRUE(profile.getBinary("Bar State", "State"));
    }
    // A frame that goes without being told did not end its process inside the layout either.
    {
        ProgramFrame start(false);
        ASSERT_EQ(start.frame.loadBarStateAtStart(profile, "Bar State", ProgramFrame::dockNames()),
                  MainFrame::StartLayout::Applied);
    }
    EXPECT_FALSE(mark());
    EXPECT_TRUE(told.empty());

    // The mark as a start that died inside the layout leaves it: the next start has the default
    // bars, the layout is set aside whole beside the store, and the user is told once.
    ASSERT_TRUE(profile.writeInt("Bar State", "Applying", 1));
    const std::string withMark = testkit::readFile(dir / "registry");
    {
        ProgramFrame start(false);
        EXPECT_EQ(start.frame.loadBarStateAtStart(profile, "Bar State", ProgramFrame::dockNames()),
                  MainFrame::StartLayout::SetAside);
        start.addDocks();
        EXPECT_EQ(start.frame.toolBarArea(start.toolBar), Qt::TopToolBarArea);
    }
    EXPECT_FALSE(mark());
    EXPECT_FALSE(profile.getBinary("Bar State", "State"));
    EXPECT_EQ(profile.getString("Bar State", "Neighbour"), "kept");
    EXPECT_EQ(testkit::readFile(dir / "registry.damaged"), withMark);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"State\""), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("registry.damaged"), std::string::npos) << told[0];
    // And the start after that is an ordinary one with nothing stored.
    {
        ProgramFrame start(false);
        EXPECT_EQ(start.frame.loadBarStateAtStart(profile, "Bar State", ProgramFrame::dockNames()),
                  MainFrame::StartLayout::Default);
    }
    EXPECT_FALSE(mark());
    EXPECT_EQ(told.size(), 1u);

    // A layout whose mark cannot be written is not applied at all.
    {
        ProgramFrame saved(true);
        saved.frame.addToolBar(Qt::LeftToolBarArea, saved.toolBar);
        processAll();
        ASSERT_TRUE(saved.frame.saveBarState(profile, "Bar State"));
    }
    win::injectSaveFailureForTests(dir.path(), win::FileError::ReadOnly);
    {
        ProgramFrame start(false);
        EXPECT_EQ(start.frame.loadBarStateAtStart(profile, "Bar State", ProgramFrame::dockNames()),
                  MainFrame::StartLayout::Default);
        EXPECT_EQ(start.frame.toolBarArea(start.toolBar), Qt::TopToolBarArea);
    }
    win::injectSaveFailureForTests(dir.path(), win::FileError::None);
    EXPECT_FALSE(mark());
    win::setStoreProblemSink(nullptr);
}

} // namespace
} // namespace zt::ui::test
