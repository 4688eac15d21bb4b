/*
 * Checks page blocks from commit to release: sizes rounded up to whole pages, zero fill, null for
 * sizes that cannot be had, and a block known only by its start address.
 */
#include "win/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

using namespace zt::win;

TEST(Pages, CommitsWholeZeroFilledPages)
{
    struct Case {
        std::size_t bytes;
        std::size_t committed;
    };
    // Rounded up to 4096: 1 gives one page, 4097 gives two, and 12293 (three pages and 5 bytes)
    // gives four.
    const Case cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {3 * 4096 + 5, 4 * 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto* p = static_cast<unsigned char*>(commitPages(c.bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kPageSize, 0u);
        EXPECT_EQ(committedSize(p), c.committed);
        for (std::size_t i = 0; i < c.committed; ++i)
            ASSERT_EQ(p[i], 0) << "byte " << i;
        std::memset(p, 0xAB, c.committed); // every committed byte is writable
        EXPECT_TRUE(releasePages(p));
        EXPECT_EQ(committedSize(p), 0u);
        EXPECT_FALSE(releasePages(p)) << "a second release finds nothing";
    }
}

TEST(Pages, BadSizesAndInjectedFailuresGiveNull)
{
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(commitPages(0), nullptr);
    EXPECT_EQ(commitPages(max), nullptr);
    // The size itself fits, but rounding it up to a page would wrap round to a tiny number.
    EXPECT_EQ(commitPages(max - 100), nullptr);
    EXPECT_EQ(commitPages(max / 8 + 1, 8), nullptr) << "the product overflows";
    // With a 64-bit size_t the product is 2^64, which wraps to 0.
    EXPECT_EQ(commitPages(std::size_t{1} << 62, 4), nullptr);

    // 100 * 8 = 800 bytes, still one page.
    void* ok = commitPages(100, 8);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(committedSize(ok), 4096u);
    EXPECT_TRUE(releasePages(ok));

    failNextCommit();
    EXPECT_EQ(commitPages(10), nullptr);
    void* after = commitPages(10);
    EXPECT_NE(after, nullptr) << "only the next commit fails";
    EXPECT_TRUE(releasePages(after));
}

TEST(Pages, ReleaseRefusesForeignAddresses)
{
    int local = 0;
    EXPECT_FALSE(releasePages(nullptr));
    EXPECT_FALSE(releasePages(&local));
    auto* p = static_cast<char*>(commitPages(8192));
    ASSERT_NE(p, nullptr);
    // The address is page aligned and inside the block, so alignment alone must not be enough.
    EXPECT_FALSE(releasePages(p + 4096)) << "only the block's start releases it";
    EXPECT_EQ(committedSize(p), 8192u);
    EXPECT_TRUE(releasePages(p));
}

TEST(Pages, PrefaultLeavesTheBlockZeroAndRefusesWhatIsNotOne)
{
    int local = 0;
    EXPECT_FALSE(prefaultPages(nullptr, 4096));
    EXPECT_FALSE(prefaultPages(&local, 4096));
    auto* p = static_cast<unsigned char*>(commitPages(3 * 4096 + 5));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(prefaultPages(p + 4096, 4096)) << "only from the block's start";
    EXPECT_FALSE(prefaultPages(p, 0));
    // More than the block asks for no more than the block (the hint may be refused by the system).
    prefaultPages(p, std::size_t{1} << 40);
    // 4097 bytes reach into the second of four pages.
    prefaultPages(p, 4097);
    // Runs over the four committed pages, past the 12293 bytes asked for.
    for (std::size_t i = 0; i < 4 * 4096; ++i)
        ASSERT_EQ(p[i], 0) << "byte " << i;
    std::memset(p, 0xCD, 4 * 4096);
    EXPECT_TRUE(releasePages(p));
}
