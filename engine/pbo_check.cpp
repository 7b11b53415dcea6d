#include "engine/pbo_check.h"

#include "engine/entry_reader.h"
#include "engine/file_io.h"
#include "engine/lzss.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/pbo_properties.h"

#include <optional>
#include <unordered_map>

namespace tarnwell {
namespace {

void CheckNames(const PboHeader& header, std::vector<std::string>& findings)
{
    std::unordered_map<std::string, std::string> seen;     // folded path, first name
    std::unordered_map<std::string, std::string> folders;  // folded folder, first name below it
    std::vector<std::optional<std::string>> paths;
    for (const TPboEntry& entry : header.entries) {
        std::optional<std::string> path = PathInsideOutputFolder(entry.Name);
        if (path) {
            *path = AsciiLowered(*path);
            for (std::size_t at = path->find_first_of("\\/"); at != std::string::npos;
                 at = path->find_first_of("\\/", at + 1))
                folders.emplace(path->substr(0, at), entry.Name);
        }
        paths.push_back(std::move(path));
    }
    for (std::size_t i = 0; i < header.entries.size(); ++i) {
        const TPboEntry& entry = header.entries[i];
        // On every system: such an archive cannot be unpacked whole on Windows.
        const bool windowsName = HasUnsafeWindowsSegment(entry.Name);
        if (windowsName)
            findings.push_back("Entry " + entry.Name + ": is not a file name that Windows can hold");
        if (!paths[i]) {
            if (!windowsName)
                findings.push_back("Entry " + entry.Name + ": names no file inside the output folder");
            continue;
        }
        auto [it, added] = seen.emplace(*paths[i], entry.Name);
        if (!added)
            findings.push_back("Entry " + entry.Name + ": repeats " + it->second);
        // A file and a folder cannot share a name.
        if (const auto folder = folders.find(*paths[i]); folder != folders.end())
            findings.push_back("Entry " + entry.Name + ": is also the folder of " + folder->second);
    }
}

// Reads the data area in entry order, unpacking the compressed entries.
void CheckData(const std::string& archivePath, const PboHeader& header, std::vector<std::string>& findings)
{
    File file(archivePath, File::Mode::Read);
    BufferedReader reader(file, archivePath);
    reader.Skip(header.dataOffset);
    // Where each entry's bytes end, to name the first that the archive cuts
    // short, as unpack does.
    const auto archiveSize = static_cast<std::uint64_t>(file.RegularFileSize());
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
    const PboHeader header = ReadArchiveHeader(archivePath);
    std::vector<std::string> findings;
    CheckNames(header, findings);
    CheckData(archivePath, header, findings);

    File file(archivePath, File::Mode::Read);
    BufferedReader reader(file, archivePath);
    const PboTrailer trailer = ReadPboTrailer(reader, header.dataOffset + header.dataSize);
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
