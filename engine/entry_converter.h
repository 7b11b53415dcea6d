#pragma once
// Entries that change form on their way out of an archive: a binarized
// config unpacked as text, say. The engine knows nothing of the forms; the
// caller lends the unpacker a converter, which looks at each entry's first
// bytes and converts the entries it knows.

#include "engine/pbo_format.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwell {

class EntryConverter {
public:
    // How many of an entry's first bytes Converts is shown.
    static constexpr std::size_t kHeadSize = 4;

    virtual ~EntryConverter() = default;
    // Whether the entry whose bytes begin with head is one to convert; head
    // holds fewer than kHeadSize bytes only for a shorter entry.
    virtual bool Converts(std::span<const std::byte> head) const = 0;
    // The path below the output folder that a converted entry takes, given
    // the one its name gives (the platform's separators).
    virtual std::string ConvertedPath(const std::string& path) const = 0;
    // The entry's bytes in the other form. What cannot be converted is
    // thrown (a std::exception whose message says why); the entry is then
    // written as stored.
    virtual std::string Convert(std::span<const std::byte> bytes, const std::string& entryName) const = 0;
};

class File;

// The first limit bytes of the entry whose stored bytes begin at offset in
// archive, unpacked when it is compressed: fewer only when the entry is
// shorter. An archive that ends inside the entry raises "Read beyond end
// of file"; compressed data that do not unpack raise a PboError naming the
// entry (where: " for entry NAME in ARCHIVE"), except past limit.
std::vector<std::byte> ReadEntryAt(File& archive, std::uint64_t offset, const TPboEntry& entry, std::size_t limit,
                                   const std::string& where);

}  // namespace tarnwell
