// Random class trees through both round trips, for both generations:
// tree -> raP -> tree -> raP gives the same tree and bytes, tree -> text ->
// tree -> text the same tree and text, and raP -> text -> raP the same bytes,
// with the text read directly and through the preprocessor.

#include "config/config.h"
#include "tests/config/random_config.h"

#include <gtest/gtest.h>

namespace tarnwell::config {
namespace {

class RandomTreeTest : public testing::TestWithParam<RapGeneration> {};

TEST_P(RandomTreeTest, SurvivesBothRoundTrips)
{
    const RapGeneration generation = GetParam();
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const ConfigFile tree = test::RandomConfig(seed, generation);

        const std::string rap = WriteRap(tree, generation);
        ASSERT_EQ(DetectRapGeneration(rap, "r.bin"), generation);
        const ConfigFile fromRap = ReadRap(rap, "r.bin");
        ASSERT_EQ(fromRap, tree);
        ASSERT_EQ(WriteRap(fromRap, generation), rap);

        const std::string text = WriteText(tree);
        const ConfigFile fromText = ReadText(text, "r.cpp");
        ASSERT_EQ(fromText, tree) << text;
        ASSERT_EQ(WriteText(fromText), text);

        ASSERT_EQ(WriteRap(ReadText(WriteText(fromRap), "r.cpp"), generation), rap);

        // As a pack binarizes it: through the preprocessor first.
        PreprocessOptions options;
        options.readFile = [&](const std::string&) { return text; };
        ASSERT_EQ(WriteRap(ReadTextFile("r.cpp", options), generation), rap);
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, RandomTreeTest, testing::Values(RapGeneration::Ofp, RapGeneration::Later),
                         [](const testing::TestParamInfo<RapGeneration>& info) {
                             return info.param == RapGeneration::Ofp ? std::string("Ofp") : std::string("Later");
                         });

}  // namespace
}  // namespace tarnwell::config
