// The bar layout kept in the profile: only an unchanged envelope of a layout this program wrote
// reaches Qt; anything else leaves the default layout and is replaced by the next save.
#include "uitest.h"

#include "testkit/testkit.h"
#include "ui/barlayout.h"
#include "ui/controlbar.h"
#include "win/registry.h"

#include <QToolBar>

#include <gtest/gtest.h>

#include <random>

namespace zt::ui::test {
namespace {

std::vector<std::uint8_t> bytesOf(const QByteArray& a)
{
    return {a.begin(), a.end()};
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

} // namespace
} // namespace zt::ui::test
