/*
 * Converts the input offset between millivolts and percent of half the range, steps that percent
 * for one channel or for several, and merges several channels' check boxes and range lists into
 * one display. The functions keep no state and work on their arguments alone. Text matching goes
 * through FindPrefix, on which CommonRanges is built.
 */
#include "panels/ZTInputPageRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ztinput {

std::string OffsetPercentText(int32_t offsetMv, double rangeMv)
{
    // Written as a negation so that a NaN range ends here too.
    if (!(rangeMv > 0.0))
        return "0.0";
    // On a range of 10000 an offset of 1250 reads "25.0", and 6000 is first cut to 5000 and reads
    // "100.0".
    const double v = std::clamp<double>(offsetMv, -rangeMv / 2.0, rangeMv / 2.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v * 200.0 / rangeMv);
    return text;
}

int32_t OffsetForPercent(double rangeMv, float percent)
{
    const double mv = std::trunc(rangeMv * 0.5 * static_cast<double>(percent) / 100.0);
    // Converting a NaN or an out-of-range double to an integer is undefined, hence this test and
    // the clamp before the cast.
    if (!std::isfinite(mv))
        return 0;
    return static_cast<int32_t>(std::clamp<double>(mv, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

float StepPercent(float percent, int change, float low, float high)
{
    // A NaN would pass through the clamp at the end, so it counts as 0.
    if (!std::isfinite(percent))
        percent = 0.0f;
    if (change < 0) {
        percent += 1.0f;
    } else if (change > 0) {
        percent -= 1.0f;
    } else {
        // Single precision, as the edit's text is read: 12.35 gives 12.4, -0.05 gives -0.1.
        const float scaled = percent * 10.0f + (percent < 0.0f ? -0.5f : 0.5f);
        // The limit of 1e9 keeps the value inside int32_t for the cast below.
        const float cut = std::clamp(std::trunc(scaled), -1e9f, 1e9f);
        percent = static_cast<float>(static_cast<int32_t>(cut)) / 10.0f;
    }
    return std::clamp(percent, low, high);
}

int AggregateChecks(const std::vector<int>& states)
{
    // States are compared as raw values, so 1 and 2 together count as mixed.
    if (states.empty())
        return 1;
    for (int s : states)
        if (s != states.front())
            return 2;
    return states.front() == 0 ? 0 : 1;
}

float StepCommonPercent(const std::vector<float>& percents, int change, float low, float high)
{
    float p = 0.0f;
    // Channels at 10, 20 and 30 go to 31 on a step up and to 9 on a step down.
    if (change != 0 && !percents.empty())
        p = change < 0 ? *std::max_element(percents.begin(), percents.end()) + 1.0f
                       : *std::min_element(percents.begin(), percents.end()) - 1.0f;
    return std::clamp(p, low, high);
}

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    // The casts matter: tolower is undefined for negative char values. An empty prefix matches
    // every text.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

int FindPrefix(const std::vector<std::string>& list, const std::string& prefix)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (StartsWithNoCase(list[i], prefix))
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> CommonRanges(const std::vector<std::string>& reference,
                                      const std::vector<std::vector<std::string>>& others)
{
    std::vector<std::string> common;
    // The match runs one way: "10 V" here is met by "10 V DC" in another list, not the reverse.
    // With no other lists every entry stays.
    for (const std::string& entry : reference)
        if (std::all_of(others.begin(), others.end(),
                        [&](const std::vector<std::string>& list) { return FindPrefix(list, entry) >= 0; }))
            common.push_back(entry);
    return common;
}

} // namespace ztinput
