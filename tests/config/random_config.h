#pragma once
// Random class trees for the round-trip tests, the benchmark and the fuzz
// seeds: names in ASCII and UTF-8, every entry kind the generation can hold,
// texts with quotes, backslashes, line ends and bytes from 0x80 up, reals of
// any bit pattern but NaN.

#include "config/config.h"

#include <cstdint>

namespace tarnwell::config::test {

struct RandomConfigShape {
    int maxDepth = 4;
    int maxEntries = 8;      // per class
    int maxArrayItems = 6;   // per array
    int maxTextLength = 24;
};

ConfigFile RandomConfig(std::uint32_t seed, RapGeneration generation, const RandomConfigShape& shape = {});

// A config of at least this many bytes in the raP form, as the largest game
// configs are: many classes of a few dozen entries each.
ConfigFile LargeConfig(std::size_t rapBytes, std::uint32_t seed);

}  // namespace tarnwell::config::test
