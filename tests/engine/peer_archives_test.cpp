// Archives written by other PBO tools and by the games' own tools, read from
// the shared fixtures folder beside the project (skipped when it is absent).

#include "engine/file_io.h"
#include "engine/pbo_format.h"
#include "engine/unpacker.h"
#include "tests/support/fake_display.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarnwell {
namespace {

namespace fs = std::filesystem;
using test::FakeDisplay;
using test::TempFolder;

// One fixture archive and what reading it must give: its file name in the fixtures folder, the
// files it unpacks to, its header properties as key and value pairs in header order, and which
// trailer follows its data.
struct PeerArchive {
    const char* file;
    std::vector<std::pair<std::string, std::uint64_t>> files;  // unpacked name and size, in header order
    std::vector<std::pair<std::string, std::string>> properties;
    // Which trailer, if any, follows the entry data. ShowsItsPropertiesAndTrailer compares it with
    // what ReadPboTrailer finds, and UnpacksToTheDescribedFiles with the outcome's sha1Trailer
    // flag.
    PboTrailer::Kind trailer;
};

// Test names and failure messages show the archive's file name.
void PrintTo(const PeerArchive& peer, std::ostream* out)
{
    *out << peer.file;
}

// The first four archives list no properties and no trailer. The last three end in a SHA-1
// trailer.
const PeerArchive kPeers[] = {
    {"ofp_addon_fixture.pbo",
     {{"config.bin", 110}, {"data/note.txt", 54}, {"stringtable.csv", 65}},
     {},
     PboTrailer::Kind::None},
    {"ofp_tri_debrief_campaign.pbo",
     {{"description.ext", 544},
      {"missions/TriDebrief.Demo/briefing.utf8.html", 302},
      {"missions/TriDebrief.Demo/mission.sqm", 639},
      {"missions/TriDebrief.Demo/overview.html", 135},
      {"overview.html", 143}},
     {},
     PboTrailer::Kind::None},
    {"ofp_triisl.pbo", {{"intro.abel/mission.sqm", 29}}, {}, PboTrailer::Kind::None},
    {"ofp_mission_fixture.Intro.pbo",
     {{"briefing.html", 61}, {"description.ext", 86}, {"mission.sqm", 161}},
     {},
     PboTrailer::Kind::None},
    {"arma_hemtt_photoshoot.pbo",
     {{"chroma.rvmat", 250}, {"config.bin", 1588}, {"script_component.hpp", 105}},
     {{"prefix", "x\\hemtt\\addons\\photoshoot"},
      {"hemtt", "1.15.2-local"},
      {"version", "0.3.0"},
      {"git", "d48326f576784369b186889a891e063a0e76408d"}},
     PboTrailer::Kind::Sha1},
    {"arma_game_exported_mission.VR.pbo",
     {{"description.ext", 364},
      {"functions/frontLineDrawer/fn_bezierInterpPts.sqf", 1485},
      {"functions/frontLineDrawer/fn_drawFrontLineArray.sqf", 5084},
      {"functions/frontLineDrawer/fn_drawFrontLineMarker.sqf", 3037},
      {"functions/frontLineDrawer/fn_padInterpPts.sqf", 1379},
      {"functions/helper/fn_createMarkerPosArray.sqf", 1429},
      {"init.sqf", 351},
      {"mission.sqm", 1307},
      {"script_macros.hpp", 1080}},
     {},
     PboTrailer::Kind::Sha1},
    {"arma_mikero_linux_utf8_name.pbo",
     {{"test.Malden/description.ext", 114},
      {"test.Malden/mission.sqm", 1232},
      {"test.Malden/\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.hpp", 0}},
     {{"Mikero", "libdepbo.so.0.5.50"}},
     PboTrailer::Kind::Sha1},
};

// One test instance runs per kPeers entry. SetUp loads the whole archive into bytes_, so each test
// can parse the header from memory and compare unpacked files with the raw data.
class PeerArchives : public ::testing::TestWithParam<PeerArchive> {
protected:
    void SetUp() override
    {
        // Without the fixtures folder every case is skipped rather than failed, and no file is
        // read.
        if (!fs::is_directory(TARNWELL_PEER_FIXTURES))
            GTEST_SKIP() << "no peer archives at " << TARNWELL_PEER_FIXTURES;
        source_ = std::string(TARNWELL_PEER_FIXTURES) + "/" + GetParam().file;
        bytes_ = test::ReadFile(source_);
    }

    // Parses the header from the in-memory copy. Whether a product header comes first is decided
    // from the archive's path by IsResistancePbo.
    PboHeader Header() const
    {
        MemorySource source({reinterpret_cast<const std::byte*>(bytes_.data()), bytes_.size()});
        BufferedReader reader(source, source_);
        return ReadPboHeader(reader, IsResistancePbo(source_));
    }

    // Full path of the fixture archive; it is also handed to each reader along with the data.
    std::string source_;
    std::string bytes_;
};

// Unpacks a copy inside a temporary folder, so the output lands beside the copy and not beside the
// fixture. It then walks the header entries in order to check each file's size and, for stored
// entries, its exact bytes.
TEST_P(PeerArchives, UnpacksToTheDescribedFiles)
{
    const PeerArchive& peer = GetParam();
    TempFolder folder;
    const std::string archive = folder / peer.file;
    test::WriteFile(archive, bytes_);
    FakeDisplay display;
    const UnpackOutcome outcome = UnpackPbo(archive, display);
    // The output folder is the archive path less its four-character extension, e.g.
    // .../ofp_triisl.pbo unpacks into .../ofp_triisl.
    const std::string output = archive.substr(0, archive.size() - 4);

    const PboHeader header = Header();
    // Fatal on a count mismatch, since the loop indexes header.entries by the fixture's list.
    ASSERT_EQ(header.entries.size(), peer.files.size());
    // Entry data lie back to back from dataOffset in header order, so offset tracks where entry
    // i's stored bytes start. It moves by the stored size whether or not the entry is compressed,
    // while total sums the unpacked sizes.
    std::uint64_t offset = header.dataOffset;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < peer.files.size(); ++i) {
        const auto& [name, size] = peer.files[i];
        const TPboEntry& entry = header.entries[i];
        const std::string content = test::ReadFile(output + "/" + name);
        EXPECT_EQ(content.size(), size) << name;
        // A stored entry comes out as its bytes in the data area.
        if (!IsCompressed(entry)) {
            EXPECT_EQ(content, bytes_.substr(offset, static_cast<std::uint32_t>(entry.DataSize))) << name;
        }
        offset += static_cast<std::uint32_t>(entry.DataSize);
        total += size;
    }
    // The outcome must agree with the fixture and the header: one file per listed entry, bytes
    // written equal to the summed unpacked sizes, the trailer flag set only for SHA-1 archives,
    // and the header extension as parsed.
    EXPECT_EQ(outcome.filesUnpacked, peer.files.size());
    EXPECT_EQ(outcome.bytesWritten, total);
    EXPECT_EQ(outcome.sha1Trailer, peer.trailer == PboTrailer::Kind::Sha1);
    EXPECT_EQ(outcome.headerExtension, header.extension);
}

// Compares the header's properties with the fixture's list, order included. It then reads the
// trailer from the archive file itself rather than from bytes_.
TEST_P(PeerArchives, ShowsItsPropertiesAndTrailer)
{
    const PeerArchive& peer = GetParam();
    const PboHeader header = Header();
    std::vector<std::pair<std::string, std::string>> properties;
    for (const PboProperty& p : header.properties)
        properties.emplace_back(p.key, p.value);
    EXPECT_EQ(properties, peer.properties);

    File file(source_, File::Mode::Read);
    BufferedReader reader(file, source_);
    // The trailer is read from just past the last entry's data, at dataOffset plus dataSize.
    const PboTrailer trailer = ReadPboTrailer(reader, header.dataOffset + header.dataSize);
    EXPECT_EQ(trailer.kind, peer.trailer);
    // No fixture is short of trailer bytes, and a matching digest is expected exactly when the
    // trailer is SHA-1.
    EXPECT_EQ(trailer.missing, 0u);
    EXPECT_EQ(trailer.sha1Matches, peer.trailer == PboTrailer::Kind::Sha1);
}

// Test names are the file name with every character that is not a letter or digit turned into '_',
// e.g. ofp_triisl.pbo becomes ofp_triisl_pbo.
INSTANTIATE_TEST_SUITE_P(Peers, PeerArchives, ::testing::ValuesIn(kPeers), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.file; *p; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
});

// Compressed entries get only a size check above, so this checks the start and end of two unpacked
// texts. The copy is named m.pbo, so its output folder is m.
TEST(PeerArchiveContents, CompressedEntriesUnpackToTheirText)
{
    if (!fs::is_directory(TARNWELL_PEER_FIXTURES))
        GTEST_SKIP() << "no peer archives at " << TARNWELL_PEER_FIXTURES;
    TempFolder folder;
    test::WriteFile(folder / "m.pbo", test::ReadFile(std::string(TARNWELL_PEER_FIXTURES) +
                                                     "/ofp_mission_fixture.Intro.pbo"));
    FakeDisplay display;
    UnpackPbo(folder / "m.pbo", display);
    const std::string sqm = test::ReadFile(folder / "m/mission.sqm");
    // The first 28 bytes are the mission file's first two lines, and its last three are the
    // closing brace, semicolon and newline.
    EXPECT_EQ(sqm.substr(0, 28), "version=12;\nclass Mission {\n");
    EXPECT_EQ(sqm.substr(sqm.size() - 3), "};\n");
    EXPECT_EQ(test::ReadFile(folder / "m/briefing.html").substr(0, 12), "<html><body>");
}

}  // namespace
}  // namespace tarnwell
