/*
 * Reads and writes the archive's header and trailer. ReadPboHeader walks the entry records; a
 * first record with an empty name and kPackingMethodVers starts a header extension, whose key and
 * value texts it keeps both as properties and as raw bytes. It then sums the entries' data sizes
 * until a record with an empty name ends the list. ReadPboTrailer hashes on to the data area's end
 * and sorts what follows into none, a SHA-1 trailer or other. The remaining routines map entry
 * names to paths inside an output folder, order names with the separator lowest, and write records
 * back through BuildHeader.
 */
#include "engine/pbo_format.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/path_helpers.h"
#include "engine/sha1.h"

#include <algorithm>
#include <cstdio>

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
    // Embedded zeros are data, so the literal is copied by index; these 46 bytes are what
    // IsResistancePbo and ReadHeaderRecords compare with.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>(text[i]);
    return bytes;
}

void AppendUInt32LE(std::vector<std::byte>& out, std::uint32_t value)
{
    // Least significant byte first: 0x01020304 appends 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

void AppendText(std::vector<std::byte>& out, const std::string& text)
{
    for (char c : text)
        out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
}

// A zero-terminated text of the header extension, its zero byte dropped.
// room is what the extension may still grow by, the zero byte included.
std::string ReadText(BufferedReader& reader, std::size_t& room)
{
    std::string text;
    std::uint8_t byte = 0;
    for (;;) {
        // room is checked before each byte, the terminating zero included, so the extension never
        // grows past kMaxHeaderExtensionSize; a file that ends first raises kReadBeyondEndOfFile,
        // which ReadPboHeader turns into a PboError.
        if (room == 0)
            throw PboError("Header extension longer than " + std::to_string(kMaxHeaderExtensionSize) +
                           " bytes in " + reader.Path());
        --room;
        if (!reader.ReadByte(byte))
            ThrowIoError(kReadBeyondEndOfFile, reader.Path());
        if (byte == 0)
            return text;
        text.push_back(static_cast<char>(byte));
    }
}

// One entry record, its name whole.
TPboEntry ReadRecord(BufferedReader& reader)
{
    TPboEntry entry;
    std::uint8_t byte = 0;
    for (;;) {
        if (!reader.ReadByte(byte))
            ThrowIoError(kReadBeyondEndOfFile, reader.Path());
        if (byte == 0)
            break;
        // Forward slashes become the entry separator as the name is read, so "a/b" is kept as
        // "a\b".
        entry.Name.push_back(byte == '/' ? '\\' : static_cast<char>(byte));
    }
    entry.PackingMethod = reader.ReadUInt32LE();
    entry.OriginalSize = reader.ReadUInt32LE();
    entry.Reserved = reader.ReadUInt32LE();
    entry.Timestamp = reader.ReadUInt32LE();
    // Read unsigned and cast, so a stored value of 0x80000000 or more turns negative; UnpackedSize
    // and CheckData test for that.
    entry.DataSize = static_cast<std::int32_t>(reader.ReadUInt32LE());
    return entry;
}

// The texts of a header extension whose first record has been read, and the
// extension's bytes as they stand in the archive.
void ReadExtension(BufferedReader& reader, const TPboEntry& first, PboHeader& header)
{
    std::vector<std::byte>& raw = header.extension;
    raw.clear();
    // The first record goes into raw byte for byte (name, zero, five fields), so raw holds the
    // extension exactly as it stood in the archive.
    AppendText(raw, first.Name);
    for (std::uint32_t field : {first.PackingMethod, first.OriginalSize, first.Reserved, first.Timestamp,
                                static_cast<std::uint32_t>(first.DataSize)})
        AppendUInt32LE(raw, field);
    // The first record already counts against the limit; min keeps the subtraction from wrapping
    // below zero.
    std::size_t room = kMaxHeaderExtensionSize - std::min(raw.size(), kMaxHeaderExtensionSize);
    for (;;) {
        std::string key = ReadText(reader, room);
        AppendText(raw, key);
        // An empty key ends the extension; its zero byte is already appended, so raw ends with the
        // empty text as well.
        if (key.empty())
            return;
        std::string value = ReadText(reader, room);
        AppendText(raw, value);
        header.properties.push_back({std::move(key), std::move(value)});
    }
}

bool StartsExtension(const TPboEntry& record)
{
    return record.Name.empty() && record.PackingMethod == kPackingMethodVers;
}

}  // namespace

const std::array<std::byte, 46> kResistanceProductHeader = MakeProductHeader();

std::string OutputFolderOf(const std::string& archivePath)
{
    static const std::string extension = ".pbo";
    // The name must end in ".pbo" in any letter case, after at least one byte that is not a
    // separator: "a.PBO" passes, while ".pbo" and "dir/.pbo" do not.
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
    // The output folder's own name must not be "." or "..": that folder
    // would be the archive's folder or the one above it.
    const std::string folder = archivePath.substr(0, archivePath.size() - extension.size());
    // Both slashes count on every system here, so "x/..pbo" is refused everywhere.
    const std::size_t slash = folder.find_last_of(std::string{kPathSeparator, '/'});
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (name == "." || name == "..")
        throw PboError("Not a usable PBO archive name (the name less \".pbo\" must not be \".\" or \"..\"): " +
                       archivePath);
    return folder;
}

// Names that are passed over on Windows besides those that escape through
// "..": drives, streams, devices, segments ending in a dot or space.
#ifdef _WIN32
constexpr bool kRefuseWindowsNames = true;
#else
constexpr bool kRefuseWindowsNames = false;
#endif

std::optional<std::string> PathInsideOutputFolder(std::string_view name)
{
    // Only the first kMaxEntryNameLength bytes are the path; whatever lies past them is ignored.
    name = PathPart(name);
    std::string path;
    path.reserve(name.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = name.find(kEntrySeparator, start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        // An empty segment (a leading, doubled or trailing separator), "." or ".." refuses the
        // whole name rather than being skipped: "a\\b" and "a\.\b" both give nothing.
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        if (kRefuseWindowsNames && IsUnsafeWindowsSegment(part))
            return std::nullopt;
        // Entry separators become the platform's, so "data\x.txt" becomes "data/x.txt" on POSIX.
        if (!path.empty())
            path.push_back(kPathSeparator);
        path += part;
        if (end == std::string_view::npos)
            return path;
        start = end + 1;
    }
}

std::string_view PathPart(std::string_view name)
{
    return name.substr(0, kMaxEntryNameLength);
}

int ComparePathParts(std::string_view a, std::string_view b, bool foldCase)
{
    // The separator ranks below every other byte, so "a\b" sorts before "a!" and every path below
    // a folder directly follows the folder's own name, which CheckNames relies on.
    const auto rank = [foldCase](char c) {
        if (c == kEntrySeparator)
            return 0;
        if (foldCase && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        // The +1 keeps every byte above the separator's 0; bytes are taken unsigned, so those from
        // 0x80 up sort last.
        return static_cast<unsigned char>(c) + 1;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (const int d = rank(a[i]) - rank(b[i]); d != 0)
            return d;
    // A proper prefix sorts first: "a" before "a\b".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::optional<std::string> PrefixFolderInside(const std::string& prefix)
{
    // Unlike PathInsideOutputFolder, either slash separates and empty or "." segments are dropped:
    // "a//./b\" gives "a" and "b" joined by the platform separator.
    std::string path;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = prefix.find_first_of("\\/", start);
        const std::string part = prefix.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (first && end != std::string::npos && part.empty())
            return std::nullopt;  // rooted: "\x", "/x", "\\server\share"
        if (part == ".." || (first && part.size() >= 2 && part[1] == ':'))
            return std::nullopt;  // a step up, or a drive ("C:", "C:x")
        if (!part.empty() && part != ".") {
            if (kRefuseWindowsNames && IsUnsafeWindowsSegment(part))
                return std::nullopt;
            if (!path.empty())
                path.push_back(kPathSeparator);
            path += part;
        }
        if (end == std::string::npos)
            return path;
        start = end + 1;
    }
}

bool IsResistancePbo(const std::string& path)
{
    // Any IoError from opening or reading counts as no match.
    try {
        File file(path, File::Mode::Read);
        return IsResistancePbo(file);
    } catch (const IoError&) {
        return false;
    }
}

bool IsResistancePbo(File& file)
{
    try {
        std::array<std::byte, 46> head{};
        std::size_t got = 0;
        while (got < head.size()) {
            // ReadAt may deliver fewer bytes than asked, hence the loop; a file shorter than 46
            // bytes returns false when a read gives 0.
            const std::size_t n = file.ReadAt(got, head.data() + got, head.size() - got);
            if (n == 0)
                return false;
            got += n;
        }
        return head == kResistanceProductHeader;
    } catch (const IoError&) {
        return false;
    }
}

namespace {

PboHeader ReadHeaderRecords(BufferedReader& reader, bool skipProductHeader)
{
    PboHeader header;
    const std::uint64_t start = reader.Offset();
    bool first = true;
    if (skipProductHeader) {
        std::array<std::byte, 46> head{};
        // The product header is read as a block and parsed from memory, so parsing cannot pull
        // bytes past those 46; extension is then set to exactly those bytes, and the loop below no
        // longer looks for an extension.
        reader.ReadExact(head.data(), head.size());
        MemorySource source(head);
        BufferedReader headReader(source, reader.Path(), head.size());
        try {
            const TPboEntry record = ReadRecord(headReader);
            if (StartsExtension(record))
                ReadExtension(headReader, record, header);
        } catch (const IoError&) {
        }
        header.extension.assign(head.begin(), head.end());
        header.resistance = true;
        first = false;
    }
    for (;;) {
        TPboEntry entry = ReadRecord(reader);
        if (first && StartsExtension(entry)) {
            ReadExtension(reader, entry, header);
            // An extension read from the stream marks the archive as resistance only when its raw
            // bytes equal the 46-byte product header.
            header.resistance = std::ranges::equal(header.extension, kResistanceProductHeader);
            first = false;
            continue;
        }
        first = false;
        // A later record with an empty name, or a first one that does not start an extension, ends
        // the list; its fields are not used.
        if (entry.Name.empty())
            break;
        header.dataSize += static_cast<std::uint32_t>(entry.DataSize);
        header.entries.push_back(std::move(entry));
    }
    // Counted from where reading began, so dataOffset is the header's length in bytes, product
    // header included.
    header.dataOffset = reader.Offset() - start;
    return header;
}

}  // namespace

PboHeader ReadPboHeader(BufferedReader& reader, bool skipProductHeader)
{
    try {
        return ReadHeaderRecords(reader, skipProductHeader);
    } catch (const IoError& e) {
        // A file that ends before its header does is no archive, or one cut
        // inside its header: "Read beyond end of file" alone would not say so.
        if (e.code() != kReadBeyondEndOfFile)
            throw;
        throw PboError(kNotPboArchive + reader.Path());
    }
}

bool IsCompressed(const TPboEntry& entry)
{
    // An entry marked compressed whose two sizes are equal is stored as it is and read without
    // unpacking.
    return entry.PackingMethod == kPackingMethodCprs && entry.OriginalSize != static_cast<std::uint32_t>(entry.DataSize);
}

bool IsKnownPackingMethod(const TPboEntry& entry)
{
    return entry.PackingMethod == kPackingMethodNone || entry.PackingMethod == kPackingMethodCprs;
}

std::uint64_t UnpackedSize(const TPboEntry& entry)
{
    if (IsCompressed(entry))
        return entry.OriginalSize;
    // A negative data size counts as nothing to unpack.
    return entry.DataSize < 0 ? 0 : static_cast<std::uint64_t>(entry.DataSize);
}

std::string PackingMethodText(std::uint32_t method)
{
    if (method == kPackingMethodNone)
        return "none";
    std::string letters;
    // Bytes are read from the most significant down; any byte outside '!' to '~' stops them, and
    // fewer than four letters fall back to hex such as "0x0000ABCD".
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((method >> shift) & 0xFF);
        if (c <= ' ' || c > '~')
            break;
        letters.push_back(c);
    }
    if (letters.size() == 4)
        return letters;
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08X", method);
    return hex;
}

PboTrailer::Kind TrailerKindOf(std::uint64_t size, std::byte first)
{
    if (size == 0)
        return PboTrailer::Kind::None;
    // Exactly 21 bytes beginning with a zero (a zero byte and a 20-byte SHA-1) make a Sha1
    // trailer; any other non-empty tail is Other.
    if (size == 21 && first == std::byte{0})
        return PboTrailer::Kind::Sha1;
    return PboTrailer::Kind::Other;
}

PboTrailer ReadPboTrailer(BufferedReader& archive, std::uint64_t dataEnd)
{
    Sha1 sha;
    archive.HashInto(&sha);
    // This form takes dataEnd relative to where the reader stands and makes it absolute; the
    // three-argument form expects it absolute.
    return ReadPboTrailer(archive, archive.Offset() + dataEnd, sha);
}

PboTrailer ReadPboTrailer(BufferedReader& archive, std::uint64_t dataEnd, Sha1& sha)
{
    PboTrailer trailer;
    for (;;) {
        const std::uint64_t done = archive.Offset();
        if (done >= dataEnd)
            break;
        // Peek is never asked past dataEnd, so hashing stops exactly there; an empty peek means
        // the file ended early, and missing records how many bytes short.
        auto span = archive.Peek(dataEnd - done);
        if (span.empty()) {
            trailer.missing = dataEnd - done;
            // Hashing is switched off on both ways out, leaving the digest as it stood at the data
            // area's end.
            archive.HashInto(nullptr);
            return trailer;
        }
        archive.Consume(span.size());
    }
    archive.HashInto(nullptr);  // the trailer is not part of the digest
    std::array<std::byte, 21> tail{};
    for (;;) {
        auto span = archive.Peek(kIoBufferSize);
        if (span.empty())
            break;
        // Only the first 21 bytes after the data area are kept, but every byte is counted into
        // size, so a longer tail comes out as Other.
        if (trailer.size < tail.size()) {
            std::size_t take = std::min<std::uint64_t>(span.size(), tail.size() - trailer.size);
            std::copy_n(span.begin(), take, tail.begin() + static_cast<std::ptrdiff_t>(trailer.size));
        }
        trailer.size += span.size();
        archive.Consume(span.size());
    }
    trailer.kind = TrailerKindOf(trailer.size, tail[0]);
    if (trailer.kind == PboTrailer::Kind::Sha1) {
        // The digest covers the archive up to the data area's end, the zero
        // byte not included.
        const Sha1Digest digest = sha.Finish();
        trailer.sha1Matches = std::equal(digest.begin(), digest.end(), tail.begin() + 1);
    }
    return trailer;
}

std::vector<PboProperty> ExtensionProperties(std::span<const std::byte> extension)
{
    std::vector<PboProperty> properties;
    std::size_t at = 21;  // past the first record: an empty name and five fields
    const auto text = [&extension, &at](std::string& out) {
        // min keeps the search start inside the span when the extension is shorter than 21 bytes;
        // no terminator is then found and text returns false.
        const auto end = std::find(extension.begin() + static_cast<std::ptrdiff_t>(std::min(at, extension.size())),
                                   extension.end(), std::byte{0});
        if (end == extension.end())
            return false;
        const auto stop = static_cast<std::size_t>(end - extension.begin());
        out.assign(reinterpret_cast<const char*>(extension.data()) + at, stop - at);
        at = stop + 1;
        return true;
    };
    for (;;) {
        PboProperty property;
        // A missing zero, an empty key or a key without its value ends the list, keeping the
        // properties read before it.
        if (!text(property.key) || property.key.empty() || !text(property.value))
            return properties;
        properties.push_back(std::move(property));
    }
}

void AppendEntryRecord(std::vector<std::byte>& out, const std::string& name, std::int32_t dataSize)
{
    for (char c : name)
        out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
    // The four fields between name and data size (packing method, original size, reserved,
    // timestamp) are written as zeros.
    out.insert(out.end(), 16, std::byte{0});
    AppendUInt32LE(out, static_cast<std::uint32_t>(dataSize));
}

std::vector<std::byte> BuildHeader(const std::vector<TPboEntry>& entries)
{
    std::vector<std::byte> out;
    // Each record takes 21 bytes besides its name: its zero byte and five 4-byte fields; the first
    // 21 are the closing record with an empty name.
    std::size_t size = 21;
    for (const TPboEntry& e : entries)
        size += e.Name.size() + 21;
    out.reserve(size);
    for (const TPboEntry& e : entries)
        AppendEntryRecord(out, e.Name, e.DataSize);
    // A record with an empty name and zero fields ends the list, as ReadHeaderRecords expects; no
    // header extension is written here.
    AppendEntryRecord(out, {}, 0);
    return out;
}

}  // namespace tarnwell
