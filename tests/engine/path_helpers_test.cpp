#include "engine/errors.h"
#include "engine/path_helpers.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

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
    for (const char* text : {"", " 1", "-1", "+1", "G", "123456789", "0x10"}) {
        try {
            HexToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.what(), "'$" + std::string(text) + "' is not a valid integer value");
        }
    }
}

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
    EXPECT_EQ(LastPathSegment(""), "");
    EXPECT_EQ(ParentFolderOf(""), "");
}

TEST(PathSegments, LongPathsAreNotCut)
{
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

TEST(IsUnsafeWindowsSegment, DrivesStreamsDevicesAndTrailingDotsOrSpaces)
{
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUnsafeWindowsSegment(c.segment), c.unsafe) << '"' << c.segment << '"';
}

}  // namespace
}  // namespace tarnwell
