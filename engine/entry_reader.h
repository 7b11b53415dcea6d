#pragma once
// Single entries of an archive, found by name and read without unpacking
// the rest.

#include "engine/file_io.h"
#include "engine/pbo_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwell {

// The archive's header, the Resistance product header recognised as the
// unpacker recognises it.
PboHeader ReadArchiveHeader(const std::string& archivePath);

// The index of the entry stored under name, '/' and '\' alike: one spelled
// exactly so when there is one, else one that differs only in ASCII letter
// case (other bytes compare as they are); of several, the last, whose bytes
// an unpack leaves. On Windows, where names equal but for letter case are
// one file, the last of them all, spelled exactly so or not. Nothing when
// there is none. Looks at every entry: for many names, EntryArchive::Find.
std::optional<std::size_t> FindEntry(const PboHeader& header, std::string_view name);

// Hands the entry's bytes to sink in consecutive pieces, unpacked when the
// entry is compressed. An entry of an unknown packing method, a data size
// that cannot be right or compressed data that do not unpack are refused
// with a PboError naming the entry; an archive that ends inside the entry
// raises "Read beyond end of file". Opens the archive for this one entry:
// for several, EntryArchive::Read.
void ReadEntryData(const std::string& archivePath, const PboHeader& header, std::size_t index,
                   const std::function<void(std::span<const std::byte>)>& sink);

// An archive open for reading entries by name: opened once, so that every
// entry comes from the file whose header was read, whatever happens to its
// name meanwhile; the header read once, the entries' offsets and an index
// of their names made once.
class EntryArchive {
public:
    explicit EntryArchive(std::string archivePath);
    // The index holds views of the header's names.
    EntryArchive(EntryArchive&&) = delete;
    EntryArchive& operator=(EntryArchive&&) = delete;

    const std::string& Path() const noexcept { return path_; }
    const PboHeader& Header() const noexcept { return header_; }
    const File& OpenFile() const noexcept { return file_; }

    // As FindEntry, through the index (made on the first call).
    std::optional<std::size_t> Find(std::string_view name);

    // As ReadEntryData, from the open file.
    void Read(std::size_t index, const std::function<void(std::span<const std::byte>)>& sink);

private:
    struct FoldedHash {
        std::size_t operator()(std::string_view name) const noexcept;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };
    struct ExactHash {
        std::size_t operator()(std::string_view name) const noexcept;
    };
    struct ExactEqual {
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };

    std::string path_;
    File file_;
    PboHeader header_;
    std::vector<std::uint64_t> offsets_;  // where each entry's bytes begin; past a negative size, none
    bool indexed_ = false;
    // The last entry of each name, letter case aside and exactly (views of
    // the header's names, '/' and '\' alike).
    std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual> folded_;
    std::unordered_map<std::string_view, std::size_t, ExactHash, ExactEqual> exact_;
};

}  // namespace tarnwell
