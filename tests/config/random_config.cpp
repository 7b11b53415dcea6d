/*
 * Builds random config trees for tests, drawing every choice from one std::mt19937 seeded once, so
 * a given seed and shape give the same tree with the same standard library. All draws go through
 * Below in a fixed order, so moving any draw changes everything generated after it. RandomConfig
 * builds one whole file. LargeConfig adds generated classes under CfgVehicles until their summed
 * raP size reaches a target.
 */
#include "tests/config/random_config.h"

#include <bit>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>

namespace tarnwell::config::test {
namespace {

class Generator {
public:
    Generator(std::uint32_t seed, RapGeneration generation, const RandomConfigShape& shape)
        : random_(seed), ofp_(generation == RapGeneration::Ofp), shape_(shape)
    {
    }

    ConfigFile File()
    {
        ConfigFile file;
        file.entries = Entries(0);
        // One file in three gets enums, and then from zero to three of them.
        const int enums = Below(3) == 0 ? Below(4) : 0;
        for (int i = 0; i < enums; ++i)
            file.enums.push_back({Name(), Whole()});
        return file;
    }

    std::vector<Entry> Entries(int depth)
    {
        std::vector<Entry> entries;
        // From 0 to maxEntries entries inclusive, so maxEntries must be at least 0 for Below.
        const int count = Below(shape_.maxEntries + 1);
        for (int i = 0; i < count; ++i) {
            Entry entry;
            entry.name = Name();
            // For Ofp only cases 0 to 2 can be drawn, so its trees never hold array appends,
            // externs or deletes.
            const int kinds = ofp_ ? 3 : 6;
            switch (Below(kinds)) {
            case 0:
                // At maxDepth a drawn class falls through to a value. This bounds nesting, and at
                // the deepest level values become twice as likely.
                if (depth < shape_.maxDepth) {
                    entry.kind = EntryKind::Class;
                    if (Below(3) == 0)
                        entry.base = Name();
                    entry.entries = Entries(depth + 1);
                    break;
                }
                [[fallthrough]];
            case 1:
                entry.kind = EntryKind::Value;
                entry.value = Scalar();
                break;
            case 2:
                entry.kind = EntryKind::Array;
                entry.value.data = Array(0);
                break;
            case 3:
                entry.kind = EntryKind::ArrayAppend;
                entry.value.data = Array(0);
                break;
            case 4: entry.kind = EntryKind::Extern; break;
            default: entry.kind = EntryKind::Delete; break;
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    // A uniform draw from 0 to n-1; n must be at least 1.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string Name()
    {
        static constexpr char kFirst[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        static constexpr char kNext[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
        std::string name;
        // One name in ten starts with non-ASCII UTF-8 letters, to exercise byte handling in names.
        if (Below(10) == 0)
            name = "\xC5\xBC\xC3\xB3";  // UTF-8 letters
        name += kFirst[Below(sizeof kFirst - 1)];
        const int length = Below(12);
        for (int i = 0; i < length; ++i)
            name += kNext[Below(sizeof kNext - 1)];
        // A suffix keeps the name from being one of these words.
        if (name == "class" || name == "delete" || name == "enum")
            name += '_';
        return name;
    }

    std::string Text()
    {
        static constexpr const char* kOdd[] = {"\"", "\"\"", "\\", "\r\n", "\n", " ", "\t", "{", "}", ";", ",",
                                               "//", "/*", "#", "\xC3\xA9", "\xFF", "=", "[]"};
        std::string text;
        const int length = Below(shape_.maxTextLength + 1);
        for (int i = 0; i < length; ++i) {
            // A quarter of the pieces come from kOdd: quotes, line ends, braces, comment starts
            // and other marks that text quoting must survive.
            if (Below(4) == 0)
                text += kOdd[Below(static_cast<int>(std::size(kOdd)))];
            else
                text += static_cast<char>('a' + Below(26));
        }
        return text;
    }

    std::int32_t Whole()
    {
        // Three kinds with equal odds: small values from -100 to 99, any 32-bit pattern, or the
        // two extremes.
        switch (Below(3)) {
        case 0: return Below(200) - 100;
        case 1: return static_cast<std::int32_t>(random_());
        default: return Below(2) ? INT32_MIN : INT32_MAX;
        }
    }

    float Real()
    {
        for (;;) {
            float value = 0;
            switch (Below(4)) {
            // Multiples of 1/8 from -125 to 124.875, which a float holds exactly.
            case 0: value = static_cast<float>(Below(2000) - 1000) / 8.0f; break;
            case 1: value = static_cast<float>(Below(100)) * 0.1f; break;
            case 2: value = Below(2) ? -0.0f : std::numeric_limits<float>::infinity(); break;
            // Random bits can form a NaN, and the loop draws again until the value is not NaN.
            default: value = std::bit_cast<float>(static_cast<std::uint32_t>(random_())); break;
            }
            if (!std::isnan(value))
                return value;
        }
    }

    Value Scalar()
    {
        switch (Below(3)) {
        case 0: return Value{Text()};
        case 1: return Value{Real()};
        default: return Value{Whole()};
        }
    }

    Value::Array Array(int depth)
    {
        Value::Array items;
        const int count = Below(shape_.maxArrayItems + 1);
        for (int i = 0; i < count; ++i) {
            // Below depth 3, one item in five is a nested array, so an array nests at most four
            // levels, counting the outer one.
            if (depth < 3 && Below(5) == 0)
                items.push_back(Value{Array(depth + 1)});
            else
                items.push_back(Scalar());
        }
        return items;
    }

    std::mt19937 random_;
    bool ofp_;
    RandomConfigShape shape_;
};

}  // namespace

ConfigFile RandomConfig(std::uint32_t seed, RapGeneration generation, const RandomConfigShape& shape)
{
    return Generator(seed, generation, shape).File();
}

// Vehicle_i inherits from Vehicle_(i-1). The running size adds each vehicle's entries written
// alone as raP, so it only estimates the final size. A rapBytes of 0 gives an empty CfgVehicles.
ConfigFile LargeConfig(std::size_t rapBytes, std::uint32_t seed)
{
    RandomConfigShape shape;
    shape.maxDepth = 2;
    shape.maxEntries = 24;
    ConfigFile config;
    Entry patches;
    patches.kind = EntryKind::Class;
    patches.name = "CfgVehicles";
    std::size_t size = 0;
    for (std::uint32_t i = 0; size < rapBytes; ++i) {
        Entry vehicle;
        vehicle.kind = EntryKind::Class;
        vehicle.name = "Vehicle_" + std::to_string(i);
        vehicle.base = i == 0 ? "" : "Vehicle_" + std::to_string(i - 1);
        // seed + i gives each vehicle different contents while the whole config still follows from
        // seed.
        vehicle.entries = Generator(seed + i, RapGeneration::Later, shape).Entries(0);
        size += WriteRap(ConfigFile{vehicle.entries, {}}, RapGeneration::Later).size();
        patches.entries.push_back(std::move(vehicle));
    }
    config.entries.push_back(std::move(patches));
    return config;
}

}  // namespace tarnwell::config::test
