// tarnwell-cli: packs, unpacks, patches, lists and checks PBO archives from a
// terminal or a script, on the same engine and with the same texts as the
// window.

#include "cli/terminal_display.h"
#include "commands/patch.h"
#include "engine/cancel.h"
#include "engine/entry_reader.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/folder_walk.h"
#include "engine/packer.h"
#include "engine/path_helpers.h"
#include "engine/pbo_check.h"
#include "engine/pbo_format.h"
#include "engine/pbo_properties.h"
#include "engine/platform.h"
#include "engine/unpacker.h"
#include "engine/version.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace tarnwell;
using tarnwell::cli::TerminalDisplay;

constexpr int kExitDone = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

const char kUsage[] =
    "Usage:\n"
    "  tarnwell-cli pack FOLDER [ARCHIVE] [--no-backup] [--prefix PATH]\n"
    "                  [--property KEY=VALUE]... [--sha1 | --no-sha1]\n"
    "      Packs FOLDER with all its sub-folders into ARCHIVE (default: the folder's\n"
    "      name followed by \".pbo\", beside the folder; for \".\" the current folder's).\n"
    "      An archive that is replaced is kept as ARCHIVE.bak unless --no-backup is given.\n"
    "      The header properties come from FOLDER's root: a pbo.json\n"
    "      ({\"headers\":[{\"name\":\"prefix\",\"value\":\"x\\\\y\"}]}), or else a $PBOPREFIX$,\n"
    "      $PBOPREFIX$.txt or pboprefix.txt whose first line is the prefix (bare or as\n"
    "      prefix=...); these files are not packed. --prefix and --property set\n"
    "      properties over them (--prefix P is --property prefix=P). Without any, the\n"
    "      archive has no properties. An archive whose properties hold a prefix ends\n"
    "      with the SHA-1 trailer that the later games require, unless --no-sha1 is\n"
    "      given; --sha1 adds it to any archive.\n"
    "  tarnwell-cli unpack ARCHIVE [--replace] [--properties] [--into-prefix]\n"
    "      Unpacks ARCHIVE into the folder beside it that bears its name without \".pbo\".\n"
    "      When that folder exists and is not empty the unpack is refused, unless\n"
    "      --replace is given: then the folder is deleted first and unpacked anew.\n"
    "      --into-prefix unpacks below the archive's prefix path inside that folder.\n"
    "      --properties writes the archive's properties beside its files: $PBOPREFIX$\n"
    "      for a prefix, and pbo.json with them all when there are others or the\n"
    "      prefix file cannot hold the prefix exactly, so that pack gives them back.\n"
    "  tarnwell-cli list ARCHIVE\n"
    "      Lists the header properties (\"Property: key=value\"), then each entry as\n"
    "      data size, a tab, the name, a tab, the packing method, a tab, the original\n"
    "      size, and last the trailer (\"Trailer: none\", \"Trailer: SHA1, matches\"...).\n"
    "  tarnwell-cli extract ARCHIVE NAME... [--to DIR]\n"
    "      Writes the named entries at their paths below DIR (default: the current\n"
    "      folder), replacing files of those names. NAME is the stored name, with\n"
    "      either separator, in any letter case.\n"
    "  tarnwell-cli cat ARCHIVE NAME\n"
    "      Writes the named entry's bytes to standard output.\n"
    "  tarnwell-cli check ARCHIVE\n"
    "      Prints one line per problem found: a SHA-1 trailer that does not match (or\n"
    "      none after a prefix), compressed entries whose checksum disagrees, unknown\n"
    "      packing methods, names that would escape the output folder or that repeat\n"
    "      (letter case aside), a data area shorter than the header says. Exit\n"
    "      status 0 when there is none, 1 otherwise.\n"
    "  tarnwell-cli patch ARCHIVE FOLDER [--no-backup]\n"
    "      Patches ARCHIVE in place, in one pass: every file below FOLDER replaces\n"
    "      the entry of its name (letter case aside; the entry keeps its spelling)\n"
    "      or is added, every other entry is kept, and the new archive takes\n"
    "      ARCHIVE's place (the old one kept as ARCHIVE.bak unless --no-backup is\n"
    "      given). Entries of the same name are kept once, with the last one's\n"
    "      bytes; standard error tells how many were merged. The archive keeps its\n"
    "      properties and trailer, unless FOLDER has a pbo.json or prefix file at\n"
    "      its root (as for pack): they give the new properties and are not stored.\n"
    "      Exit status 1 also when no file of FOLDER applies (\"Nothing to patch!\")\n"
    "      or another program changed ARCHIVE meanwhile; it is then left as it was.\n"
    "  tarnwell-cli --help | --version\n"
    "\n"
    "Exit status: 0 done, 1 error (also an unpack that stopped at a folder it could\n"
    "not create, a name that extract or cat cannot find, a problem that check\n"
    "finds), 2 bad usage, 130 cancelled (Ctrl-C).\n";

#ifdef _WIN32
BOOL WINAPI OnConsoleInterrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // A second Ctrl-C ends the program at once.
    static std::atomic<bool> seen{false};
    if (seen.exchange(true))
        return FALSE;
    CancelFlag.store(1);
    return TRUE;
}

void InstallInterruptHandler()
{
    SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE);
}
#else
extern "C" void OnInterrupt(int)
{
    CancelFlag.store(1);
}

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}
#endif

int Usage(const std::string& problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "tarnwell-cli: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// A path as the path routines take it: Windows takes "/" as a separator too,
// but the routines look only at "\".
std::string NativePath(std::string path)
{
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

void ReportError(const std::exception& error)
{
    std::fprintf(stderr, "%s\n", WithFullStop(error.what()).c_str());
    if (const auto* io = dynamic_cast<const IoError*>(&error); io && !io->path().empty())
        std::fprintf(stderr, "  %s\n", io->path().c_str());
}

// A folder given as "." or "..", or ending in one of them, stands for the
// folder that the system resolves it to; the others are taken as given, so
// that a link keeps its own name.
std::string FolderAsNamed(const std::string& folder)
{
    const std::size_t slash = folder.rfind(kPathSeparator);
    const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (last != "." && last != "..")
        return folder;
    return FullPathOf(folder);  // a missing folder is reported by the caller
}

// True when path is a folder (not a link to one) that holds anything, or
// that cannot be listed to tell.
bool IsFolderWithContent(const std::string& path)
{
    if (!IsRealFolder(path))
        return false;
    std::vector<FolderItem> items;
    return !ListFolder(path, items) || !items.empty();
}

// The property that --prefix or --property gives; nothing for a --property
// value without "=".
std::optional<PboProperty> PropertyOption(const std::string& option, const std::string& value)
{
    if (option == "--prefix")
        return PboProperty{"prefix", value};
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    return PboProperty{value.substr(0, equals), value.substr(equals + 1)};
}

int Pack(const std::vector<std::string>& args)
{
    PackOptions options;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--no-backup")
            options.createBackups = false;
        else if (arg == "--sha1" || arg == "--no-sha1") {
            const Sha1Trailer rule = arg == "--sha1" ? Sha1Trailer::Always : Sha1Trailer::Never;
            if (options.sha1Trailer != Sha1Trailer::IfPrefixed && options.sha1Trailer != rule)
                return Usage("--sha1 and --no-sha1 exclude each other");
            options.sha1Trailer = rule;
        }
        else if (arg == "--prefix" || arg == "--property") {
            if (i + 1 == args.size())
                return Usage(arg + " needs a value");
            const std::optional<PboProperty> property = PropertyOption(arg, args[++i]);
            if (!property)
                return Usage("--property takes KEY=VALUE");
            options.propertyOverrides.push_back(*property);
        } else if (arg.size() > 1 && arg[0] == '-')
            return Usage("unknown option " + arg);
        else
            paths.push_back(NativePath(arg));
    }
    if (paths.empty() || paths.size() > 2)
        return Usage("pack takes a folder and at most one archive");
    const std::string folder = FolderAsNamed(WithoutTrailingSeparators(paths[0]));
    if (IsRootFolder(folder)) {
        std::fprintf(stderr, "You can't pack root directory!\n");
        return kExitError;
    }
    if (!IsFolder(folder)) {
        std::fprintf(stderr, "Directory doesn't exist: %s\n", folder.c_str());
        return kExitError;
    }
    const std::string archive = paths.size() == 2 ? paths[1] : folder + ".pbo";
    TerminalDisplay display(stdout, stderr, IsTerminal(stderr));
    PackOutcome outcome = PackFolder(folder, archive, display, options);
    display.Finish();
    return outcome.cancelled ? kExitCancelled : kExitDone;
}

// Makes the folder and every missing folder above it.
void MakeFolders(const std::string& folder)
{
    for (std::size_t at = folder.find(kPathSeparator, 1);; at = folder.find(kPathSeparator, at + 1)) {
        const std::string part = folder.substr(0, at);
        if (!part.empty() && !PathExists(part) && !MakeOneFolder(part) && !IsAlreadyExistsError(LastErrorCode()))
            ThrowLastIoError(part);
        if (at == std::string::npos)
            return;
    }
}

void WriteWholeFile(const std::string& path, const std::string& text)
{
    File file(path, File::Mode::Truncate);
    file.WriteAll(reinterpret_cast<const std::byte*>(text.data()), text.size());
    file.Close();
}

const PboProperty* FindPrefix(const std::vector<PboProperty>& properties)
{
    for (const PboProperty& p : properties)
        if (p.key == "prefix")
            return &p;
    return nullptr;
}

// unpack --properties / --into-prefix: the archive's properties are read
// first, so that what cannot be done is refused before anything is deleted.
int UnpackWithProperties(const std::string& archive, const std::string& folder, bool properties, bool intoPrefix)
{
    const PboHeader header = ReadArchiveHeader(archive);
    const std::vector<PboProperty> found(header.properties.begin(), header.properties.end());
    const PboProperty* prefix = FindPrefix(found);
    std::string below;
    if (intoPrefix && prefix && !prefix->value.empty()) {
        const std::optional<std::string> inside = PrefixFolderInside(prefix->value);
        if (!inside)
            throw PboError("The prefix cannot be a folder inside the output folder: " + prefix->value);
        below = *inside;
    }
    const std::string target = below.empty() ? folder : JoinPath(folder, below);
    if (properties && !found.empty()) {
        for (const TPboEntry& entry : header.entries) {
            const std::optional<std::string> path = PathInsideOutputFolder(entry.Name);
            if (path && IsPropertyFileName(*path))
                throw PboError("The archive holds an entry named " + entry.Name +
                               ": its properties cannot be written beside it");
        }
    }
    TerminalDisplay display(stdout, stderr, IsTerminal(stderr));
    // The whole output folder is replaced (--replace was given, or it is
    // empty), with the archive's files below the prefix inside it.
    UnpackOutcome outcome = UnpackPboInto(archive, folder, display, below);
    display.Finish();
    if (outcome.cancelled)
        return kExitCancelled;
    if (outcome.stoppedEarly)
        return kExitError;
    if (properties) {
        MakeFolders(target);
        const PropertyFileTexts files = PropertyFilesFor(found);
        if (files.prefixFile)
            WriteWholeFile(JoinPath(target, kPrefixFileName), *files.prefixFile);
        if (files.pboJson)
            WriteWholeFile(JoinPath(target, kPboJsonName), *files.pboJson);
    }
    return kExitDone;
}

int Unpack(const std::vector<std::string>& args)
{
    bool replace = false;
    bool properties = false;
    bool intoPrefix = false;
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        if (arg == "--replace")
            replace = true;
        else if (arg == "--properties")
            properties = true;
        else if (arg == "--into-prefix")
            intoPrefix = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return Usage("unknown option " + arg);
        else
            paths.push_back(NativePath(arg));
    }
    if (paths.size() != 1)
        return Usage("unpack takes one archive");
    const std::string& archive = paths[0];
    // The window's Unpack replaces the output folder as it always has; here
    // that folder may be someone's work, so it is replaced only when asked.
    const std::string folder = OutputFolderOf(archive);
    if (!replace && IsFolderWithContent(folder)) {
        std::fprintf(stderr,
                     "The output folder exists and is not empty: %s\n"
                     "--replace deletes it and unpacks the archive anew.\n",
                     folder.c_str());
        return kExitError;
    }
    if (properties || intoPrefix)
        return UnpackWithProperties(archive, folder, properties, intoPrefix);
    TerminalDisplay display(stdout, stderr, IsTerminal(stderr));
    UnpackOutcome outcome = UnpackPbo(archive, display);
    display.Finish();
    if (outcome.cancelled)
        return kExitCancelled;
    return outcome.stoppedEarly ? kExitError : kExitDone;
}

std::string TrailerText(const PboTrailer& trailer)
{
    if (trailer.missing > 0)
        return "none; the data area lacks " + std::to_string(trailer.missing) + " bytes";
    switch (trailer.kind) {
    case PboTrailer::Kind::None:
        break;
    case PboTrailer::Kind::Sha1:
        return trailer.sha1Matches ? "SHA1, matches" : "SHA1, does not match";
    case PboTrailer::Kind::Other:
        return std::to_string(trailer.size) + " bytes";
    }
    return "none";
}

int List(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage("list takes one archive");
    const bool resistance = IsResistancePbo(args[0]);
    PboHeader header;
    PboTrailer trailer;
    {
        File file(args[0], File::Mode::Read);
        BufferedReader reader(file, args[0], 64 * 1024);
        header = ReadPboHeader(reader, resistance);
    }
    {
        File file(args[0], File::Mode::Read);
        BufferedReader reader(file, args[0]);
        trailer = ReadPboTrailer(reader, header.dataOffset + header.dataSize);
    }
    for (const PboProperty& property : header.properties)
        std::printf("Property: %s=%s\n", property.key.c_str(), property.value.c_str());
    for (const TPboEntry& entry : header.entries)
        std::printf("%d\t%s\t%s\t%u\n", entry.DataSize, entry.Name.c_str(),
                    PackingMethodText(entry.PackingMethod).c_str(), entry.OriginalSize);
    std::printf("Trailer: %s\n", TrailerText(trailer).c_str());
    return kExitDone;
}

// The indices of the named entries; a name that is not found is reported
// and gives nothing.
std::optional<std::vector<std::size_t>> FindEntries(const std::string& archive, const PboHeader& header,
                                                    const std::vector<std::string>& names)
{
    std::vector<std::size_t> indices;
    bool all = true;
    for (const std::string& name : names) {
        const std::optional<std::size_t> index = FindEntry(header, name);
        if (!index) {
            std::fprintf(stderr, "No entry named %s in %s\n", name.c_str(), archive.c_str());
            all = false;
        } else {
            indices.push_back(*index);
        }
    }
    if (!all)
        return std::nullopt;
    return indices;
}

int Extract(const std::vector<std::string>& args)
{
    std::string to = ".";
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--to") {
            if (i + 1 == args.size())
                return Usage("--to needs a folder");
            to = NativePath(args[++i]);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return Usage("unknown option " + args[i]);
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.size() < 2)
        return Usage("extract takes an archive and at least one name");
    const std::string& archive = paths[0];
    const PboHeader header = ReadArchiveHeader(archive);
    const std::optional<std::vector<std::size_t>> indices =
        FindEntries(archive, header, std::vector<std::string>(paths.begin() + 1, paths.end()));
    if (!indices)
        return kExitError;
    std::vector<std::string> outputs;
    for (std::size_t index : *indices) {
        const std::optional<std::string> path = PathInsideOutputFolder(header.entries[index].Name);
        if (!path)
            throw PboError("Entry " + header.entries[index].Name + " names no file inside the folder " + to);
        outputs.push_back(JoinPath(WithoutTrailingSeparators(to), *path));
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string parent = ParentFolderOf(outputs[i]);
        if (!parent.empty())
            MakeFolders(WithoutTrailingSeparators(parent));
        File out(outputs[i], File::Mode::Truncate);
        ReadEntryData(archive, header, (*indices)[i], [&](std::span<const std::byte> bytes) {
            out.WriteAll(bytes.data(), bytes.size());
            total += bytes.size();
        });
        out.Close();
    }
    std::printf("Extracted files: %zu\tTotal size: %llu bytes\n", outputs.size(),
                static_cast<unsigned long long>(total));
    return kExitDone;
}

int Cat(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage("cat takes an archive and one name");
    const PboHeader header = ReadArchiveHeader(args[0]);
    const std::optional<std::vector<std::size_t>> index = FindEntries(args[0], header, {args[1]});
    if (!index)
        return kExitError;
    UseBinaryMode(stdout);
    ReadEntryData(args[0], header, index->front(), [](std::span<const std::byte> bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
            ThrowLastIoError("standard output");
    });
    if (std::fflush(stdout) != 0)
        ThrowLastIoError("standard output");
    return kExitDone;
}

int Check(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage("check takes one archive");
    const std::vector<std::string> findings = CheckPbo(args[0]);
    for (const std::string& finding : findings)
        std::printf("%s\n", finding.c_str());
    return findings.empty() ? kExitDone : kExitError;
}

// The command line's side of a patch: tells of refusals on standard error.
class CliPatchHost : public PatchHost {
public:
    void ErrorBox(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

int Patch(const std::vector<std::string>& args)
{
    PatchOptions options;
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        if (arg == "--no-backup")
            options.createBackups = false;
        else if (arg.size() > 1 && arg[0] == '-')
            return Usage("unknown option " + arg);
        else
            paths.push_back(NativePath(arg));
    }
    if (paths.size() != 2)
        return Usage("patch takes an archive and a folder");
    const std::string& archive = paths[0];
    const std::string folder = WithoutTrailingSeparators(paths[1]);
    if (IsRootFolder(folder)) {
        std::fprintf(stderr, "You can't select root directory!\n");
        return kExitError;
    }
    if (!IsFolder(folder)) {
        std::fprintf(stderr, "Directory doesn't exist: %s\n", folder.c_str());
        return kExitError;
    }
    PatchListing listing;
    listing.PatchSourceFolder = folder;
    ListFolderFiles(folder, listing, {});
    if (const auto refusal = PatchRefusal(listing.lines.size(), archive)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return kExitError;
    }
    if (CancelRequested()) {  // Ctrl-C while the folder was listed
        std::printf("Patching canceled\n");
        return kExitCancelled;
    }
    CliPatchHost host;
    TerminalDisplay display(stdout, stderr, IsTerminal(stderr));
    const PatchOutcome outcome = PatchPbo(archive, folder, display, host, options);
    display.Finish();
    if (outcome.result == PatchResult::Patched) {
        if (outcome.mergedDuplicates > 0)
            std::fprintf(stderr, "%s\n", MergedDuplicatesText(outcome.mergedDuplicates).c_str());
        return kExitDone;
    }
    return outcome.result == PatchResult::Canceled && CancelRequested() ? kExitCancelled : kExitError;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("");
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    if (command == "--version") {
        std::printf("%s%s\n", kProgramNameText, kVersionText);
        return kExitDone;
    }
    InstallInterruptHandler();
    try {
        if (command == "pack")
            return Pack(args);
        if (command == "unpack")
            return Unpack(args);
        if (command == "list")
            return List(args);
        if (command == "extract")
            return Extract(args);
        if (command == "cat")
            return Cat(args);
        if (command == "check")
            return Check(args);
        if (command == "patch")
            return Patch(args);
        return Usage("unknown command " + command);
    } catch (const std::exception& error) {
        ReportError(error);
        return kExitError;
    }
}
