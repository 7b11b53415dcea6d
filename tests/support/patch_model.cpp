/*
 * Draws a patch case from fuzz bytes and patches it two ways so that a test can compare the
 * resulting archives. Choices turns the byte span into picks, one byte per pick. MakePatchCase
 * draws the archive from these picks: an optional header extension, stored or all-literal LZSS
 * entries, and an optional SHA-1 trailer. It then draws the folder of files. PatchByFolderRoad and
 * PatchInOnePass each write the case into their own subfolders of work, run the engine and return
 * the archive bytes it leaves. Both use a display and host that throw on any message, so an
 * unexpected prompt fails the case.
 */
#include "tests/support/patch_model.h"

#include "commands/patch.h"
#include "engine/entry_reader.h"
#include "engine/errors.h"
#include "engine/operation_display.h"
#include "engine/packer.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/pbo_properties.h"
#include "engine/sha1.h"
#include "engine/unpacker.h"
#include "tests/support/lzss_stream.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace tarnwell::test {
namespace {

namespace fs = std::filesystem;

class Choices {
public:
    // Keeps only a view of the bytes, so they must outlive the Choices.
    explicit Choices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // A number from 0 to count - 1.
    std::size_t Pick(std::size_t count) { return count == 0 ? 0 : Next() % count; }
    bool Flip() { return Pick(2) == 1; }

private:
    // Past the end every pick is 0, so even an empty span yields a full case; Pick(3) on byte 7
    // gives 1, and on no byte gives 0.
    std::uint8_t Next() { return next_ < bytes_.size() ? bytes_[next_++] : 0; }
    std::span<const std::uint8_t> bytes_;
    std::size_t next_ = 0;
};

// Folder and file names share no name, letter case aside, so that no path
// is both a file and a folder and no two paths differ in letter case alone.
const char* const kFolders[] = {"data", "Tex", "sub"};
const char* const kFiles[] = {"a.txt", "B.paa", "config.cpp", "z.sqf", "m"};

// Picks zero to two folders, then a file name; bytes 2, 0, 1, 7 give depth 2, "data", "Tex" and
// kFiles[7 % 5], so "data/Tex/config.cpp".
std::string PickPath(Choices& choices)
{
    std::string path;
    for (std::size_t depth = choices.Pick(3); depth > 0; --depth)
        path += std::string(kFolders[choices.Pick(std::size(kFolders))]) + "/";
    return path + kFiles[choices.Pick(std::size(kFiles))];
}

std::string PickBytes(Choices& choices)
{
    static const std::size_t kSizes[] = {0, 1, 7, 100, 300, 9000};
    const std::size_t size = kSizes[choices.Pick(std::size(kSizes))];
    const char fill = static_cast<char>('a' + choices.Pick(26));
    std::string bytes(size, fill);
    // Every 13th byte from the first is replaced by a drawn value, so the data is not one repeated
    // letter; a 100-byte file gets 8 such bytes (at 0, 13, ..., 91).
    for (std::size_t i = 0; i < size; i += 13)
        bytes[i] = static_cast<char>(choices.Pick(256));
    return bytes;
}

// Archive entry names use backslashes, while the case's file paths keep '/'.
std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class QuietDisplay : public OperationDisplay {
public:
    // Throwing here makes any message shown during either road abort the case.
    void ShowMessage(const std::string& text) override { throw TarnwellError("unexpected message: " + text); }
    void SetStatus(const std::string&) override {}
    void SetStatusVisible(bool) override {}
    void SetProgressMax(std::uint64_t) override {}
    void SetProgress(std::uint64_t) override {}
    void SetResult(const std::string&) override {}
    void SetResultVisible(bool) override {}
    void ProcessMessages() override {}
};

class RefusingHost : public PatchHost {
public:
    // Likewise, any error box from PatchPbo aborts the case.
    void ErrorBox(const std::string& text) override { throw TarnwellError("unexpected error box: " + text); }
};

// Each file goes under folder by its '/' path turned native; WriteFile makes the folders between.
void WriteFolder(const PatchCase& patchCase, const std::string& folder)
{
    fs::create_directories(folder);
    for (const auto& [path, bytes] : patchCase.files)
        WriteFile(NativePath(folder + "/" + path), bytes);
}

}  // namespace

PatchCase MakePatchCase(std::span<const std::uint8_t> bytes)
{
    Choices choices(bytes);
    PatchCase patchCase;
    std::string extension;
    // The extension is an empty-named record with kPackingMethodVers, then NUL-terminated key and
    // value strings closed by an empty key. Pick 1 gives a prefix property, 2 a version property,
    // and 0 gives none.
    switch (choices.Pick(3)) {
    case 1:
        extension = PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Bytes() + "prefix" + '\0' + "x\\old" +
                    '\0' + '\0';
        break;
    case 2:
        extension = PboBuilder().Record("", kPackingMethodVers, 0, 0, 0, 0).Bytes() + "version" + '\0' + "3" + '\0' +
                    '\0';
        break;
    default:
        break;
    }
    PboBuilder archive;
    std::set<std::string> names;
    // Up to six entries are drawn. A duplicate name is dropped only after its path and bytes are
    // drawn, so the picks that follow do not shift.
    for (std::size_t count = choices.Pick(7); count > 0; --count) {
        const std::string name = Backslashed(PickPath(choices));
        const std::string data = PickBytes(choices);
        if (!names.insert(name).second)
            continue;
        // A pick of 0 (always, once the bytes run out) stores the entry as an all-literal LZSS
        // stream ending in the plain bytes' checksum. It is recorded with the plain size as
        // originalSize and the stream's size as dataSize.
        if (choices.Pick(3) == 0) {
            const std::string packed = LzssStream().Literal(data).WithChecksumOf(data);
            archive.Record(name, kPackingMethodCprs, static_cast<std::uint32_t>(data.size()), 0, 0,
                           static_cast<std::uint32_t>(packed.size()))
                .Data(packed);
        } else {
            archive.Entry(name, data);
        }
    }
    // The extension precedes the entry records, then End's terminating record, then the data area.
    patchCase.archive = extension + archive.End().Bytes();
    // The trailer is a zero byte followed by the SHA-1 of every byte before it.
    if (choices.Flip()) {
        Sha1 sha;
        sha.Update({reinterpret_cast<const std::byte*>(patchCase.archive.data()), patchCase.archive.size()});
        const Sha1Digest digest = sha.Finish();
        patchCase.archive += '\0';
        patchCase.archive.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    }

    std::set<std::string> paths;
    // One to five paths are drawn. The first always survives, so files is never empty, and a
    // repeated path is dropped without drawing its bytes.
    for (std::size_t count = 1 + choices.Pick(5); count > 0; --count) {
        std::string path = PickPath(choices);
        if (paths.insert(path).second)
            patchCase.files.emplace_back(std::move(path), PickBytes(choices));
    }
    // The prefix file is added one time in four, and always once the bytes run out. So with no
    // bytes at all the case is a bare terminating record, an empty "a.txt" and the prefix file.
    if (choices.Pick(4) == 0)
        patchCase.files.emplace_back(kPrefixFileName, "x\\new");
    return patchCase;
}

std::string PatchByFolderRoad(const PatchCase& patchCase, const std::string& work)
{
    QuietDisplay display;
    const std::string archive = NativePath(work + "/road/tanks.pbo");
    const std::string source = NativePath(work + "/road-files");
    WriteFile(archive, patchCase.archive);
    WriteFolder(patchCase, source);
    // The header is read before unpacking so that the archive's own properties serve as the
    // fallback.
    const PboHeader header = ReadArchiveHeader(archive);

    // Unpack, then copy the files over the output (the property files at
    // the top give properties instead), then pack.
    const std::string output = NativePath(work + "/road/out");
    const UnpackOutcome unpacked = UnpackPboInto(archive, output, display);
    fs::create_directories(output);
    // Only property files at the top are skipped; one in a subfolder is copied as a plain file.
    for (const auto& [path, bytes] : patchCase.files) {
        if (path.find('/') == std::string::npos && IsPropertyFileName(path))
            continue;
        WriteFile(NativePath(output + "/" + path), bytes);
    }
    const FolderProperties given = ReadFolderProperties(source);
    std::vector<PboProperty> properties(header.properties.begin(), header.properties.end());
    PackOptions options = NoBackups();
    // The properties are settled here and passed in through headerExtension.
    options.folderProperties = false;
    options.headerExtension = unpacked.headerExtension;
    // Property files in the source replace the archive's properties wholesale, and the extension
    // is rebuilt from them; otherwise the unpacked extension is kept as it was.
    if (given.found) {
        properties = given.properties;
        options.headerExtension = BuildHeaderExtension(properties);
    }
    const bool prefix = std::any_of(properties.begin(), properties.end(),
                                    [](const PboProperty& p) { return p.key == "prefix"; });
    // A trailer is written if the original had one or if the final properties include a prefix.
    options.sha1Trailer = unpacked.sha1Trailer || prefix ? Sha1Trailer::Always : Sha1Trailer::Never;
    const std::string result = NativePath(work + "/road/result.pbo");
    PackFolder(output, result, display, options);
    return ReadFile(result);
}

std::string PatchInOnePass(const PatchCase& patchCase, const std::string& work)
{
    QuietDisplay display;
    RefusingHost host;
    const std::string archive = NativePath(work + "/one-pass/tanks.pbo");
    const std::string source = NativePath(work + "/one-pass-files");
    WriteFile(archive, patchCase.archive);
    WriteFolder(patchCase, source);
    PatchOptions options;
    options.createBackups = false;
    // With backups off, the folder holds only the archive. Any outcome but Patched throws, and
    // otherwise the archive patched in place is read back.
    if (PatchPbo(archive, source, display, host, options).result != PatchResult::Patched)
        throw TarnwellError("not patched");
    return ReadFile(archive);
}

std::string Describe(const PatchCase& patchCase)
{
    std::string out = "archive of " + std::to_string(patchCase.archive.size()) + " bytes:";
    // Bytes outside printable ASCII show as '.', so the account stays on readable lines.
    for (char c : patchCase.archive)
        out += c >= ' ' && c <= '~' ? std::string(1, c) : ".";
    out += "\nfiles:";
    for (const auto& [path, bytes] : patchCase.files)
        out += " " + path + " (" + std::to_string(bytes.size()) + ")";
    return out;
}

}  // namespace tarnwell::test
