// tarnwell-cli: packs, unpacks, patches, lists and checks PBO archives from a
// terminal or a script, on the same engine and with the same texts as the
// window.

#include "cli/terminal_display.h"
#include "commands/config_entries.h"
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
#include "engine/sha1.h"
#include "engine/unpacker.h"
#include "engine/version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The help of each command, as "tarnwell-cli COMMAND --help" shows it and as
// the whole usage lists it.
struct CommandHelp {
    const char* name;
    const char* text;
};

const CommandHelp kCommandHelp[] = {
    {"pack",
     "  tarnwell-cli pack FOLDER [ARCHIVE] [--no-backup] [--prefix PATH]\n"
     "                  [--property KEY=VALUE]... [--sha1 | --no-sha1]\n"
     "                  [--binarize-config[=ofp]]\n"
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
     "      --binarize-config stores each config.cpp of FOLDER (at any depth) as\n"
     "      config.bin: preprocessed (\\path includes found below FOLDER through the\n"
     "      prefix) and binarized for the later games, or with =ofp for Operation\n"
     "      Flashpoint. A config with an error stops the pack before anything is\n"
     "      written, naming its file and line.\n"},
    {"unpack",
     "  tarnwell-cli unpack ARCHIVE [--replace] [--properties] [--into-prefix]\n"
     "                    [--config-text]\n"
     "      Unpacks ARCHIVE into the folder beside it that bears its name without \".pbo\".\n"
     "      When that folder exists and is not empty, or a file or link stands there,\n"
     "      the unpack is refused, unless --replace is given: then the unpacked folder\n"
     "      takes its place once it is complete, and the old one is deleted.\n"
     "      --into-prefix unpacks below the archive's prefix path inside that folder.\n"
     "      --properties writes the archive's properties beside its files: $PBOPREFIX$\n"
     "      for a prefix, and pbo.json with them all when there are others or the\n"
     "      prefix file cannot hold the prefix exactly, so that pack gives them back.\n"
     "      Entries whose names give no file inside the folder are passed over and\n"
     "      named on standard error. --config-text writes every binarized entry\n"
     "      (config.bin, mission.sqm, *.rvmat...) as text: config.bin becomes\n"
     "      config.cpp, other names stay. An entry that does not read, or a\n"
     "      config.bin beside a config.cpp, is written as stored, and standard error\n"
     "      says so.\n"},
    {"list",
     "  tarnwell-cli list ARCHIVE\n"
     "      Lists the header properties (\"Property: key=value\"), then each entry as\n"
     "      data size, a tab, the name, a tab, the packing method, a tab, the original\n"
     "      size, and last the trailer (\"Trailer: none\", \"Trailer: SHA1, matches\"...).\n"},
    {"extract",
     "  tarnwell-cli extract ARCHIVE NAME... [--to DIR]\n"
     "      Writes the named entries at their paths below DIR (default: the current\n"
     "      folder), replacing files of those names, or links there, only once an\n"
     "      entry is whole; below DIR no link to a folder is followed. NAME is the\n"
     "      stored name, with either separator, in any letter case (the exact\n"
     "      spelling first, and of equal names the last, as unpack leaves it).\n"},
    {"cat",
     "  tarnwell-cli cat ARCHIVE NAME\n"
     "      Writes the named entry's bytes to standard output.\n"},
    {"check",
     "  tarnwell-cli check ARCHIVE\n"
     "      Prints one line per problem found: a SHA-1 trailer that does not match (or\n"
     "      none after a prefix), compressed entries whose checksum disagrees, unknown\n"
     "      packing methods, names that would escape the output folder or that repeat\n"
     "      (letter case aside) or that are also another entry's folder, names that\n"
     "      Windows cannot hold, a data area shorter than the header says, binarized\n"
     "      entries (config.bin...) that do not read. Exit status 0 when there is\n"
     "      none, 1 otherwise.\n"},
    {"patch",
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
     "      or another program changed ARCHIVE meanwhile; it is then left as it was.\n"},
    {"config",
     "  tarnwell-cli config FILE [--to OUT] [--ofp]\n"
     "      Converts a config, the direction told by its first bytes. A binarized\n"
     "      file becomes text: config.bin gives config.cpp beside it, another name\n"
     "      goes to standard output. A text file is preprocessed (includes found\n"
     "      from its folder) and binarized for the later games, or with --ofp for\n"
     "      Operation Flashpoint: config.cpp gives config.bin beside it, another\n"
     "      name goes to standard output. --to OUT writes OUT instead. A file that\n"
     "      is replaced is replaced whole, never left half written.\n"},
};

const char kUsageEnd[] =
    "  tarnwell-cli COMMAND --help\n"
    "      Shows the help of that command alone.\n"
    "  tarnwell-cli --help | --version\n"
    "\n"
    "Options may stand before, between or after the paths; \"--\" ends them, so\n"
    "that a path or a name that begins with \"-\" can follow (extract a.pbo -- -x.txt).\n"
    "\n"
    "Exit status: 0 done, 1 error (also an unpack that stopped at a folder it could\n"
    "not create, a name that extract or cat cannot find, a problem that check\n"
    "finds), 2 bad usage, 130 cancelled (Ctrl-C).\n";

// The whole usage, or one command's.
std::string UsageText(const std::string& command = {})
{
    std::string text = "Usage:\n";
    for (const CommandHelp& help : kCommandHelp)
        if (command.empty() || command == help.name)
            text += help.text;
    if (command.empty())
        text += kUsageEnd;
    return text;
}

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
    // A second Ctrl-C ends the program at once. The first only sets the flag:
    // a read or write that it interrupts goes on rather than fail.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}
#endif

// A usage error: one line naming the problem, and where the help is.
int UsageError(const std::string& command, const std::string& problem)
{
    const std::string program = command.empty() ? "tarnwell-cli" : "tarnwell-cli " + command;
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), EscapedName(problem).c_str(),
                 program.c_str());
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
    std::fprintf(stderr, "%s\n", EscapedName(WithFullStop(error.what())).c_str());
    if (const auto* io = dynamic_cast<const IoError*>(&error); io && !io->path().empty())
        std::fprintf(stderr, "  %s\n", EscapedName(io->path()).c_str());
}

// Standard output, checked at every write: output that is lost (a full
// disk, a closed pipe) ends the command with an error, never a success.
const char kStandardOutput[] = "standard output";
bool standardOutputFailed = false;  // and told already

void WriteOut(std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        ThrowLastIoError(kStandardOutput);
}

void WriteLineOut(std::string text)
{
    text.push_back('\n');
    WriteOut(text);
}

// Flushes standard output at the end of a command: status as it is when all
// was written, else 1 (a cancel keeps its own status) with the error told.
int Flushed(int status)
{
    if (standardOutputFailed || (std::fflush(stdout) == 0 && !std::ferror(stdout)))
        return status;
    const int code = LastErrorCode();
#ifdef _WIN32
    constexpr int kWriteFault = ERROR_WRITE_FAULT;
#else
    constexpr int kWriteFault = EIO;
#endif
    ReportError(IoError(code != 0 ? code : kWriteFault, kStandardOutput));
    return status == kExitDone ? kExitError : status;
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

// The arguments of each command, as the parser leaves them.
struct PackArguments {
    std::string folder;
    std::optional<std::string> archive;  // else the folder's name followed by ".pbo"
    PackOptions options;
};

struct UnpackArguments {
    std::string archive;
    bool replace = false;
    bool properties = false;
    bool intoPrefix = false;
    bool configText = false;
};

struct ExtractArguments {
    std::string archive;
    std::vector<std::string> names;
    std::string to = ".";
};

struct ConfigArguments {
    std::string file;
    std::optional<std::string> to;
    bool ofp = false;
};

struct PatchArguments {
    std::string archive;
    std::string folder;
    PatchOptions options;
};

int Pack(const PackArguments& args)
{
    const PackOptions& options = args.options;
    const std::string folder = FolderAsNamed(WithoutTrailingSeparators(args.folder));
    if (IsRootFolder(folder)) {
        std::fprintf(stderr, "You can't pack root directory!\n");
        return kExitError;
    }
    if (!IsFolder(folder)) {
        std::fprintf(stderr, "Directory doesn't exist: %s\n", EscapedName(folder).c_str());
        return kExitError;
    }
    const std::string archive = args.archive.value_or(folder + ".pbo");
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

// Names the entries that an unpack passed over, on standard error; the
// exit status stays 0.
void TellPassedOver(const UnpackOutcome& outcome)
{
    if (const std::string text = PassedOverText(outcome); !text.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
}

// unpack --properties / --into-prefix: the archive's properties are read
// first, so that what cannot be done is refused before anything is deleted.
// Tells what an unpack with --config-text wrote as stored.
void ReportNotes(const UnpackOutcome& outcome)
{
    for (const std::string& note : outcome.notes)
        std::fprintf(stderr, "%s\n", note.c_str());
}

const EntryConverter* ConverterOf(const UnpackArguments& args)
{
    return args.configText ? &ConfigTextConverter() : nullptr;
}

int UnpackWithProperties(const UnpackArguments& args, const std::string& folder)
{
    const std::string& archive = args.archive;
    const bool properties = args.properties;
    const bool intoPrefix = args.intoPrefix;
    const PboHeader header = ReadArchiveHeader(archive);
    const std::vector<PboProperty> found(header.properties.begin(), header.properties.end());
    const PboProperty* prefix = FindPrefix(header.properties);
    std::string below;
    if (intoPrefix && prefix && !prefix->value.empty()) {
        const std::optional<std::string> inside = PrefixFolderInside(prefix->value);
        if (!inside)
            throw PboError("The prefix cannot be a folder inside the output folder: " + prefix->value);
        below = *inside;
    }
    if (properties && !found.empty()) {
        // A property file's name taken by an entry, or by a folder of entries.
        for (const TPboEntry& entry : header.entries) {
            const std::optional<std::string> path = PathInsideOutputFolder(entry.Name);
            if (path && IsPropertyFileName(path->substr(0, path->find(kPathSeparator))))
                throw PboError("The archive holds an entry named " + entry.Name +
                               ": its properties cannot be written beside it");
        }
    }
    // The properties' files are written with the entries, before the old
    // folder is touched.
    std::vector<OwnFile> own;
    if (properties) {
        const PropertyFileTexts files = PropertyFilesFor(found);
        if (files.prefixFile)
            own.push_back({below.empty() ? std::string(kPrefixFileName) : JoinPath(below, kPrefixFileName),
                           *files.prefixFile});
        if (files.pboJson)
            own.push_back({below.empty() ? std::string(kPboJsonName) : JoinPath(below, kPboJsonName), *files.pboJson});
    }
    TerminalDisplay display(stdout, stderr, IsTerminal(stderr));
    // The whole output folder is replaced (--replace was given, or it is
    // empty), with the archive's files below the prefix inside it.
    UnpackOutcome outcome = UnpackPboInto(archive, folder, display, below, own, ConverterOf(args));
    if (outcome.stoppedEarly && !outcome.cancelled)
        display.DropResult();  // "Unpacked files: " would tell of a success
    display.Finish();
    ReportNotes(outcome);
    if (outcome.cancelled)
        return kExitCancelled;
    if (outcome.stoppedEarly)
        return kExitError;
    TellPassedOver(outcome);
    return kExitDone;
}

int Unpack(const UnpackArguments& args)
{
    const std::string& archive = args.archive;
    // The window's Unpack replaces the output folder as it always has; here
    // that folder may be someone's work, so it is replaced only when asked.
    const std::string folder = OutputFolderOf(archive);
    if (!args.replace && PathExists(folder) && !IsRealFolder(folder)) {
        std::fprintf(stderr,
                     "Not a folder: %s\n"
                     "--replace deletes it and unpacks the archive anew.\n",
                     folder.c_str());
        return kExitError;
    }
    if (!args.replace && IsFolderWithContent(folder)) {
        std::fprintf(stderr,
                     "The output folder exists and is not empty: %s\n"
                     "--replace deletes it and unpacks the archive anew.\n",
                     EscapedName(folder).c_str());
        return kExitError;
    }
    if (args.properties || args.intoPrefix)
        return UnpackWithProperties(args, folder);
    TerminalDisplay display(stdout, stderr, IsTerminal(stderr));
    UnpackOutcome outcome = UnpackPbo(archive, display, ConverterOf(args));
    if (outcome.stoppedEarly && !outcome.cancelled)
        display.DropResult();  // "Unpacked files: " would tell of a success
    display.Finish();
    ReportNotes(outcome);
    if (outcome.cancelled)
        return kExitCancelled;
    if (outcome.stoppedEarly)
        return kExitError;
    TellPassedOver(outcome);
    return kExitDone;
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

int List(const std::string& archive)
{
    // One reading of the archive: its header, then the rest to the trailer,
    // every byte hashed once on the way.
    RefuseUnlessArchiveFile(archive);
    File file(archive, File::Mode::Read);
    const bool resistance = IsResistancePbo(file);
    BufferedReader reader(file, archive);
    Sha1 digest;
    reader.HashInto(&digest);
    const PboHeader header = ReadPboHeader(reader, resistance);
    const PboTrailer trailer = ReadPboTrailer(reader, header.dataOffset + header.dataSize, digest);
    // Names and texts are shown escaped: none can begin a line of its own.
    for (const PboProperty& property : header.properties)
        WriteLineOut("Property: " + EscapedName(property.key) + "=" + EscapedName(property.value));
    for (const TPboEntry& entry : header.entries)
        WriteLineOut(std::to_string(entry.DataSize) + "\t" + EscapedName(entry.Name) + "\t" +
                     EscapedName(PackingMethodText(entry.PackingMethod)) + "\t" +
                     std::to_string(entry.OriginalSize));
    WriteLineOut("Trailer: " + TrailerText(trailer));
    return kExitDone;
}

// Makes the folders of relative (an entry's path) below root, one at a
// time. A link on the way, or anything else that is not a folder, is
// refused: extract writes below the folder it is given and nowhere else.
void MakeFoldersBelow(const std::string& root, const std::string& relative)
{
    for (std::size_t at = relative.find(kPathSeparator); at != std::string::npos;
         at = relative.find(kPathSeparator, at + 1)) {
        const std::string folder = JoinPath(root, relative.substr(0, at));
        if (IsRealFolder(folder))
            continue;
        if (IsLink(folder))
            throw PboError("Is a link, so extract does not write through it: " + folder);
        if (PathExists(folder))
            throw PboError("Is not a folder, so extract cannot write into it: " + folder);
        if (!MakeOneFolder(folder) && !(IsAlreadyExistsError(LastErrorCode()) && IsRealFolder(folder)))
            ThrowLastIoError(folder);
    }
}

// Writes an entry's bytes into a new file beside path, which takes path's
// place only once the entry is whole: a failure leaves the file it would
// replace as it was. A link at path is replaced itself, as tar does; what it
// points at stays as it was. Returns the bytes written.
std::uint64_t ExtractEntry(EntryArchive& archive, std::size_t index, const std::string& path)
{
    if (IsRealFolder(path))
        throw PboError("Is a folder, so entry " + archive.Header().entries[index].Name +
                       " cannot be written there: " + path);
    ReplacementFile out(path);
    KeepPermissionsOf(path, out.file());
    std::uint64_t size = 0;
    archive.Read(index, [&](std::span<const std::byte> bytes) {
        out.file().WriteAll(bytes.data(), bytes.size());
        size += bytes.size();
    });
    if (IsLink(path))
        if (const int error = DeleteFileAt(path); error != 0)
            ThrowIoError(error, path);
    out.Commit({});
    return size;
}

// The indices of the named entries; a name that is not found is reported
// and gives nothing.
std::optional<std::vector<std::size_t>> FindEntries(EntryArchive& archive, const std::vector<std::string>& names)
{
    std::vector<std::size_t> indices;
    bool all = true;
    for (const std::string& name : names) {
        const std::optional<std::size_t> index = archive.Find(name);
        if (!index) {
            std::fprintf(stderr, "No entry named %s in %s\n", EscapedName(name).c_str(),
                         EscapedName(archive.Path()).c_str());
            all = false;
        } else {
            indices.push_back(*index);
        }
    }
    if (!all)
        return std::nullopt;
    return indices;
}

// Refuses a target that is the archive itself (or another name of it): the
// entry would take the archive's place.
void RefuseArchiveAsTarget(const EntryArchive& archive, const std::string& path)
{
    if (IsLink(path))
        return;  // the link is replaced, not what it points at
    const std::optional<FileStamp> read = StampOf(archive.OpenFile());
    const std::optional<FileIdentity> target = IdentityOf(path);
    if (read && target && read->identity == *target)
        throw PboError("Is the archive being read, so extract does not write over it: " + path);
}

int Extract(const ExtractArguments& args)
{
    const std::string& to = args.to;
    EntryArchive archive(args.archive);
    const PboHeader& header = archive.Header();
    const std::optional<std::vector<std::size_t>> indices = FindEntries(archive, args.names);
    if (!indices)
        return kExitError;
    std::vector<std::string> paths;
    paths.reserve(indices->size());
    for (std::size_t index : *indices) {
        const std::optional<std::string> path = PathInsideOutputFolder(header.entries[index].Name);
        if (!path)
            throw PboError("Entry " + header.entries[index].Name + " names no file inside the folder " + to);
        paths.push_back(*path);
    }
    // The folder given is taken as it is, a link too; below it extract
    // follows no link.
    const std::string root = WithoutTrailingSeparators(to);
    for (const std::string& path : paths)
        RefuseArchiveAsTarget(archive, JoinPath(root, path));
    MakeFolders(root);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        MakeFoldersBelow(root, paths[i]);
        total += ExtractEntry(archive, (*indices)[i], JoinPath(root, paths[i]));
    }
    WriteLineOut("Extracted files: " + std::to_string(paths.size()) + "\tTotal size: " + std::to_string(total) +
                 " bytes");
    return kExitDone;
}

int Cat(const std::string& archivePath, const std::string& name)
{
    EntryArchive archive(archivePath);
    const std::optional<std::vector<std::size_t>> index = FindEntries(archive, {name});
    if (!index)
        return kExitError;
    UseBinaryMode(stdout);
    archive.Read(index->front(), [](std::span<const std::byte> bytes) {
        WriteOut({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    });
    return kExitDone;
}

int Check(const std::string& archive)
{
    std::vector<std::string> findings = CheckPbo(archive);
    for (std::string& finding : CheckConfigEntries(archive))
        findings.push_back(std::move(finding));
    for (const std::string& finding : findings)
        WriteLineOut(EscapedName(finding));
    return findings.empty() ? kExitDone : kExitError;
}

int Config(const ConfigArguments& args)
{
    const ConfigConversion conversion =
        ConvertConfigFile(args.file, args.ofp ? BinarizedForm::Ofp : BinarizedForm::Later);
    const std::optional<std::string> target = args.to ? args.to : conversion.defaultTarget;
    if (!target) {
        UseBinaryMode(stdout);
        if (std::fwrite(conversion.bytes.data(), 1, conversion.bytes.size(), stdout) != conversion.bytes.size() ||
            std::fflush(stdout) != 0)
            ThrowLastIoError("standard output");
        return kExitDone;
    }
    if (IsRealFolder(*target))
        throw PboError("Is a folder, so the config cannot be written there: " + *target);
    // The old file keeps its name until the new one is whole.
    ReplacementFile out(*target);
    KeepPermissionsOf(*target, out.file());
    out.file().WriteAll(reinterpret_cast<const std::byte*>(conversion.bytes.data()), conversion.bytes.size());
    if (IsLink(*target))
        if (const int error = DeleteFileAt(*target); error != 0)
            ThrowIoError(error, *target);
    out.Commit({});
    std::printf("Written: %s\n", target->c_str());
    return kExitDone;
}

// The command line's side of a patch: tells of refusals on standard error.
class CliPatchHost : public PatchHost {
public:
    void ErrorBox(const std::string& text) override { std::fprintf(stderr, "%s\n", EscapedName(text).c_str()); }
};

int Patch(const PatchArguments& args)
{
    const std::string& archive = args.archive;
    const std::string folder = WithoutTrailingSeparators(args.folder);
    if (IsRootFolder(folder)) {
        std::fprintf(stderr, "You can't select root directory!\n");
        return kExitError;
    }
    if (!IsFolder(folder)) {
        std::fprintf(stderr, "Directory doesn't exist: %s\n", EscapedName(folder).c_str());
        return kExitError;
    }
    // The patch walks the folder itself, once, and says "Nothing to patch!"
    // when no file of it applies.
    CliPatchHost host;
    TerminalDisplay display(stdout, stderr, IsTerminal(stderr));
    // Only a cancel leaves a result line besides success: "Patching canceled".
    const PatchOutcome outcome = PatchPbo(archive, folder, display, host, args.options);
    display.Finish();
    if (outcome.result == PatchResult::Patched) {
        if (outcome.mergedDuplicates > 0)
            std::fprintf(stderr, "%s\n", MergedDuplicatesText(outcome.mergedDuplicates).c_str());
        return kExitDone;
    }
    return outcome.result == PatchResult::Canceled ? kExitCancelled : kExitError;
}

// The command line, parsed. Each command's paths are its positional
// arguments; options may stand anywhere among them, and "--" ends them.
class CommandLine {
public:
    CommandLine()
    {
        app_.set_help_flag("-h,--help");
        app_.set_version_flag("--version", std::string(kProgramNameText) + kVersionText);
        app_.require_subcommand(1);
        // "/x" is a path (on Windows too, where "/" is a separator), never an option.
        app_.allow_windows_style_options(false);

        pack_ = app_.add_subcommand("pack");
        pack_->add_option("FOLDER", pack.folder)->required();
        packArchive_ = pack_->add_option("ARCHIVE");
        pack_->add_flag("--no-backup", noBackup_);
        prefix_ = pack_->add_option("--prefix")->type_name("PATH");
        property_ = pack_->add_option("--property")->type_name("KEY=VALUE");
        for (CLI::Option* option : {prefix_, property_})
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        pack_->add_flag("--sha1", sha1_);
        pack_->add_flag("--no-sha1", noSha1_);
        binarize_ = pack_->add_flag("--binarize-config{later}", binarizeForm_);

        unpack_ = app_.add_subcommand("unpack");
        unpack_->add_option("ARCHIVE", unpack.archive)->required();
        unpack_->add_flag("--replace", unpack.replace);
        unpack_->add_flag("--properties", unpack.properties);
        unpack_->add_flag("--into-prefix", unpack.intoPrefix);
        unpack_->add_flag("--config-text", unpack.configText);

        list_ = app_.add_subcommand("list");
        list_->add_option("ARCHIVE", archive)->required();

        extract_ = app_.add_subcommand("extract");
        extract_->add_option("ARCHIVE", extract.archive)->required();
        extract_->add_option("NAME", extract.names)->required();
        extract_->add_option("--to", extract.to)->type_name("DIR");

        cat_ = app_.add_subcommand("cat");
        cat_->add_option("ARCHIVE", archive)->required();
        cat_->add_option("NAME", name)->required();

        check_ = app_.add_subcommand("check");
        check_->add_option("ARCHIVE", archive)->required();

        patch_ = app_.add_subcommand("patch");
        patch_->add_option("ARCHIVE", patch.archive)->required();
        patch_->add_option("FOLDER", patch.folder)->required();
        patch_->add_flag("--no-backup", noBackup_);

        config_ = app_.add_subcommand("config");
        config_->add_option("FILE", config.file)->required();
        configTo_ = config_->add_option("--to")->type_name("OUT");
        config_->add_flag("--ofp", config.ofp);
    }

    // Parses the arguments; a status to exit with when that is all there is
    // to do (help, version, a usage error).
    std::optional<int> Parse(int argc, char** argv)
    {
        try {
            app_.parse(PathsAfterDoubleDash(argc, argv));
        } catch (const CLI::CallForHelp&) {
            WriteOut(UsageText(CommandName()));
            return kExitDone;
        } catch (const CLI::CallForVersion& version) {
            WriteLineOut(version.what());
            return kExitDone;
        } catch (const CLI::ParseError& error) {
            return UsageError(CommandName(), Problem(error));
        }
        pack.options.createBackups = patch.options.createBackups = !noBackup_;
        if (sha1_ && noSha1_)
            return UsageError("pack", "--sha1 and --no-sha1 exclude each other");
        if (sha1_)
            pack.options.sha1Trailer = Sha1Trailer::Always;
        else if (noSha1_)
            pack.options.sha1Trailer = Sha1Trailer::Never;
        if (packArchive_->count() > 0)
            pack.archive = NativePath(packArchive_->as<std::string>());
        if (binarize_->count() > 0) {
            if (binarizeForm_ != "later" && binarizeForm_ != "ofp")
                return UsageError("pack", "--binarize-config takes =ofp or no value, not =" + binarizeForm_);
            pack.options.transformEntries =
                BinarizeConfigs(binarizeForm_ == "ofp" ? BinarizedForm::Ofp : BinarizedForm::Later);
        }
        if (configTo_->count() > 0)
            config.to = NativePath(configTo_->as<std::string>());
        // --prefix P is --property prefix=P; together they count in the order given.
        std::size_t prefixes = 0;
        std::size_t properties = 0;
        for (const CLI::Option* option : pack_->parse_order()) {
            if (option == prefix_) {
                pack.options.propertyOverrides.push_back({"prefix", prefix_->results()[prefixes++]});
            } else if (option == property_) {
                const std::string& text = property_->results()[properties++];
                const std::size_t equals = text.find('=');
                if (equals == std::string::npos)
                    return UsageError("pack", "--property takes KEY=VALUE, not " + text);
                pack.options.propertyOverrides.push_back({text.substr(0, equals), text.substr(equals + 1)});
            }
        }
        for (std::string* path : {&pack.folder, &unpack.archive, &extract.archive, &extract.to,
                                  &patch.archive, &patch.folder, &config.file})
            *path = NativePath(*path);
        return std::nullopt;
    }

    // The command given.
    std::string CommandName() const
    {
        const auto chosen = app_.get_subcommands();
        return chosen.empty() ? std::string() : chosen.front()->get_name();
    }

    PackArguments pack;
    UnpackArguments unpack;
    ExtractArguments extract;
    PatchArguments patch;
    ConfigArguments config;
    std::string archive;  // of list, cat and check
    std::string name;     // of cat

private:
    // The arguments with every path that stands before "--" moved to just
    // after it, in order, so that paths may stand on both sides of "--"
    // (extract a.pbo ok.txt -- -x.txt): the parser takes no path before "--"
    // once a command's required paths are there. Options keep their places,
    // with the value of those that take one. In the parser's order: last
    // argument first.
    static std::vector<std::string> PathsAfterDoubleDash(int argc, char** argv)
    {
        std::vector<std::string> args(argv + 1, argv + argc);
        const auto dash = std::find(args.begin(), args.end(), "--");
        std::vector<std::string> options;
        std::vector<std::string> paths;
        bool command = false;
        for (auto it = args.begin(); it != dash; ++it) {
            const bool option = it->size() > 1 && it->front() == '-';
            if (!option && !command) {
                options.push_back(*it);  // the command's name
                command = true;
            } else if (option) {
                options.push_back(*it);
                if ((*it == "--to" || *it == "--prefix" || *it == "--property") && it + 1 != dash)
                    options.push_back(*++it);
            } else {
                paths.push_back(*it);
            }
        }
        if (dash == args.end() || paths.empty())
            return {args.rbegin(), args.rend()};
        std::vector<std::string> result = std::move(options);
        result.push_back("--");
        result.insert(result.end(), paths.begin(), paths.end());
        result.insert(result.end(), dash + 1, args.end());
        return {result.rbegin(), result.rend()};
    }

    // What is wrong, in one line.
    std::string Problem(const CLI::ParseError& error) const
    {
        const std::string command = CommandName();
        if (dynamic_cast<const CLI::ExtrasError*>(&error) || dynamic_cast<const CLI::RequiredError*>(&error)) {
            if (command.empty()) {
                const std::vector<std::string> extra = app_.remaining();
                if (extra.empty())
                    return "no command given";
                if (extra.front().size() > 1 && extra.front()[0] == '-')
                    return "unknown option " + extra.front();
                return "unknown command " + extra.front();
            }
            const std::vector<std::string> extra = app_.get_subcommand(command)->remaining();
            if (!extra.empty() && extra.front().size() > 1 && extra.front()[0] == '-')
                return "unknown option " + extra.front();
            return "expects " + PathsOf(command);
        }
        // "--to: 1 required DIR missing"
        const std::string text = error.what();
        const std::size_t colon = text.find(':');
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && colon != std::string::npos &&
            text.ends_with(" missing"))
            return text.substr(0, colon) + " needs a value";
        return text;
    }

    static std::string PathsOf(const std::string& command)
    {
        if (command == "pack")
            return "a folder and at most one archive";
        if (command == "extract")
            return "an archive and at least one name";
        if (command == "cat")
            return "an archive and one name";
        if (command == "patch")
            return "an archive and a folder";
        if (command == "config")
            return "one file";
        return "one archive";
    }

    CLI::App app_{"", "tarnwell-cli"};
    CLI::App* pack_ = nullptr;
    CLI::App* unpack_ = nullptr;
    CLI::App* list_ = nullptr;
    CLI::App* extract_ = nullptr;
    CLI::App* cat_ = nullptr;
    CLI::App* check_ = nullptr;
    CLI::App* patch_ = nullptr;
    CLI::App* config_ = nullptr;
    CLI::Option* packArchive_ = nullptr;
    CLI::Option* prefix_ = nullptr;
    CLI::Option* property_ = nullptr;
    CLI::Option* binarize_ = nullptr;
    CLI::Option* configTo_ = nullptr;
    std::string binarizeForm_;
    bool noBackup_ = false;
    bool sha1_ = false;
    bool noSha1_ = false;
};

int RunCommand(int argc, char** argv)
{
    CommandLine line;
    if (const std::optional<int> status = line.Parse(argc, argv))
        return *status;
    const std::string command = line.CommandName();
    InstallInterruptHandler();
    if (command == "pack")
        return Pack(line.pack);
    if (command == "unpack")
        return Unpack(line.unpack);
    if (command == "list")
        return List(line.archive);
    if (command == "extract")
        return Extract(line.extract);
    if (command == "cat")
        return Cat(line.archive, line.name);
    if (command == "check")
        return Check(line.archive);
    if (command == "config")
        return Config(line.config);
    return Patch(line.patch);
}

}  // namespace

int main(int argc, char** argv)
{
    int status = kExitError;
    try {
        status = RunCommand(argc, argv);
    } catch (const std::exception& error) {
        ReportError(error);
        if (const auto* io = dynamic_cast<const IoError*>(&error); io && io->path() == kStandardOutput)
            standardOutputFailed = true;
        status = kExitError;
    }
    return Flushed(status);
}
