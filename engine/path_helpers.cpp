/*
 * Byte-level routines on paths and entry names, none touching a file or keeping state. They turn
 * hex text into a number, cut a path at its separator, test a name segment against Windows' naming
 * rules, escape a name for display and cut text at a UTF-8 character boundary. The Windows checks
 * share the private IsControlCharacter and SuperscriptDigit helpers. On Windows, SuperscriptDigit
 * asks the system code page through MultiByteToWideChar, so a name counts as a device exactly as
 * the system would read it.
 */
#include "engine/path_helpers.h"

#include "engine/errors.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarnwell {

std::int32_t HexToInt(std::string_view text)
{
    // Returns int32 in type only, so each check can be written as return fail(); it throws every
    // time.
    auto fail = [&]() -> std::int32_t {
        throw ConvertError("'$" + std::string(text) + "' is not a valid integer value");
    };
    if (text.empty())
        return fail();
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return fail();
        // Leading zeros do not count toward the eight digits: "000000001" passes with one
        // significant digit, while "100000000" reaches nine and fails, so the shift below never
        // drops a set bit.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return fail();
        value = (value << 4) | digit;
    }
    // Eight digits fill all 32 bits, so the cast turns values from 0x80000000 up into negatives:
    // "FFFFFFFF" becomes -1.
    return static_cast<std::int32_t>(value);
}

std::string LastPathSegment(std::string_view path, char separator)
{
    if (path.empty())
        return {};
    std::size_t start = path.size() - 1;  // the last character is always taken
    // For "C:\Games\Tanks\" start begins on the final "\", and only a separator before the last
    // character stops the walk, so the result is "Tanks\".
    while (start > 0 && path[start - 1] != separator)
        --start;
    return std::string(path.substr(start));
}

std::string ParentFolderOf(std::string_view path, char separator)
{
    if (path.size() < 2)
        return {};
    // Starting one before the last character passes over a trailing separator: "a\b\" gives "a\",
    // and a path with no other separator gives empty text.
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        if (path[i] == separator)
            return std::string(path.substr(0, i + 1));
    }
    return {};
}

std::string RelativePath(std::string_view root, std::string_view fullPath)
{
    // The path must be longer than the root by a separator and at least one more byte: root "C:\x"
    // with "C:\x\y" gives "y", and a path equal to the root gives empty text.
    if (fullPath.size() >= root.size() + 2)
        return std::string(fullPath.substr(root.size() + 1));
    return {};
}

std::string WithoutTrailingSeparators(std::string path)
{
    // The root keeps its separator: "/", or on Windows "\" and "C:\" ("C:"
    // alone is the current folder of drive C).
#ifdef _WIN32
    const std::size_t root = path.size() >= 2 && path[1] == ':' ? 3 : 1;
#else
    const std::size_t root = 1;
#endif
    // Only the platform's separator is stripped; on POSIX "/a//" becomes "/a" and "/" stays as it
    // is.
    while (path.size() > root && path.back() == kPathSeparator)
        path.pop_back();
    return path;
}

namespace {

// The digit (1 to 3) that bytes spell as one superscript digit character in
// the code page names are read in, or 0.
int SuperscriptDigit(std::string_view bytes)
{
#ifdef _WIN32
    // The ANSI file functions read names in the system's code page.
    if (bytes.empty() || bytes.size() > 4)
        return 0;
    // Four wide characters are room enough for at most four bytes; with MB_ERR_INVALID_CHARS an
    // invalid sequence yields 0, and any length but one leaves c at 0, so no digit.
    wchar_t wide[4];
    const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), wide, 4);
    const wchar_t c = length == 1 ? wide[0] : 0;
#else
    // Windows-1252's byte, or UTF-8's two.
    unsigned c = 0;
    // Only a lone byte or a two-byte sequence led by 0xC2 is read; the second byte of the pair
    // then has the same value as the single byte would.
    if (bytes.size() == 1)
        c = static_cast<unsigned char>(bytes[0]);
    else if (bytes.size() == 2 && static_cast<unsigned char>(bytes[0]) == 0xC2)
        c = static_cast<unsigned char>(bytes[1]);
#endif
    // The three values are the superscript one, two and three; c is unsigned or wchar_t, so one
    // switch serves both platforms.
    switch (c) {
    case 0xB9:
        return 1;
    case 0xB2:
        return 2;
    case 0xB3:
        return 3;
    default:
        return 0;
    }
}

bool IsControlCharacter(unsigned char c)
{
    // The C0 controls and DEL; EscapedName handles the UTF-8 C1 range on its own.
    return c < 0x20 || c == 0x7F;
}

}  // namespace

bool IsUnsafeWindowsSegment(std::string_view segment)
{
    if (segment.empty())
        return false;
    // Checked before the device names, so "CON." and "nul " are already refused here.
    if (segment.back() == '.' || segment.back() == ' ')
        return true;
    for (char c : segment)
        if (IsControlCharacter(static_cast<unsigned char>(c)) || std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return true;
    // The device names count before any extension, and spaces before it too.
    std::string_view stem = segment.substr(0, segment.find('.'));
    // With the extension cut off, "com1 .txt" leaves "com1", which the COM check below then
    // refuses.
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper;
    for (char c : stem)
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDevices)
        if (upper == device)
            return true;
    // A COM or LPT name needs a character after its three letters; that rest must be a single
    // digit 1 to 9 or one superscript digit, so "COM0" and "COM10" pass.
    if (upper.size() < 4 || !(upper.starts_with("COM") || upper.starts_with("LPT")))
        return false;
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || SuperscriptDigit(number) != 0;
}

bool HasUnsafeWindowsSegment(std::string_view name)
{
    for (std::size_t start = 0;;) {
        const std::size_t end = name.find(kEntrySeparator, start);
        // With npos as the length the last segment runs to the end; an empty segment after a
        // trailing separator is checked too, and IsUnsafeWindowsSegment lets it pass.
        const std::string_view segment = name.substr(start, end == std::string_view::npos ? end : end - start);
        // "." and ".." are steps, not names: where they lead is another rule.
        if (segment != "." && segment != ".." && IsUnsafeWindowsSegment(segment))
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

std::string EscapedName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(name.size());
    // Each escaped byte becomes four characters: \x and two lowercase hex digits.
    auto hex = [&](unsigned char c) {
        text += "\\x";
        text.push_back(kHex[c >> 4]);
        text.push_back(kHex[c & 15]);
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\r')
            text += "\\r";
        else if (IsControlCharacter(c))
            hex(c);
        else if (c == 0xC2 && i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xE0) == 0x80) {
            hex(c);  // U+0080 to U+009F: a terminal may take U+009B for an escape
            hex(static_cast<unsigned char>(name[++i]));
        } else
            text.push_back(name[i]);
    }
    return text;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    result.append(folder);
    result.push_back(kPathSeparator);
    result.append(name);
    return result;
}

std::string AsciiLowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

bool IsRunLeftoverName(std::string_view name)
{
    // Exactly sixteen bytes: the ten of the prefix and any six after it, letter case counting.
    return name.size() == 16 && name.substr(0, 10) == ".tarnwell-";
}

std::string CutToBytes(std::string text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    // For "aé" (61 C3 A9) with max 2, text[2] is the continuation byte A9, so end steps back to 1
    // and only "a" remains.
    std::size_t end = max;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

}  // namespace tarnwell
