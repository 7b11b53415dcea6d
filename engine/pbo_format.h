#pragma once
// The PBO layout: entry records, each a zero-terminated name and five
// little-endian 32-bit fields (packing method, original size, reserved,
// timestamp, data size), ended by a record with an empty name; the entries'
// bytes follow back to back in entry order.
//
// A first record with an empty name and the packing method "Vers" starts a
// header extension instead: zero-terminated key and value texts follow it,
// ended by an empty text, and then the entry records. The Resistance
// edition's product header is one such extension. After the data area the
// later games add a trailer: a zero byte and the SHA-1 of everything before
// that byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

class BufferedReader;
class File;
class Sha1;

// The longest name the packer writes. Longer stored names are read whole;
// only the file name that an unpack or an extract makes of one is cut to
// this many bytes (PathInsideOutputFolder).
inline constexpr std::size_t kMaxEntryNameLength = 255;

// The longest header extension that is read, every text in it included.
// Real ones hold a few short properties.
inline constexpr std::size_t kMaxHeaderExtensionSize = 64 * 1024;

struct TPboEntry {
    std::string Name;  // path relative to the archive's root, '\' separators
    std::int32_t DataSize = 0;
    std::uint32_t PackingMethod = 0;
    std::uint32_t OriginalSize = 0;
    std::uint32_t Reserved = 0;
    std::uint32_t Timestamp = 0;
};

// Packing methods, as the four bytes read little-endian.
inline constexpr std::uint32_t kPackingMethodNone = 0;
inline constexpr std::uint32_t kPackingMethodVers = 0x56657273;  // "Vers": header extension
inline constexpr std::uint32_t kPackingMethodCprs = 0x43707273;  // "Cprs": LZSS

// True when the entry's bytes are LZSS-compressed: method "Cprs" and an
// original size that differs from the data size.
bool IsCompressed(const TPboEntry& entry);
// True when the unpacker knows how to read the entry's bytes: stored as they
// are (method 0, or "Cprs" with equal sizes) or compressed.
bool IsKnownPackingMethod(const TPboEntry& entry);
// The number of bytes the entry unpacks to (0 for a negative data size).
std::uint64_t UnpackedSize(const TPboEntry& entry);
// The method as its four letters ("Cprs") when they are printable, "none"
// for 0, otherwise eight hexadecimal digits ("0x01020304").
std::string PackingMethodText(std::uint32_t method);

struct PboProperty {
    std::string key;
    std::string value;
};

// The entries and properties are kept in deques: they grow without copying,
// so that reading a header takes memory in proportion to it (about 2.5 times
// its bytes for the shortest records), never a multiple of that.
struct PboHeader {
    std::deque<TPboEntry> entries;  // the terminating record is not kept
    bool resistance = false;         // began with the product header
    // The header extension as it stands in the archive, from its first record
    // to the empty text that ends it; empty when there is none.
    std::vector<std::byte> extension;
    std::deque<PboProperty> properties;  // the extension's keys and values, in order
    std::uint64_t dataOffset = 0;         // reader offset where the data area begins
    std::uint64_t dataSize = 0;           // sum of the entries' data sizes, each as unsigned
};

// What follows the data area.
struct PboTrailer {
    enum class Kind {
        None,   // nothing
        Sha1,   // a zero byte and 20 bytes of SHA-1
        Other,  // any other bytes (an older 5-byte trailer, for instance)
    };
    Kind kind = Kind::None;
    std::uint64_t size = 0;     // bytes after the data area
    std::uint64_t missing = 0;  // bytes the data area lacks when the archive is cut short
    bool sha1Matches = false;   // Sha1 only: the digest is that of every byte before the trailer
};

// The kind of a trailer of this size that begins with this byte.
PboTrailer::Kind TrailerKindOf(std::uint64_t size, std::byte first);

// Reads a whole archive from its start and examines what follows its data
// area, which ends dataEnd bytes from the start.
PboTrailer ReadPboTrailer(BufferedReader& archive, std::uint64_t dataEnd);
// The same for a reader that has already consumed the archive's first bytes
// (its header, say) while hashing them into digest (BufferedReader::HashInto):
// reads on from there, so that no byte is read twice.
PboTrailer ReadPboTrailer(BufferedReader& archive, std::uint64_t dataEnd, Sha1& digest);

// The folder an archive unpacks into: its path less ".pbo". Throws PboError
// when the path does not end in ".pbo" (any letter case) after a name, or
// when that name is "." or ".." (the archive's own folder or its parent).
std::string OutputFolderOf(const std::string& archivePath);

// The one rule for which file an entry is, shared by unpack, extract, cat
// and check: the entry's path below an output folder, in the platform's
// form, made of its name cut to kMaxEntryNameLength bytes. Nothing for a
// name that is not a plain path: one with an empty, "." or ".." segment (a
// leading or trailing separator, "a\\b", "z\..\b": an alias of another name
// or a way out of the folder), and on Windows one with a segment the system
// would not take as a plain file name. Such entries are passed over by
// unpack, refused by extract and reported by check.
std::optional<std::string> PathInsideOutputFolder(std::string_view name);

// On Windows names equal apart from ASCII letter case are one file, for
// every command; elsewhere they are two.
#ifdef _WIN32
inline constexpr bool kLetterCaseIsOneFile = true;
#else
inline constexpr bool kLetterCaseIsOneFile = false;
#endif

// The part of an entry's name that its file's path is made of: its first
// kMaxEntryNameLength bytes.
std::string_view PathPart(std::string_view name);

// Compares two such parts as the paths they make (below zero, zero, above
// zero): byte by byte, ASCII letter case aside when foldCase, the separator
// before every other byte, so that in this order the paths below a folder
// follow the folder's own name directly. Two plain names are one file when
// they compare equal with foldCase = kLetterCaseIsOneFile.
int ComparePathParts(std::string_view a, std::string_view b, bool foldCase);

// The folder that an archive's prefix property names below an output
// folder, in the platform's form; nothing for a prefix that would leave the
// output folder or that Windows would not take: one with a ".." segment,
// a rooted one, one that begins with a drive, and on Windows one with a
// segment that is not a plain name. "\" and "/" both separate; empty and "."
// segments are dropped, so a prefix of nothing else gives empty text.
std::optional<std::string> PrefixFolderInside(const std::string& prefix);

// The 46 bytes that begin an archive of the game's Resistance edition.
extern const std::array<std::byte, 46> kResistanceProductHeader;

// True when the file begins with exactly the product header. A file that
// cannot be read, or is shorter, gives false.
bool IsResistancePbo(const std::string& path);
// The same for an open file, read from its start without moving its position.
bool IsResistancePbo(File& file);

// Reads the header extension, if any, and the entry records up to and
// including the terminating record: the first record with an empty name that
// does not start the extension, whatever its other fields. With
// skipProductHeader (the caller has found the product header with
// IsResistancePbo) the first 46 bytes are taken as the extension without
// looking at them. A file that ends inside its header (no archive, or one
// cut short there) raises a PboError "Not a PBO archive, or damaged: PATH";
// an extension longer than kMaxHeaderExtensionSize is refused with a
// PboError naming the archive.
PboHeader ReadPboHeader(BufferedReader& reader, bool skipProductHeader);
inline constexpr char kNotPboArchive[] = "Not a PBO archive, or damaged: ";

// The keys and values of a header extension as BuildHeaderExtension makes it
// or ReadPboHeader keeps it, in order; what does not parse ends the list.
std::vector<PboProperty> ExtensionProperties(std::span<const std::byte> extension);

// One entry record as the packer writes it: the name, a zero byte, 16 zero
// bytes and the data size.
void AppendEntryRecord(std::vector<std::byte>& out, const std::string& name, std::int32_t dataSize);

// The whole header for these entries, terminating record included.
std::vector<std::byte> BuildHeader(const std::vector<TPboEntry>& entries);

}  // namespace tarnwell
