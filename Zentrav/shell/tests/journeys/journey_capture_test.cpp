// Journey 1: the first capture on a fresh registry, and the scales an operator changes on the
// board, input and time-base pages.
#include "journey_fixture.h"

#include <filesystem>

namespace {

using journeys::Journey;

class Capture : public Journey {};

// The fixture's own proof: the program starts on the journeys' board, the display shows both
// channels with captured data, and the grab is written to the build folder.
TEST_F(Capture, StartsShowingBothChannelsAndGrabs)
{
    EXPECT_TRUE(BothChannelsShown());
    ASSERT_TRUE(WaitForCaptures(2));
    const std::filesystem::path png = Grab("start");
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(png));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    EXPECT_EQ(png.parent_path(), Journey::GrabFolder());
}

} // namespace
