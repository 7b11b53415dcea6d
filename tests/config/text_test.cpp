// The text writer's layout, how reals and numbers are spelled and read, and
// the text reader's answers to bad input.

#include "config/config.h"
#include "config/text_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tarnwell::config {
namespace {

using testing::HasSubstr;

// Builds an entry in one call; value, child entries and base default to empty.
Entry Make(EntryKind kind, std::string name, Value value = {}, std::vector<Entry> entries = {}, std::string base = {})
{
    Entry entry;
    entry.kind = kind;
    entry.name = std::move(name);
    entry.value = std::move(value);
    entry.entries = std::move(entries);
    entry.base = std::move(base);
    return entry;
}

TEST(TextWriter, WritesEveryEntryKindInTheConverterLayout)
{
    // The enums are last in the ConfigFile, but the expected text below writes them first, before
    // any entry.
    const ConfigFile config{
        {Make(EntryKind::Extern, "Base"),
         Make(EntryKind::Class, "CfgPatches", {},
              {Make(EntryKind::Class, "tanks", {},
                    {Make(EntryKind::Value, "name", Value{std::string("Say \"hi\"")}),
                     Make(EntryKind::Value, "version", Value{1.0f}),
                     Make(EntryKind::Value, "count", Value{std::int32_t{-3}}),
                     Make(EntryKind::Array, "units", Value{Value::Array{Value{std::string("a")}, Value{0.5f},
                                                                        Value{Value::Array{Value{std::int32_t{1}}}}}}),
                     Make(EntryKind::ArrayAppend, "more", Value{Value::Array{}})},
                    "Base"),
               Make(EntryKind::Class, "empty"), Make(EntryKind::Delete, "old")})},
        {EnumValue{"first", 0}, EnumValue{"second", 7}}};
    // Quotes inside a text are doubled, a real of 1.0 keeps its ".0", array items are separated by
    // commas with no spaces, and an empty class still gets both braces on their own lines.
    EXPECT_EQ(WriteText(config),
              "enum\r\n{\r\n\tfirst = 0,\r\n\tsecond = 7\r\n};\r\n"
              "class Base;\r\n"
              "class CfgPatches\r\n{\r\n"
              "\tclass tanks: Base\r\n\t{\r\n"
              "\t\tname = \"Say \"\"hi\"\"\";\r\n"
              "\t\tversion = 1.0;\r\n"
              "\t\tcount = -3;\r\n"
              "\t\tunits[] = {\"a\",0.5,{1}};\r\n"
              "\t\tmore[] += {};\r\n"
              "\t};\r\n"
              "\tclass empty\r\n\t{\r\n\t};\r\n"
              "\tdelete old;\r\n"
              "};\r\n");
}

TEST(TextWriter, RefusesWhatTextCannotHold)
{
    // Only a part of each error is checked, so the wording around it may change.
    const struct {
        Entry entry;
        const char* message;
    } cases[] = {
        {Make(EntryKind::Value, "bad name", Value{std::int32_t{1}}), "cannot be written as text"},
        {Make(EntryKind::Value, "", Value{std::int32_t{1}}), "cannot be written as text"},
        {Make(EntryKind::Value, "class", Value{std::int32_t{1}}), "cannot be written as text"},
        {Make(EntryKind::Value, "nan", Value{std::numeric_limits<float>::quiet_NaN()}), "not a number"},
        {Make(EntryKind::Value, "v", Value{Value::Array{}}), "holds an array"},
        {Make(EntryKind::Array, "a", Value{std::int32_t{1}}), "holds no array"},
    };
    for (const auto& c : cases) {
        try {
            WriteText(ConfigFile{{c.entry}, {}});
            ADD_FAILURE() << c.message;
        } catch (const ConfigError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
}

// The shortest spelling that reads back to the same float is expected, e.g. 0.1f is written "0.1"
// and not its full decimal expansion.
TEST(TextFormat, RealsAreSpelledShortestAndReadBackToTheSameBits)
{
    const struct {
        float value;
        const char* spelled;
    } cases[] = {
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {-0.0f, "-0.0"},
        {1e20f, "1e+20"},
        {123456.78f, "123456.78"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "1e+39"},
        {-std::numeric_limits<float>::infinity(), "-1e+39"},
    };
    for (const auto& c : cases) {
        const auto spelled = text::SpellReal(c.value);
        ASSERT_TRUE(spelled);
        EXPECT_EQ(*spelled, c.spelled);
        const auto back = text::ParseNumber(*spelled);
        ASSERT_TRUE(back && std::holds_alternative<float>(*back)) << *spelled;
        // Bits are compared instead of values, so -0.0 reading back as 0.0 would fail although the
        // two compare equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(*back)), std::bit_cast<std::uint32_t>(c.value))
            << *spelled;
    }
    // NaN has no spelling, so no value is given.
    EXPECT_FALSE(text::SpellReal(std::numeric_limits<float>::quiet_NaN()));
}

TEST(TextFormat, UnquotedValuesAreWholeNumbersRealsOrNothing)
{
    using Number = std::variant<std::int32_t, float>;
    // A whole number that does not fit in 32 bits becomes a float, and hex is taken as a 32-bit
    // pattern, so 0xFFFFFFFF is -1.
    const struct {
        const char* spelling;
        std::optional<Number> expected;
    } cases[] = {
        {"12", Number{12}},
        {"+3", Number{3}},
        {"-2147483648", Number{INT32_MIN}},
        {"2147483647", Number{INT32_MAX}},
        {"2147483648", Number{2147483648.0f}},
        {"0x10", Number{16}},
        {"0xFFFFFFFF", Number{-1}},
        {"1.5", Number{1.5f}},
        {"-1e3", Number{-1000.0f}},
        {".5", Number{0.5f}},
        {"1e-50", Number{0.0f}},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
        {"1.5.2", std::nullopt},
        {"inf", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::ParseNumber(c.spelling), c.expected) << c.spelling;
}

TEST(TextReader, ReadsWhatConfigsHold)
{
    // Both comment styles are skipped, LF and CR LF line ends are mixed, and the class holds eight
    // entries: x, s, bare, empty, arr, more, E and D.
    const ConfigFile config = ReadText(
        "// a comment\r\n"
        "class A : B { /* inside */ x = 1; s = \"a \"\"q\"\" b\"; bare = some text here; empty = ;\n"
        "  arr[] = {1, 2.5, \"t\", {}, word}; more[] += {3}; class E; delete D; };\n"
        "enum { e0, e1 = 5, e2 };\n",
        "a.cpp");
    ASSERT_EQ(config.entries.size(), 1u);
    const Entry& a = config.entries[0];
    EXPECT_EQ(a.base, "B");
    ASSERT_EQ(a.entries.size(), 8u);
    EXPECT_EQ(a.entries[0].value, Value{std::int32_t{1}});
    EXPECT_EQ(a.entries[1].value, Value{std::string("a \"q\" b")});
    // An unquoted value runs to the semicolon and keeps its inner spaces, and nothing before the
    // semicolon gives an empty text.
    EXPECT_EQ(a.entries[2].value, Value{std::string("some text here")});
    EXPECT_EQ(a.entries[3].value, Value{std::string()});
    EXPECT_EQ(a.entries[4].value, (Value{Value::Array{Value{std::int32_t{1}}, Value{2.5f}, Value{std::string("t")},
                                                      Value{Value::Array{}}, Value{std::string("word")}}}));
    EXPECT_EQ(a.entries[5].kind, EntryKind::ArrayAppend);
    EXPECT_EQ(a.entries[6].kind, EntryKind::Extern);
    EXPECT_EQ(a.entries[7].kind, EntryKind::Delete);
    // An enum name without a value takes the one before it plus one, so e2 follows e1 = 5 as 6;
    // the first starts at 0.
    EXPECT_EQ(config.enums, (std::vector<EnumValue>{{"e0", 0}, {"e1", 5}, {"e2", 6}}));
}

TEST(TextReader, ErrorsNameTheFileAndLine)
{
    using namespace std::string_literals;
    // Messages are compared whole, with the file name and line number.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"class A {\n x = 1;\n", "t.cpp, line 1: class A is not closed"},
        {"x = 1\ny = 2;", "t.cpp, line 2: ';' expected after the value of x, found 'y'"},
        {"x[] = {1,2;", "t.cpp, line 1: ',' or '}' expected in an array, found ';'"},
        {"\n}", "t.cpp, line 2: '}' without a class to close"},
        {"#include \"a\"\n", "t.cpp, line 1: unknown directive #include (the text needs the preprocessor)"},
        {"x = {1};", "t.cpp, line 1: an array needs [] after its name: x[]"},
        {"class A : {};", "t.cpp, line 1: base class name expected, found '{'"},
        {"class A {}", "t.cpp, line 1: ';' expected after the body of class A, found the end of the file"},
        {"x\n\n= 1", "t.cpp, line 3: ';' expected after the value of x, found the end of the file"},
        {"x y;", "t.cpp, line 1: '=' expected after x, found 'y'"},
        {"a[ = {};", "t.cpp, line 1: ']' expected after a[, found '='"},
        {"x[] = {,};", "t.cpp, line 1: value expected, found ','"},
        {"/* open\n\n", "t.cpp, line 1: comment without its end"},
        {"\nx = \"abc\n", "t.cpp, line 2: text without its closing quote"},
        {"enum { a = b };", "t.cpp, line 1: the enum value a is no whole number"},
        {"class A { enum { a }; };", "t.cpp, line 1: enum inside a class"},
        {"#line 40 \"inc.hpp\"\nx = 1;\ny[] = {;", "inc.hpp, line 41: value expected, found ';'"},
        {"= 1;", "t.cpp, line 1: a name or class expected, found '='"},
        {"\n\nx = \"a\0b\";"s, "t.cpp, line 3: a zero byte inside a text"},
        {"x = a\0b;"s, "t.cpp, line 1: a zero byte inside a value"},
    };
    for (const auto& c : cases) {
        try {
            ReadText(c.text, "t.cpp");
            ADD_FAILURE() << "read: " << c.text;
        } catch (const ConfigError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.text;
        }
    }
}

TEST(TextReader, NestingPastTheLimitIsRefused)
{
    std::string classes;
    // The loop runs kMaxNesting + 1 times, one level past the limit; only that a ConfigError comes
    // out is checked, not its message.
    for (int i = 0; i <= kMaxNesting; ++i)
        classes += "class A {";
    EXPECT_THROW(ReadText(classes, "deep.cpp"), ConfigError);
    std::string arrays = "a[] = ";
    arrays += std::string(kMaxNesting + 1, '{');
    EXPECT_THROW(ReadText(arrays, "deep.cpp"), ConfigError);
}

}  // namespace
}  // namespace tarnwell::config
