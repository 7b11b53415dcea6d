#pragma once
// Single entries of an archive, found by name and read without unpacking
// the rest.

#include "engine/pbo_format.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwell {

// The archive's header, the Resistance product header recognised as the
// unpacker recognises it.
PboHeader ReadArchiveHeader(const std::string& archivePath);

// The index of the entry stored under name, '/' and '\' alike: one spelled
// exactly so when there is one, else one that differs only in ASCII letter
// case (other bytes compare as they are); of several, the last, whose bytes
// an unpack leaves. Nothing when there is none.
std::optional<std::size_t> FindEntry(const PboHeader& header, std::string_view name);

// Hands the entry's bytes to sink in consecutive pieces, unpacked when the
// entry is compressed. An entry of an unknown packing method, a data size
// that cannot be right or compressed data that do not unpack are refused
// with a PboError naming the entry; an archive that ends inside the entry
// raises "Read beyond end of file".
void ReadEntryData(const std::string& archivePath, const PboHeader& header, std::size_t index,
                   const std::function<void(std::span<const std::byte>)>& sink);

}  // namespace tarnwell
