/*
 * Tests for text and path helpers: hexadecimal parsing, splitting a path into its last segment and
 * parent folder, trimming trailing separators, relative paths, spotting names Windows cannot store
 * safely, and escaping control characters for display. Each test walks a table of inputs and
 * expected results through EXPECT_EQ and streams the input, so a failure names its case. The tests
 * share no state and need no order.
 */
#include "engine/errors.h"
#include "engine/path_helpers.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

// Up to eight significant digits fill 32 bits as two's complement: "80000000" gives INT32_MIN and
// "FFFFFFFF" gives -1. Leading zeros past eight digits are accepted, as "0000000000000000ab"
// giving 171 shows, and either letter case works.
TEST(HexToInt, ConvertsDigitTextAsTwosComplement)
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0000001A", 26}, {"1a", 26}, {"FF", 255}, {"7FFFFFFF", 2147483647}, {"80000000", INT32_MIN},
        {"FFFFFFFF", -1}, {"000000001", 1}, {"0000000000000000ab", 171},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
}

TEST(HexToInt, RejectsWhatIsNotHexadecimal)
{
    // "123456789" fails because it has nine significant digits, unlike the zero-padded cases
    // above. Whitespace, signs, a "0x" prefix and empty text are all refused.
    for (const char* text : {"", " 1", "-1", "+1", "G", "123456789", "0x10"}) {
        try {
            HexToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConvertError& e) {
            // The message puts a '$' before the rejected text.
            EXPECT_EQ(e.what(), "'$" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// One row: the input path, its expected last segment and its expected parent folder.
struct SegmentCase {
    const char* path;
    const char* last;
    const char* parent;
};

// The same table in Windows form and in POSIX form.
const SegmentCase kWindowsSegments[] = {
    {"C:\\Games\\Addons\\Tanks", "Tanks", "C:\\Games\\Addons\\"},
    {"C:\\Games\\Addons\\Tanks\\", "Tanks\\", "C:\\Games\\Addons\\"},
    {"C:\\Tanks", "Tanks", "C:\\"},
    {"C:\\", "C:\\", ""},
    {"Tanks", "Tanks", ""},
    {"\\Tanks", "Tanks", "\\"},
    {"\\", "\\", ""},
};
// With '/' as separator a backslash is an ordinary character, so "a/b\\c" splits only at the
// slash. In both tables a trailing separator stays on the last segment, and a bare root is its own
// last segment with an empty parent.
const SegmentCase kPosixSegments[] = {
    {"/home/me/Addons/Tanks", "Tanks", "/home/me/Addons/"},
    {"/home/me/Addons/Tanks/", "Tanks/", "/home/me/Addons/"},
    {"/Tanks", "Tanks", "/"},
    {"Tanks", "Tanks", ""},
    {"/", "/", ""},
    {"a/b\\c", "b\\c", "a/"},
};

TEST(PathSegments, LastSegmentAndParentFolder)
{
    for (const auto& c : kWindowsSegments) {
        EXPECT_EQ(LastPathSegment(c.path, '\\'), c.last) << c.path;
        EXPECT_EQ(ParentFolderOf(c.path, '\\'), c.parent) << c.path;
    }
    for (const auto& c : kPosixSegments) {
        EXPECT_EQ(LastPathSegment(c.path, '/'), c.last) << c.path;
        EXPECT_EQ(ParentFolderOf(c.path, '/'), c.parent) << c.path;
    }
    // Called without a separator argument, an empty path gives empty results.
    EXPECT_EQ(LastPathSegment(""), "");
    EXPECT_EQ(ParentFolderOf(""), "");
}

TEST(PathSegments, LongPathsAreNotCut)
{
    // The parent is "/", 300 'a's and "/", so 302 characters. Both results keep their full length.
    std::string path = "/" + std::string(300, 'a') + "/" + std::string(300, 'b');
    EXPECT_EQ(LastPathSegment(path, '/'), std::string(300, 'b'));
    EXPECT_EQ(ParentFolderOf(path, '/').size(), 302u);
}

TEST(WithoutTrailingSeparators, CutsTheEndButTheRootKeepsItsSeparator)
{
    const struct {
        const char* path;
        const char* cut;
    } cases[] = {
#ifdef _WIN32
        {"C:\\Mods\\", "C:\\Mods"}, {"C:\\Mods\\\\", "C:\\Mods"}, {"C:\\", "C:\\"}, {"C:\\\\", "C:\\"},
        {"d:\\\\\\", "d:\\"},    {"\\\\", "\\"},                {"C:", "C:"},        {"C:a\\", "C:a"},
#else
        {"/home/mods/", "/home/mods"}, {"/home/mods//", "/home/mods"}, {"//", "/"}, {"/", "/"},
        {"C:/", "C:"},
#endif
        {"mods", "mods"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutTrailingSeparators(c.path), c.cut) << c.path;
}

// The cut goes by length, not by comparing text. "C:\\Mods" is 7 characters, so for
// "D:\\Other\\file.txt" it drops "D:\\Othe" and one more character, leaving "\\file.txt".
TEST(RelativePath, CutsTheRootAndOneSeparator)
{
    const struct {
        const char* root;
        const char* full;
        const char* relative;
    } cases[] = {
        {"C:\\Mods", "C:\\Mods\\config.cpp", "config.cpp"},
        {"C:\\Mods", "C:\\Mods\\data\\tank.p3d", "data\\tank.p3d"},
        {"C:\\Mods", "C:\\Mods\\x", "x"},
        {"C:\\Mods", "C:\\Mods\\", ""},
        {"C:\\Mods", "C:\\Mods", ""},
        {"C:\\Mods", "D:\\Other\\file.txt", "\\file.txt"},
        {"/home/mods", "/home/mods/data/tank.p3d", "data/tank.p3d"},
        {"/home/mods", "/home/mods/", ""},
        {"/home/mods", "/home/mods", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RelativePath(c.root, c.full), c.relative) << c.full;
}

TEST(IsUnsafeWindowsSegment, DrivesStreamsDevicesForbiddenCharactersAndTrailingDotsOrSpaces)
{
    // Device names match in any case, with an extension or with spaces before one, as in "AUX
    // .txt". "COM0", "COM10", "LPT" and "CONSOLE" are not devices. A colon anywhere, a trailing
    // dot or space, a forbidden character or a control byte makes a segment unsafe. The empty
    // segment passes.
    const struct {
        const char* segment;
        bool unsafe;
    } cases[] = {
        {"C:", true},          {"c:evil.txt", true},    {"data.bin:stream", true}, {"CON", true},
        {"con.txt", true},     {"Nul", true},           {"nul.tar.gz", true},      {"AUX .txt", true},
        {"PRN", true},         {"COM1", true},          {"lpt9.log", true},        {"CONIN$", true},
        {"name.", true},       {"name ", true},         {"...", true},             {"config.cpp", false},
        {"CONSOLE", false},    {"COM0", false},         {"COM10", false},          {"LPT", false},
        {"nul_file", false},   {".hidden", false},      {"a b", false},            {"", false},
        // Characters Windows forbids in a name, control characters among them.
        {"a<b", true},         {"a>b", true},           {"say\"hi\"", true},       {"a|b", true},
        {"why?", true},        {"*.txt", true},         {"tab\there", true},       {"esc\x1b[2J", true},
        {"del\x7f", true},     {"bell\a.txt", true},    {"a%b#c", false},          {"\xe9t\xe9.paa", false},
        // The superscript digits of Windows-1252: device names as COM1 is.
        {"COM\xb9", true},     {"lpt\xb2.txt", true},   {"Com\xb3 .log", true},     {"COM\xbc", false},
        {"COM\xb9\xb9", false}, {"LPT\xb0", false},
#ifndef _WIN32
        // In UTF-8 too, where the system's code page is not what Windows reads.
        {"COM\xc2\xb9", true}, {"lpt\xc2\xb3.txt", true}, {"COM\xc2\xbc", false},
#endif
    };
    // Windows-1252 superscripts 1 to 3 (bytes B9, B2, B3) count as the digit after COM or LPT. The
    // ¼ byte, the degree byte and two superscripts do not. Off Windows, their UTF-8 forms count as
    // well.
    for (const auto& c : cases)
        EXPECT_EQ(IsUnsafeWindowsSegment(c.segment), c.unsafe) << '"' << c.segment << '"';
}

// Names split at backslashes. "." and ".." segments and an empty trailing segment pass, but "..."
// and "b." fail for their trailing dots.
TEST(HasUnsafeWindowsSegment, AnySegmentOfTheNameCounts)
{
    const struct {
        const char* name;
        bool unsafe;
    } cases[] = {
        {"data\\tank.p3d", false}, {"con\\x.txt", true},  {"a\\b\\what?", true},
        {"a\\b.\\c", true},       {"..\\x", false},      {"dir\\", false},
        {"a\\.\\b", false},        {"a\\...\\b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasUnsafeWindowsSegment(c.name), c.unsafe) << '"' << c.name << '"';
}

// Named escapes cover \n, \t and \r, and other controls become \x plus two lowercase hex digits,
// NUL and DEL among them. U+009B is escaped as both of its UTF-8 bytes. A lone 9B byte in
// Windows-1252 text, or a cut-off lead byte at the end, is left as it is.
TEST(EscapedName, ControlCharactersAreShownEscapedAndEverythingElseAsItIs)
{
    const struct {
        // std::string rather than const char* so that the embedded NUL of the length-5 case
        // survives.
        std::string name;
        std::string shown;
    } cases[] = {
        {"data\\tank.p3d", "data\\tank.p3d"},
        {"a\nTrailer: SHA1, matches", "a\\nTrailer: SHA1, matches"},
        {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {"tab\tcr\r", "tab\\tcr\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b" "31m", "csi\\xc2\\x9b31m"},   // U+009B in UTF-8
        {"\xc3\xa9t\xc3\xa9 \xc2\xb9", "\xc3\xa9t\xc3\xa9 \xc2\xb9"},  // printable UTF-8 as it is
        {"\xe9t\xe9\x9b", "\xe9t\xe9\x9b"},  // Windows-1252's bytes as they are
        {"ends in \xc2", "ends in \xc2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace tarnwell
