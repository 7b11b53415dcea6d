/*
 * Reads one entry of an archive in the TARNWELL_PEER_FIXTURES folder into a string for tests, and
 * HavePeerArchives tells whether that folder exists so callers can skip first.
 */
#include "tests/config/peer_entry.h"

#include "engine/entry_reader.h"

#include <filesystem>
#include <stdexcept>

namespace tarnwell::config::test {

bool HavePeerArchives()
{
    return std::filesystem::is_directory(TARNWELL_PEER_FIXTURES);
}

std::string PeerEntry(const std::string& archive, const std::string& name)
{
    const std::string path = std::string(TARNWELL_PEER_FIXTURES) + "/" + archive;
    const PboHeader header = ReadArchiveHeader(path);
    const auto index = FindEntry(header, name);
    // A missing entry throws rather than giving an empty string, so a wrong name cannot pass as an
    // empty file.
    if (!index)
        throw std::runtime_error("no entry " + name + " in " + path);
    std::string bytes;
    // The reader hands the data over in pieces, and each piece is appended as it arrives.
    ReadEntryData(path, header, *index, [&](std::span<const std::byte> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    return bytes;
}

}  // namespace tarnwell::config::test
