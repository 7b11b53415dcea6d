#include "engine/pbo_check.h"

#include "engine/file_io.h"
#include "engine/lzss.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/pbo_properties.h"
#include "engine/sha1.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwell {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

std::string_view PathPart(const TPboEntry& entry)
{
    return tarnwell::PathPart(entry.Name);
}

// Paths compare letter case aside, as on Windows, on every system.
int ComparePaths(std::string_view a, std::string_view b)
{
    return ComparePathParts(a, b, true);
}

// path lies below folder: it begins with folder and a separator.
bool LiesBelow(std::string_view path, std::string_view folder)
{
    return path.size() > folder.size() && path[folder.size()] == kEntrySeparator &&
           ComparePaths(path.substr(0, folder.size()), folder) == 0;
}

// The smallest value of each range of a fixed list, in logarithmic time.
class RangeMinimum {
public:
    explicit RangeMinimum(const std::vector<std::uint32_t>& values) : size_(values.size()), tree_(2 * values.size())
    {
        std::copy(values.begin(), values.end(), tree_.begin() + static_cast<std::ptrdiff_t>(size_));
        for (std::size_t i = size_; i-- > 1;)
            tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
    }
    // Of values[from, to).
    std::uint32_t Of(std::size_t from, std::size_t to) const
    {
        std::uint32_t least = kNone;
        for (from += size_, to += size_; from < to; from /= 2, to /= 2) {
            if (from & 1)
                least = std::min(least, tree_[from++]);
            if (to & 1)
                least = std::min(least, tree_[--to]);
        }
        return least;
    }

private:
    std::size_t size_;
    std::vector<std::uint32_t> tree_;
};

// The names' findings, in entry order. Work and memory stay in proportion
// to the header, however deep the names: the entries are sorted once by
// path (letter case aside), which puts repeats side by side and the paths
// below a folder right after the folder's own name; nothing is copied.
void CheckNames(const PboHeader& header, std::vector<std::string>& findings)
{
    const auto& entries = header.entries;
    const auto count = static_cast<std::uint32_t>(entries.size());
    std::vector<std::uint32_t> order;
    std::vector<bool> plain(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        plain[i] = PathInsideOutputFolder(entries[i].Name).has_value();
        if (plain[i])
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&entries](std::uint32_t a, std::uint32_t b) {
        const int d = ComparePaths(PathPart(entries[a]), PathPart(entries[b]));
        return d < 0 || (d == 0 && a < b);
    });
    std::vector<std::uint32_t> repeats(count, kNone);   // the first entry of the same path
    std::vector<std::uint32_t> folderOf(count, kNone);  // the first entry below the path
    const RangeMinimum firstOf(order);
    for (std::size_t at = 0; at < order.size();) {
        const std::string_view path = PathPart(entries[order[at]]);
        std::size_t next = at + 1;
        while (next < order.size() && ComparePaths(PathPart(entries[order[next]]), path) == 0)
            repeats[order[next++]] = order[at];
        if (next < order.size() && LiesBelow(PathPart(entries[order[next]]), path)) {
            // The paths below it stand together from next on.
            const auto end = std::partition_point(order.begin() + static_cast<std::ptrdiff_t>(next), order.end(),
                                                  [&](std::uint32_t i) { return LiesBelow(PathPart(entries[i]), path); });
            const std::uint32_t first = firstOf.Of(next, static_cast<std::size_t>(end - order.begin()));
            for (std::size_t i = at; i < next; ++i)
                folderOf[order[i]] = first;
        }
        at = next;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string& name = entries[i].Name;
        // On every system: such an archive cannot be unpacked whole on Windows.
        const bool windowsName = HasUnsafeWindowsSegment(name);
        if (windowsName)
            findings.push_back("Entry " + name + ": is not a file name that Windows can hold");
        if (!plain[i]) {
            if (!windowsName)
                findings.push_back("Entry " + name + ": names no file inside the output folder");
            continue;
        }
        if (repeats[i] != kNone)
            findings.push_back("Entry " + name + ": repeats " + entries[repeats[i]].Name);
        // A file and a folder cannot share a name.
        if (folderOf[i] != kNone)
            findings.push_back("Entry " + name + ": is also the folder of " + entries[folderOf[i]].Name);
    }
}

// Reads the data area in entry order, unpacking the compressed entries.
void CheckData(BufferedReader& reader, const PboHeader& header, std::uint64_t archiveSize,
               std::vector<std::string>& findings)
{
    // Where each entry's bytes end, to name the first that the archive cuts
    // short, as unpack does.
    std::uint64_t end = header.dataOffset;
    for (const TPboEntry& entry : header.entries) {
        if (!IsKnownPackingMethod(entry))
            findings.push_back("Entry " + entry.Name + ": unknown packing method " +
                               PackingMethodText(entry.PackingMethod));
        if (entry.DataSize < 0) {
            findings.push_back("Entry " + entry.Name + ": invalid data size " + std::to_string(entry.DataSize));
            return;  // where the following entries begin is unknown
        }
        const auto stored = static_cast<std::uint64_t>(entry.DataSize);
        end += stored;
        if (archiveSize > 0 && end > archiveSize) {
            findings.push_back("Entry " + entry.Name + ": read beyond end of file");
            return;  // the data area's report says by how much
        }
        if (!IsCompressed(entry)) {
            reader.Skip(stored);
            continue;
        }
        const LzssResult result = LzssDecompress(reader, stored, entry.OriginalSize, [](std::span<const std::byte>) {});
        if (const std::string problem = LzssProblem(result.status); !problem.empty())
            findings.push_back("Entry " + entry.Name + ": " + problem);
        reader.Skip(stored - std::min(stored, result.consumed));
    }
}

}  // namespace

std::vector<std::string> CheckPbo(const std::string& archivePath)
{
    // One reading of the archive from its start to its end, every byte
    // hashed once on the way for the trailer.
    RefuseUnlessArchiveFile(archivePath);
    File file(archivePath, File::Mode::Read);
    const bool resistance = IsResistancePbo(file);
    BufferedReader reader(file, archivePath);
    Sha1 digest;
    reader.HashInto(&digest);
    const PboHeader header = ReadPboHeader(reader, resistance);
    std::vector<std::string> findings;
    CheckNames(header, findings);
    CheckData(reader, header, static_cast<std::uint64_t>(file.RegularFileSize()), findings);

    const PboTrailer trailer = ReadPboTrailer(reader, header.dataOffset + header.dataSize, digest);
    if (trailer.missing > 0) {
        findings.push_back("Data area: " + std::to_string(trailer.missing) + " bytes shorter than the header says");
        return findings;
    }
    if (trailer.kind == PboTrailer::Kind::Sha1 && !trailer.sha1Matches)
        findings.push_back("Trailer: the SHA-1 does not match");
    else if (trailer.kind != PboTrailer::Kind::Sha1 && WritesSha1Trailer(Sha1Trailer::IfPrefixed, header.extension))
        findings.push_back("Trailer: no SHA-1 trailer after a header with a prefix");
    return findings;
}

}  // namespace tarnwell
