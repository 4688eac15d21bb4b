// The texts and source-list rules of the advanced trigger set-up, by tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/ZTAdvTrigRules.h"

namespace {

TEST(AdvTrigTexts, PercentRangeAndCaptions)
{
    // Three digits are kept whatever the size: 100, 50.0, 5.00. The sign is not counted, so -9.5
    // becomes -9.50.
    const std::pair<double, const char*> percents[] = {{100, "100 %"}, {-100, "-100 %"}, {50, "50.0 %"}, {5, "5.00 %"},
                                                       {0, "0.00 %"},  {-12.5, "-12.5 %"}, {-9.5, "-9.50 %"}};
    for (const auto& [v, text] : percents)
        EXPECT_EQ(FormatPercent(v), text) << v;

    // An external unipolar range is shown whole, 2000 as +2.0 V, and any other is halved, 2000 as
    // 1.0 V. The last case lies just below the change of unit: half of 1999 is 999.5, which stays
    // in millivolts and is rounded to 1000.
    struct Range {
        double mv;
        bool unipolarExternal;
        const char* text;
    } ranges[] = {{1000, true, "+1000 mV"}, {10000, true, "+10.0 V"}, {2000, true, "+2.0 V"},
                  {1000, false, ">500 mV"}, {10000, false, ">5.0 V"}, {2000, false, ">1.0 V"}, {1999, false, ">1000 mV"}};
    for (const Range& r : ranges)
        EXPECT_EQ(FormatRange(r.mv, r.unipolarExternal), r.text) << r.mv << " " << r.unipolarExternal;

    // The box's captions are shorter than the column's texts: no space before the unit, and no
    // decimals for a bipolar range.
    EXPECT_EQ(ZTExtRangeCaption(10000, false), ">5V");
    EXPECT_EQ(ZTExtRangeCaption(2000, false), ">1V");
    EXPECT_EQ(ZTExtRangeCaption(2000, true), "+2.0V");
    EXPECT_EQ(ZTExtRangeCaption(10000, true), "+10.0V");
    // These captions are C strings, so EXPECT_STREQ compares their text where EXPECT_EQ would
    // compare pointers.
    EXPECT_STREQ(ZTCouplingCaption(2), "AC");
    EXPECT_STREQ(ZTCouplingCaption(1), "DC");
}

TEST(AdvTrigTexts, OneImpedanceMappingForBoxColumnAndToggle)
{
    // Only 50 ohms counts as checked. Caption and column share "Hi Z" for 1000 but differ for the
    // other two values.
    struct Case {
        int32_t ohms;
        bool checked;
        const char* caption;
        const char* column;
    } cases[] = {{50, true, "50", "50 Ohm"}, {1000, false, "Hi Z", "Hi Z"}, {1000000, false, "1M", "1 MOhm"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZTImpedanceChecked(c.ohms), c.checked) << c.ohms;
        EXPECT_STREQ(ZTImpedanceCaption(c.ohms), c.caption);
        EXPECT_STREQ(ZTImpedanceColumn(c.ohms), c.column);
    }
    // The flag tells whether the card has the 1000 ohm setting. It decides where 50 leads, to 1000
    // or 1000000; from either high value the toggle returns to 50.
    EXPECT_EQ(ZTToggledImpedance(50, true), 1000);
    EXPECT_EQ(ZTToggledImpedance(50, false), 1000000);
    EXPECT_EQ(ZTToggledImpedance(1000, true), 50);
    EXPECT_EQ(ZTToggledImpedance(1000000, true), 50);
}

std::vector<std::string> Texts(const std::vector<ZTSourceEntry>& entries)
{
    std::vector<std::string> out;
    for (const ZTSourceEntry& e : entries)
        out.push_back(e.text);
    return out;
}

// Only the source differs between these rows; the other members are fixed, so a difference between
// two lists comes from the sources, the rules or the selected row.
std::vector<ZTEngineRow> Rows(std::initializer_list<int32_t> sources)
{
    std::vector<ZTEngineRow> rows;
    for (int32_t s : sources)
        rows.push_back(ZTEngineRow{s, 1, 0, 2000, 1, 1000000});
    return rows;
}

TEST(AdvTrigSources, ListsPerTriggerKind)
{
    ZTSourceRules advanced{ZTTriggerKind::Advanced, 4, 2, 1, 2, 2};
    ZTSourceRules type1{ZTTriggerKind::Type1, 8, 2, 1, 2, 1};
    ZTSourceRules plain{ZTTriggerKind::Plain, 4, 2, 1, 1, 1};
    // Samples every second channel: of channels 1 to 4 the list offers 1 and 3.
    ZTSourceRules halfMode{ZTTriggerKind::Advanced, 4, 1, 2, 1, 1};
    using V = std::vector<std::string>;
    // The table refers to the rules above and does not copy them, so they must stay alive until
    // the loop ends. selected is the zero-based row whose list is built; that row's own source is
    // not held against it.
    struct Case {
        const char* name;
        const ZTSourceRules& rules;
        std::vector<ZTEngineRow> rows;
        int selected;
        V texts;
    } cases[] = {
        // Two engines per channel: channel 1, used twice, is left out of the third row's list only.
        {"advanced, row using channel 1", advanced, Rows({1, 1, 2}), 0,
         V{"Channel 1", "Channel 2", "Channel 3", "Channel 4", "External 1", "External 2", "Disabled"}},
        {"advanced, the other row", advanced, Rows({1, 1, 2}), 2,
         V{"Channel 2", "Channel 3", "Channel 4", "External 1", "External 2", "Disabled"}},
        // An external input used once is taken, except by its own row.
        {"advanced, external taken", advanced, Rows({-1, 2}), 1,
         V{"Channel 1", "Channel 2", "Channel 3", "Channel 4", "External 2", "Disabled"}},
        // Type 1: the board of the first chosen source decides; board 2 starts at channel 5.
        {"type 1, board 2", type1, Rows({6, 0}), 1, V{"Channel 5", "Channel 6", "External 2", "Disabled"}},
        {"type 1, nothing chosen", type1, Rows({0, 0}), 0,
         V{"Channel 1", "Channel 2", "Channel 3", "Channel 4", "Channel 5", "Channel 6", "Channel 7", "Channel 8",
           "External 1", "Disabled"}},
        // Plain: the first board's channels only, one external input.
        {"plain, channel taken", plain, Rows({1, 0}), 1, V{"Channel 2", "External", "Disabled"}},
        {"plain, own channel", plain, Rows({1, 0}), 0, V{"Channel 1", "Channel 2", "External", "Disabled"}},
        {"plain, external taken", plain, Rows({-1, 0}), 1, V{"Channel 1", "Channel 2", "Disabled"}},
        // One row lists as the first engine: every sampled channel.
        {"one row", halfMode, Rows({3}), 0, V{"Channel 1", "Channel 3", "External 1", "Disabled"}},
        // Values no channel or input has count nowhere.
        {"out of range sources", plain, Rows({99, -7, 0}), 2, V{"Channel 1", "Channel 2", "External", "Disabled"}},
    };
    // The lists are compared in order, so channels first, then external inputs, then "Disabled" is
    // part of what is tested.
    for (const Case& c : cases)
        EXPECT_EQ(Texts(ZTRowSources(c.rules, c.rows, c.selected)), c.texts) << c.name;

    // The first engine's list numbers the external input even when there is just one, while the
    // plain row lists above call it "External".
    EXPECT_EQ(Texts(ZTFirstEngineSources(plain)), (V{"Channel 1", "Channel 2", "External 1", "Disabled"}));
    const std::vector<ZTSourceEntry> first = ZTFirstEngineSources(advanced);
    // Index 4 follows the four channels. External input 1 is stored as -1 and "Disabled" as 0,
    // which keeps both apart from channel numbers, as those start at 1.
    EXPECT_EQ(first[4], (ZTSourceEntry{"External 1", -1}));
    EXPECT_EQ(first.back(), (ZTSourceEntry{"Disabled", 0}));
}

} // namespace
