#include "engine/pbo_format.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/path_helpers.h"

#include <algorithm>

namespace tarnwell {
namespace {

constexpr std::array<std::byte, 46> MakeProductHeader()
{
    constexpr char text[] =
        "\0sreV\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
        "product\0"
        "OFP: Resistance\0"
        "\0";
    std::array<std::byte, 46> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>(text[i]);
    return bytes;
}

void AppendUInt32LE(std::vector<std::byte>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

}  // namespace

const std::array<std::byte, 46> kResistanceProductHeader = MakeProductHeader();

std::string OutputFolderOf(const std::string& archivePath)
{
    static const std::string extension = ".pbo";
    bool ok = archivePath.size() > extension.size();
    for (std::size_t i = 0; ok && i < extension.size(); ++i) {
        char c = archivePath[archivePath.size() - extension.size() + i];
        ok = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == extension[i];
    }
    if (ok) {
        char before = archivePath[archivePath.size() - extension.size() - 1];
        ok = before != kPathSeparator && before != '/';
    }
    if (!ok)
        throw PboError("Not a PBO archive (the name must end in \".pbo\"): " + archivePath);
    return archivePath.substr(0, archivePath.size() - extension.size());
}

bool IsResistancePbo(const std::string& path)
{
    try {
        File file(path, File::Mode::Read);
        std::array<std::byte, 46> head{};
        return file.ReadFull(head.data(), head.size()) == head.size() && head == kResistanceProductHeader;
    } catch (const IoError&) {
        return false;
    }
}

PboHeader ReadPboHeader(BufferedReader& reader, bool skipProductHeader)
{
    PboHeader header;
    if (skipProductHeader) {
        std::array<std::byte, 46> head{};
        reader.ReadExact(head.data(), head.size());
        header.resistance = true;
    }
    for (;;) {
        TPboEntry entry;
        std::uint8_t byte = 0;
        for (;;) {
            if (!reader.ReadByte(byte))
                ThrowIoError(kReadBeyondEndOfFile, reader.Path());
            if (byte == 0)
                break;
            if (entry.Name.size() < kMaxEntryNameLength)
                entry.Name.push_back(byte == '/' ? '\\' : static_cast<char>(byte));
        }
        entry.PackingMethod = reader.ReadUInt32LE();
        entry.OriginalSize = reader.ReadUInt32LE();
        entry.Reserved = reader.ReadUInt32LE();
        entry.Timestamp = reader.ReadUInt32LE();
        entry.DataSize = static_cast<std::int32_t>(reader.ReadUInt32LE());
        if (entry.Name.empty())
            return header;
        header.entries.push_back(std::move(entry));
    }
}

void AppendEntryRecord(std::vector<std::byte>& out, const std::string& name, std::int32_t dataSize)
{
    for (char c : name)
        out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
    out.insert(out.end(), 16, std::byte{0});
    AppendUInt32LE(out, static_cast<std::uint32_t>(dataSize));
}

std::vector<std::byte> BuildHeader(const std::vector<TPboEntry>& entries)
{
    std::vector<std::byte> out;
    std::size_t size = 21;
    for (const TPboEntry& e : entries)
        size += e.Name.size() + 21;
    out.reserve(size);
    for (const TPboEntry& e : entries)
        AppendEntryRecord(out, e.Name, e.DataSize);
    AppendEntryRecord(out, {}, 0);
    return out;
}

}  // namespace tarnwell
