// tarnwell-cli: packs, unpacks and lists PBO archives from a terminal or a
// script, on the same engine and with the same texts as the window.

#include "cli/terminal_display.h"
#include "commands/patch.h"
#include "engine/cancel.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/packer.h"
#include "engine/path_helpers.h"
#include "engine/pbo_format.h"
#include "engine/unpacker.h"
#include "engine/version.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarnwell;
using tarnwell::cli::TerminalDisplay;

constexpr int kExitDone = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

const char kUsage[] =
    "Usage:\n"
    "  tarnwell-cli pack FOLDER [ARCHIVE] [--no-backup]\n"
    "      Packs FOLDER with all its sub-folders into ARCHIVE (default: FOLDER.pbo).\n"
    "      An archive that is replaced is kept as ARCHIVE.bak unless --no-backup is given.\n"
    "  tarnwell-cli unpack ARCHIVE\n"
    "      Unpacks ARCHIVE into the folder beside it that bears its name without \".pbo\".\n"
    "      That folder is emptied first.\n"
    "  tarnwell-cli list ARCHIVE\n"
    "      Lists the header properties (\"Property: key=value\"), then each entry as\n"
    "      data size, a tab, the name, a tab, the packing method, a tab, the original\n"
    "      size, and last the trailer (\"Trailer: none\", \"Trailer: SHA1, matches\"...).\n"
    "  tarnwell-cli patch ARCHIVE FOLDER [--no-backup]\n"
    "      Patches ARCHIVE in place: unpacks it into a hidden work folder beside it,\n"
    "      copies every file below FOLDER over it, packs it back into ARCHIVE (kept as\n"
    "      ARCHIVE.bak unless --no-backup is given) and removes the work folder.\n"
    "      Exit status 1 also when FOLDER is empty, ARCHIVE holds no entries or the\n"
    "      unpack stopped early; the archive is then left as it was.\n"
    "  tarnwell-cli --help | --version\n"
    "\n"
    "Exit status: 0 done, 1 error, 2 bad usage, 130 cancelled (Ctrl-C).\n";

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

int Usage(const std::string& problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "tarnwell-cli: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

void ReportError(const std::exception& error)
{
    std::fprintf(stderr, "%s\n", WithFullStop(error.what()).c_str());
    if (const auto* io = dynamic_cast<const IoError*>(&error); io && !io->path().empty())
        std::fprintf(stderr, "  %s\n", io->path().c_str());
}


int Pack(const std::vector<std::string>& args)
{
    PackOptions options;
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        if (arg == "--no-backup")
            options.createBackups = false;
        else if (arg.size() > 1 && arg[0] == '-')
            return Usage("unknown option " + arg);
        else
            paths.push_back(arg);
    }
    if (paths.empty() || paths.size() > 2)
        return Usage("pack takes a folder and at most one archive");
    const std::string folder = WithoutTrailingSeparators(paths[0]);
    if (folder == std::string(1, kPathSeparator)) {
        std::fprintf(stderr, "You can't pack root directory!\n");
        return kExitError;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "Directory doesn't exist: %s\n", folder.c_str());
        return kExitError;
    }
    const std::string archive = paths.size() == 2 ? paths[1] : folder + ".pbo";
    TerminalDisplay display(stdout, stderr, ::isatty(STDERR_FILENO));
    PackOutcome outcome = PackFolder(folder, archive, display, options);
    display.Finish();
    return outcome.cancelled ? kExitCancelled : kExitDone;
}

int Unpack(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage("unpack takes one archive");
    TerminalDisplay display(stdout, stderr, ::isatty(STDERR_FILENO));
    UnpackOutcome outcome = UnpackPbo(args[0], display);
    display.Finish();
    return outcome.cancelled ? kExitCancelled : kExitDone;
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

// The command line's side of a patch: copies with the file system, tells of
// problems on standard error.
class CliPatchHost : public PatchHost {
public:
    void ErrorBox(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    bool CopyFile(const std::string& source, const std::string& target) override
    {
        namespace fs = std::filesystem;
        std::error_code error;
        try {
            fs::copy_file(fs::path(source), fs::path(target), fs::copy_options::overwrite_existing, error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Cannot copy %s: %s\n", source.c_str(), e.what());
            return false;
        }
        if (!error)
            return true;
        std::fprintf(stderr, "Cannot copy %s to %s: %s\n", source.c_str(), target.c_str(), error.message().c_str());
        return false;
    }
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
            paths.push_back(arg);
    }
    if (paths.size() != 2)
        return Usage("patch takes an archive and a folder");
    const std::string& archive = paths[0];
    const std::string folder = WithoutTrailingSeparators(paths[1]);
    if (IsRootFolder(folder)) {
        std::fprintf(stderr, "You can't select root directory!\n");
        return kExitError;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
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
    TerminalDisplay display(stdout, stderr, ::isatty(STDERR_FILENO));
    const PatchResult result = PatchPbo(archive, folder, listing.lines.size(), display, host, options);
    display.Finish();
    if (result == PatchResult::Patched)
        return kExitDone;
    return CancelRequested() ? kExitCancelled : kExitError;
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
        if (command == "patch")
            return Patch(args);
        return Usage("unknown command " + command);
    } catch (const std::exception& error) {
        ReportError(error);
        return kExitError;
    }
}
