/*
 * Converts configs between their binarized ("raP") form and text in four places. On unpack,
 * TextConverter picks entries by their first bytes, renames config.bin to config.cpp and writes
 * the text. On pack, BinarizeConfigs gives a step that preprocesses and binarizes each config.cpp
 * of the scan and swaps the item's name, size and bytes in place. CheckConfigEntries fully parses
 * each entry whose head looks binarized, and ConvertConfigFile does the command line's one-file
 * conversion in the direction the file's first bytes choose.
 */
#include "commands/config_entries.h"

#include "config/config.h"
#include "engine/entry_reader.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/packer.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/platform.h"

#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace tarnwell {
namespace {

using config::ConfigError;
using config::RapGeneration;

// A view over the same bytes, not a copy: it is valid only while the span's storage lives.
std::string_view AsText(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The folder part of a path (with its last separator) and its last segment.
std::pair<std::string, std::string> SplitLast(const std::string& path, char separator)
{
    // "a\b\config.bin" split at '\' gives {"a\b\", "config.bin"}; a path with no separator gives
    // an empty folder and the whole path as the name.
    const std::size_t at = path.rfind(separator);
    if (at == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, at + 1), path.substr(at + 1)};
}

bool NameIs(const std::string& name, std::string_view wanted)
{
    // Only ASCII letters are lowered, so wanted must already be in lower case.
    return AsciiLowered(name) == wanted;
}

// "config.bin" as "config.cpp" and back: the stem as it is, the new
// extension in capitals when the old one was.
std::string WithExtension(const std::string& name, std::string_view extension)
{
    // Callers pass only names already matched as config.bin or config.cpp, so a dot is always
    // found here.
    const std::size_t dot = name.rfind('.');
    std::string result = name.substr(0, dot + 1);
    // Capitals when the old extension differs from its lowered form: "CONFIG.Bin" has "Bin"
    // against "bin", so it becomes "CONFIG.CPP"; mixed case counts as capitals.
    const bool capitals = name.compare(dot + 1, std::string::npos, AsciiLowered(name.substr(dot + 1))) != 0;
    for (char c : extension)
        result += capitals ? static_cast<char>(c - 'a' + 'A') : c;
    return result;
}

// In the path's last segment, a config's binarized name for its text name,
// or the other way round; other names unchanged.
std::string RenamedConfig(const std::string& path, char separator, std::string_view from, std::string_view to)
{
    auto [folder, name] = SplitLast(path, separator);
    if (!NameIs(name, from))
        return path;
    // The new extension is what follows the last dot of to ("cpp" from "config.cpp"), and the
    // folder keeps its separator: "x\Config.bin" becomes "x\Config.cpp".
    return folder + WithExtension(name, to.substr(to.rfind('.') + 1));
}

// The unpack's converter: Converts tests an entry's head, ConvertedPath names the written file,
// and Convert parses the full bytes and writes them as text.
class TextConverter : public EntryConverter {
public:
    bool Converts(std::span<const std::byte> head) const override { return config::LooksLikeRap(AsText(head)); }

    std::string ConvertedPath(const std::string& path) const override
    {
        return RenamedConfig(path, kPathSeparator, "config.bin", "config.cpp");
    }

    std::string Convert(std::span<const std::byte> bytes, const std::string& entryName) const override
    {
        return config::WriteText(config::ReadRap(AsText(bytes), entryName));
    }
};

RapGeneration GenerationOf(BinarizedForm form)
{
    // Every form other than Ofp is written as the later generation.
    return form == BinarizedForm::Ofp ? RapGeneration::Ofp : RapGeneration::Later;
}

std::string PrefixOf(const std::vector<PboProperty>& properties)
{
    // The first property whose key counts as a prefix wins; without one the prefix is empty.
    for (const PboProperty& p : properties)
        if (IsPrefixKey(p.key))
            return p.value;
    return {};
}

std::string ReadWholeFile(const std::string& path)
{
    File file(path, File::Mode::Read);
    std::string text;
    // ReadSome returning 0 ends the loop, so an empty file gives empty text.
    std::byte buffer[64 * 1024];
    while (const std::size_t n = file.ReadSome(buffer, sizeof buffer))
        text.append(reinterpret_cast<const char*>(buffer), n);
    return text;
}

}  // namespace

const EntryConverter& ConfigTextConverter()
{
    // Built once, on first use, and kept for the program's life, so the returned reference stays
    // valid.
    static const TextConverter converter;
    return converter;
}

std::function<void(PackScan&, const std::vector<PboProperty>&)> BinarizeConfigs(BinarizedForm form)
{
    return [form](PackScan& scan, const std::vector<PboProperty>& properties) {
        // The keys are the lowered names from before any rename, and try_emplace keeps the first
        // item of each name; renames made below are never added, so a later lookup sees only the
        // original names.
        std::unordered_map<std::string, const PackItem*> byName;
        for (const PackItem& item : scan.PackEntries)
            byName.try_emplace(AsciiLowered(item.entry.Name), &item);
        config::PreprocessOptions options;
        options.addonPrefix = PrefixOf(properties);
        options.addonFolder = scan.PackBaseFolder;
        for (PackItem& item : scan.PackEntries) {
            const std::string binName = RenamedConfig(item.entry.Name, kEntrySeparator, "config.cpp", "config.bin");
            // Any entry other than a config.cpp comes back unchanged and is left alone.
            if (binName == item.entry.Name)
                continue;
            // E.g. "Config.cpp" beside "config.bin" in one folder: both would be stored as one
            // name, so the pack stops.
            if (const auto other = byName.find(AsciiLowered(binName)); other != byName.end())
                throw PboError("The folder holds " + other->second->sourcePath + " beside " + item.sourcePath +
                               ", so it cannot be packed as config.bin");
            const config::ConfigFile tree = config::ReadTextFile(item.sourcePath, options);
            auto bytes = std::make_shared<const std::string>(
                config::WriteRap(tree, GenerationOf(form), item.sourcePath));
            // DataSize is a signed 32-bit field, so a result larger than its maximum cannot be
            // stored.
            if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                throw PboError("File too large to store in an archive (2 GiB or more): " + item.sourcePath);
            // Name, DataSize, size and bytes change together so the entry and its data agree;
            // sourcePath stays the text file, for messages.
            item.entry.Name = binName;
            item.entry.DataSize = static_cast<std::int32_t>(bytes->size());
            item.size = bytes->size();
            item.bytes = std::move(bytes);
        }
    };
}

std::vector<std::string> CheckConfigEntries(const std::string& archivePath)
{
    std::vector<std::string> findings;
    const PboHeader header = ReadArchiveHeader(archivePath);
    File archive(archivePath, File::Mode::Read);
    // Entries' data lie one after another from dataOffset in header order, so each entry's start
    // is the sum of the sizes before it.
    std::uint64_t offset = header.dataOffset;
    for (const TPboEntry& entry : header.entries) {
        // A break rather than a skip: with this size unknown or negative, no later entry's start
        // can be computed.
        if (entry.DataSize < 0 || !IsKnownPackingMethod(entry))
            break;  // the archive's own check reports these; where the rest begin is unknown
        const std::uint64_t at = offset;
        // The offset moves on before any read, so a skipped entry does not shift the entries after
        // it.
        offset += static_cast<std::uint64_t>(entry.DataSize);
        const std::string where = " for entry " + entry.Name + " in " + archivePath;
        std::vector<std::byte> bytes;
        try {
            // Only the head is read first; the whole entry is read only when the head looks
            // binarized.
            bytes = ReadEntryAt(archive, at, entry, EntryConverter::kHeadSize, where);
            if (!config::LooksLikeRap(AsText(bytes)))
                continue;
            bytes = ReadEntryAt(archive, at, entry, std::numeric_limits<std::size_t>::max(), where);
        } catch (const TarnwellError&) {
            continue;  // an entry that cannot be read is the archive's own check's finding
        }
        try {
            // The parsed config is dropped: only whether it reads matters.
            config::ReadRap(AsText(bytes), entry.Name);
        } catch (const ConfigError& e) {
            findings.push_back("Entry " + entry.Name + ": binarized config does not read: " + e.what());
        }
    }
    return findings;
}

std::string JoinedNotes(const std::vector<std::string>& notes)
{
    std::string text;
    for (const std::string& note : notes)
        text += (text.empty() ? "" : "\n") + note;
    return text;
}

ConfigConversion ConvertConfigFile(const std::string& path, BinarizedForm form)
{
    ConfigConversion result;
    const std::string bytes = ReadWholeFile(path);
    const auto [folder, name] = SplitLast(path, kPathSeparator);
    if (config::LooksLikeRap(bytes)) {
        result.toText = true;
        result.bytes = config::WriteText(config::ReadRap(bytes, path));
        // A name other than config.bin leaves defaultTarget empty, for standard output.
        if (NameIs(name, "config.bin"))
            result.defaultTarget = folder + WithExtension(name, "cpp");
        return result;
    }
    // An include beginning with '\' has no add-on folder to be found in here:
    // it is refused with the file and line.
    result.bytes = config::WriteRap(config::ReadTextFile(path, {}), GenerationOf(form), path);
    if (NameIs(name, "config.cpp"))
        result.defaultTarget = folder + WithExtension(name, "bin");
    return result;
}

}  // namespace tarnwell
