#pragma once
// Small path and number routines that the packer, the unpacker and the
// commands share. The path routines look only at one separator character,
// the platform's by default; a drive colon, a dot or the other slash are
// ordinary characters to them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Separator between folder names inside an archive entry name.
inline constexpr char kEntrySeparator = '\\';

// Hexadecimal digit text to a 32-bit two's complement number ("FFFFFFFF" is
// -1). Throws ConvertError for empty text, a non-digit or more than 8
// significant digits.
std::int32_t HexToInt(std::string_view text);

// The text after the last separator that stands before the last character
// ("C:\Games\Tanks\" gives "Tanks\"), or the whole path when there is none.
std::string LastPathSegment(std::string_view path, char separator = kPathSeparator);

// The path up to and including the separator before its last segment, or
// empty text when there is none.
std::string ParentFolderOf(std::string_view path, char separator = kPathSeparator);

// The full path less the root and the separator after it; empty when the
// path is no longer than the root and one separator. The cut characters are
// not compared with the root.
std::string RelativePath(std::string_view root, std::string_view fullPath);

// The path without separators at its end; the root keeps its one ("/", or
// "\" and a drive's "C:\" on Windows).
std::string WithoutTrailingSeparators(std::string path);

// A segment of an entry name that Windows would not take as a plain name in
// the output folder: one holding a colon (a drive, or a stream of a file), a
// character that Windows forbids in names (< > " | ? * and the control
// characters), a reserved device name with or without an extension ("CON",
// "nul.txt", "COM1", "LPT\xb9"...), or one ending in a dot or a space. Names
// are bytes of a code page: on Windows the superscript digits of "COM\xb9"
// are read in the system's code page, as the system reads the name; elsewhere
// both Windows-1252's bytes and UTF-8's count.
bool IsUnsafeWindowsSegment(std::string_view segment);
// An entry name (separated by "\") with a segment other than "." and ".."
// that IsUnsafeWindowsSegment refuses.
bool HasUnsafeWindowsSegment(std::string_view name);

// The name as a line of text shows it: control characters escaped ("\n",
// "\t", "\r", "\x1b", and the C1 controls of UTF-8 as "\xc2\x9b"), every
// other byte as it is. For names on a terminal, in lists and messages: a
// name can neither move the cursor nor begin a line of its own.
std::string EscapedName(std::string_view name);

// The random hidden name that runs give their temporary files and folders
// (".tarnwell-" and six characters), which a killed run may leave behind.
bool IsRunLeftoverName(std::string_view name);

// The text's first max bytes at most, never cut inside a UTF-8 character.
std::string CutToBytes(std::string text, std::size_t max);

// The text with ASCII capitals made small, other bytes as they are: names
// compared as the game and Windows compare them.
std::string AsciiLowered(std::string text);

// The path with the separator and a name appended.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace tarnwell
