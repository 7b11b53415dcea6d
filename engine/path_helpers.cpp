#include "engine/path_helpers.h"

#include "engine/errors.h"

namespace tarnwell {

std::int32_t HexToInt(std::string_view text)
{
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
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return fail();
        value = (value << 4) | digit;
    }
    return static_cast<std::int32_t>(value);
}

std::string LastPathSegment(std::string_view path, char separator)
{
    if (path.empty())
        return {};
    std::size_t start = path.size() - 1;  // the last character is always taken
    while (start > 0 && path[start - 1] != separator)
        --start;
    return std::string(path.substr(start));
}

std::string ParentFolderOf(std::string_view path, char separator)
{
    if (path.size() < 2)
        return {};
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        if (path[i] == separator)
            return std::string(path.substr(0, i + 1));
    }
    return {};
}

std::string RelativePath(std::string_view root, std::string_view fullPath)
{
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
    while (path.size() > root && path.back() == kPathSeparator)
        path.pop_back();
    return path;
}

bool IsUnsafeWindowsSegment(std::string_view segment)
{
    if (segment.empty())
        return false;
    if (segment.find(':') != std::string_view::npos || segment.back() == '.' || segment.back() == ' ')
        return true;
    // The device names count before any extension, and spaces before it too.
    std::string_view stem = segment.substr(0, segment.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper;
    for (char c : stem)
        upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : kDevices)
        if (upper == device)
            return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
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
    return name.size() == 16 && name.substr(0, 10) == ".tarnwell-";
}

std::string CutToBytes(std::string text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t end = max;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

}  // namespace tarnwell
