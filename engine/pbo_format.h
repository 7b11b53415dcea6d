#pragma once
// The PBO layout: entry records, each a zero-terminated name and five
// little-endian 32-bit fields (packing method, original size, reserved,
// timestamp, data size), ended by a record with an empty name; the entries'
// bytes follow back to back in entry order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell {

class BufferedReader;

// Names longer than this are cut when read; the packer refuses to write them.
inline constexpr std::size_t kMaxEntryNameLength = 255;

struct TPboEntry {
    std::string Name;  // path relative to the archive's root, '\' separators
    std::int32_t DataSize = 0;
    std::uint32_t PackingMethod = 0;
    std::uint32_t OriginalSize = 0;
    std::uint32_t Reserved = 0;
    std::uint32_t Timestamp = 0;
};

struct PboHeader {
    std::vector<TPboEntry> entries;  // the terminating record is not kept
    bool resistance = false;         // began with the product header
};

// The folder an archive unpacks into: its path less ".pbo". Throws PboError
// when the path does not end in ".pbo" (any letter case) after a name.
std::string OutputFolderOf(const std::string& archivePath);

// The 46 bytes that begin an archive of the game's Resistance edition.
extern const std::array<std::byte, 46> kResistanceProductHeader;

// True when the file begins with exactly the product header. A file that
// cannot be read, or is shorter, gives false.
bool IsResistancePbo(const std::string& path);

// Reads the entry records up to and including the terminating record. With
// skipProductHeader the first 46 bytes are dropped first. An archive that
// ends inside its header raises "Read beyond end of file".
PboHeader ReadPboHeader(BufferedReader& reader, bool skipProductHeader);

// One entry record as the packer writes it: the name, a zero byte, 16 zero
// bytes and the data size.
void AppendEntryRecord(std::vector<std::byte>& out, const std::string& name, std::int32_t dataSize);

// The whole header for these entries, terminating record included.
std::vector<std::byte> BuildHeader(const std::vector<TPboEntry>& entries);

}  // namespace tarnwell
