// The later games' add-ons: a folder's properties on pack, single entries
// read by name, and the archive check.

#include "engine/entry_reader.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/packer.h"
#include "engine/path_helpers.h"
#include "engine/pbo_check.h"
#include "engine/pbo_format.h"
#include "engine/pbo_properties.h"
#include "engine/sha1.h"
#include "engine/unpacker.h"
#include "tests/support/fake_display.h"
#include "tests/support/lzss_stream.h"
#include "tests/support/pbo_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell {
namespace {

using test::FakeDisplay;
using test::LzssStream;
using test::PboBuilder;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

using Properties = std::vector<std::pair<std::string, std::string>>;

// Turns PboProperty values into key/value pairs so that EXPECT_EQ can compare them with the
// tables' Properties and print them.
Properties AsPairs(const std::vector<PboProperty>& properties)
{
    Properties out;
    for (const PboProperty& p : properties)
        out.emplace_back(p.key, p.value);
    return out;
}

// Views the builder's bytes as a std::string so whole archives compare against expected text.
std::string AsString(const std::vector<std::byte>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The reverse of AsPairs: turns a test table into the PboProperty list that the pack options and
// the builders take.
std::vector<PboProperty> AsProperties(const Properties& pairs)
{
    std::vector<PboProperty> out;
    for (const auto& [k, v] : pairs)
        out.push_back({k, v});
    return out;
}

// The archive followed by a zero byte and the digest of what stands before it.
std::string WithSha1(const std::string& archive, bool good = true)
{
    // The digest covers every byte of the archive given. The zero byte placed before the trailer
    // is not part of it.
    Sha1 sha;
    sha.Update({reinterpret_cast<const std::byte*>(archive.data()), archive.size()});
    const Sha1Digest digest = sha.Finish();
    std::string trailer(reinterpret_cast<const char*>(digest.data()), digest.size());
    // Flipping the lowest bit of the first digest byte keeps the trailer's length but makes it
    // disagree with the archive.
    if (!good)
        trailer[0] = static_cast<char>(trailer[0] ^ 1);
    return archive + '\0' + trailer;
}

// The plain archive of a.txt holding "abc": 26 + 21 header bytes, 3 data bytes.
const std::string kPlainArchive = PboBuilder().Entry("a.txt", "abc").End().Bytes();

// --- Where a packed folder's properties come from ---

TEST(FolderPropertiesOnPack, TheFolderFilesAndOptionsGiveTheProperties)
{
    // Confirms the 50-byte arithmetic above, which the byte-for-byte comparisons below depend on.
    ASSERT_EQ(kPlainArchive.size(), 50u);
    // In the raw JSON, x\\y is an escaped backslash, so the prefix read from it is x\y.
    const std::string json = R"({"headers":[{"name":"prefix","value":"x\\y"},{"name":"version","value":"3"}]})";
    // A case with no properties must be refused with a message containing error. alsoStored lists
    // entries expected besides a.txt, such as a prefix file below the root that counts as an
    // ordinary file.
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // besides a.txt
        Properties overrides;
        std::optional<Properties> properties;  // nothing: refused
        const char* error = "";
        std::vector<std::string> alsoStored = {};  // entries besides a.txt
    } cases[] = {
        {"no file, no option: the plain archive", {}, {}, Properties{}},
        {"$PBOPREFIX$, the prefix alone", {{"$PBOPREFIX$", "x\\mod"}}, {}, Properties{{"prefix", "x\\mod"}}},
        {"$PBOPREFIX$.txt as prefix=, more lines after it",
         {{"$PBOPREFIX$.txt", "prefix=x\\mod\r\nversion=2\r\n"}}, {}, Properties{{"prefix", "x\\mod"}}},
        {"pboprefix.txt, blanks and letter case around prefix =",
         {{"pboprefix.txt", "  PREFIX =  x\\mod \t\n"}}, {}, Properties{{"prefix", "x\\mod"}}},
        {"a prefix file name in another letter case, with a byte order mark",
         {{"$PboPrefix$.TXT", "\xEF\xBB\xBFx\\mod"}}, {}, Properties{{"prefix", "x\\mod"}}},
        {"two prefix files that agree", {{"$PBOPREFIX$", "x\\mod\n"}, {"pboprefix.txt", "prefix=x\\mod"}}, {},
         Properties{{"prefix", "x\\mod"}}},
        {"an empty prefix file gives no prefix and is not stored", {{"$PBOPREFIX$", "\n"}}, {}, Properties{}},
        {"a prefix file below the root is an ordinary file", {{"sub/$PBOPREFIX$", "x\\mod"}}, {}, Properties{}, "",
         {"sub\\$PBOPREFIX$"}},
        {"pbo.json gives every property in its order", {{"pbo.json", json}}, {},
         Properties{{"prefix", "x\\y"}, {"version", "3"}}},
        {"pbo.json takes precedence over a prefix file", {{"PBO.JSON", json}, {"$PBOPREFIX$", "other\\mod"}}, {},
         Properties{{"prefix", "x\\y"}, {"version", "3"}}},
        {"pbo.json: other keys, escapes, a number, a legacy byte",
         {{"pbo.json", "{\"compress\": {\"exclude\": [\"*.paa\", 1, true, null]},\n \"headers\": [\n"
                       "  {\"name\": \"prefix\", \"value\": \"x\\\\\\u00e9t\\u00E9\"},\n"
                       "  {\"name\": \"n\", \"value\": 42},\n"
                       "  {\"name\": \"q\", \"value\": \"\\\"\xE9\\t\"}]}"}},
         {}, Properties{{"prefix", "x\\\xC3\xA9t\xC3\xA9"}, {"n", "42"}, {"q", "\"\xE9\t"}}},
        {"pbo.json without headers gives none", {{"pbo.json", "{\"compress\": false}"}}, {}, Properties{}},
        {"--prefix over a prefix file", {{"$PBOPREFIX$", "x\\mod"}}, {{"prefix", "y\\mod"}},
         Properties{{"prefix", "y\\mod"}}},
        {"--property over pbo.json: replaced where it stands, or appended", {{"pbo.json", json}},
         {{"version", "4"}, {"author", "me"}}, Properties{{"prefix", "x\\y"}, {"version", "4"}, {"author", "me"}}},
        {"options alone", {}, {{"prefix", "x\\opt"}}, Properties{{"prefix", "x\\opt"}}},
        // Refusals: nothing is written.
        {"a prefix beginning with \\", {{"$PBOPREFIX$", "\\x\\mod"}}, {}, std::nullopt, "must not begin with \\"},
        {"a prefix holding /", {{"pboprefix.txt", "x/mod"}}, {}, std::nullopt, "hold /: x/mod"},
        {"a prefix holding / in pbo.json", {{"pbo.json", R"({"headers":[{"name":"prefix","value":"a/b"}]})"}}, {},
         std::nullopt, "hold /"},
        {"a prefix holding / in an option", {}, {{"prefix", "a/b"}}, std::nullopt, "hold /"},
        {"a property without a name", {}, {{"", "v"}}, std::nullopt, "without a name"},
        {"prefix files that disagree", {{"$PBOPREFIX$", "x\\a"}, {"pboprefix.txt", "x\\b"}}, {}, std::nullopt,
         "prefix files disagree"},
        {"pbo.json that is not JSON", {{"pbo.json", R"({"headers":[],})"}}, {}, std::nullopt, "Not valid JSON"},
        {"pbo.json whose headers are not a list", {{"pbo.json", R"({"headers":{"prefix":"x"}})"}}, {},
         std::nullopt, "must be a list"},
        {"pbo.json with a header that has no value", {{"pbo.json", R"({"headers":[{"name":"prefix"}]})"}}, {},
         std::nullopt, "\"name\": text, \"value\": text"},
        {"pbo.json with a zero byte in a value", {{"pbo.json", R"({"headers":[{"name":"k","value":"a\u0000"}]})"}},
         {}, std::nullopt, "zero byte"},
    };
    // Each case packs in a fresh temporary folder, so files from one case never reach the next.
    for (const auto& c : cases) {
        TempFolder temp;
        const std::string folder = temp / "addon";
        WriteFile(folder + "/a.txt", "abc");
        for (const auto& [name, text] : c.files)
            WriteFile(folder + "/" + name, text);
        // The case's overrides go into propertyOverrides, which the case texts call --prefix and
        // --property; they win over the folder's files.
        PackOptions options = NoBackups();
        options.propertyOverrides = AsProperties(c.overrides);
        const std::string target = temp / "addon.pbo";
        FakeDisplay display;
        // A refusal must carry the case's text in its message and must leave no archive at the
        // target path.
        if (!c.properties) {
            try {
                PackFolder(folder, target, display, options);
                ADD_FAILURE() << c.what << ": not refused";
            } catch (const PboError& error) {
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.what << ": " << error.what();
            }
            EXPECT_FALSE(test::Exists(target)) << c.what;
            continue;
        }
        PackFolder(folder, target, display, options);
        const PboHeader header = ReadArchiveHeader(target);
        // header.properties is copied into a vector first, so AsPairs can take it whatever
        // container the header uses.
        EXPECT_EQ(AsPairs({header.properties.begin(), header.properties.end()}), *c.properties) << c.what;
        std::vector<std::string> names;
        for (const TPboEntry& e : header.entries)
            names.push_back(e.Name);
        // a.txt comes first and any alsoStored names follow it. Prefix files and pbo.json read as
        // properties are not stored as entries.
        std::vector<std::string> expectedNames = c.alsoStored;
        expectedNames.insert(expectedNames.begin(), "a.txt");
        EXPECT_EQ(names, expectedNames) << c.what;
        // The exact bytes are checked only when a.txt is the sole entry, because kPlainArchive
        // holds a.txt alone.
        if (c.alsoStored.empty()) {
            // With no properties BuildHeaderExtension gives no bytes, so the expected file is
            // kPlainArchive alone. A property named prefix also brings the SHA-1 trailer.
            const std::string body = AsString(BuildHeaderExtension(AsProperties(*c.properties))) + kPlainArchive;
            const bool prefixed = std::any_of(c.properties->begin(), c.properties->end(),
                                              [](const auto& p) { return p.first == "prefix"; });
            EXPECT_EQ(ReadFile(target), prefixed ? WithSha1(body) : body) << c.what;
        }
    }
}

TEST(FolderPropertiesOnPack, TheGivenExtensionStandsUnlessTheFolderOrOptionsGiveProperties)
{
    const std::vector<std::byte> productHeader(kResistanceProductHeader.begin(), kResistanceProductHeader.end());
    // With folder properties off, $PBOPREFIX$ is stored as an entry before a.txt, and the given
    // extension stays in front.
    const struct {
        const char* what;
        bool folderProperties;
        const char* prefixFile;  // nullptr: none
        std::string expected;
    } cases[] = {
        {"no property file: the given extension", true, nullptr, test::ResistanceProductHeader() + kPlainArchive},
        {"a property file replaces it (and its prefix brings the trailer)", true, "x\\mod",
         WithSha1(AsString(BuildHeaderExtension({{"prefix", "x\\mod"}})) + kPlainArchive)},
        {"folder properties off: the file is an entry and the extension stands", false, "x\\mod",
         test::ResistanceProductHeader() + PboBuilder().Entry("$PBOPREFIX$", "x\\mod").Entry("a.txt", "abc").End().Bytes()},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        WriteFile(temp / "f/a.txt", "abc");
        if (c.prefixFile)
            WriteFile(temp / "f/$PBOPREFIX$", c.prefixFile);
        PackOptions options = NoBackups();
        // The product header is given as the extension in every case. Only a property file read
        // from the folder replaces it.
        options.headerExtension = productHeader;
        options.folderProperties = c.folderProperties;
        FakeDisplay display;
        PackFolder(temp / "f", temp / "f.pbo", display, options);
        EXPECT_EQ(ReadFile(temp / "f.pbo"), c.expected) << c.what;
    }
}

// The product header is the extension that holds product=OFP: Resistance:
// properties written back and packed give it byte for byte.
TEST(FolderPropertiesOnPack, BuildsTheResistanceProductHeaderFromItsProperty)
{
    // The extension built from the single property product=OFP: Resistance is byte for byte the
    // product header.
    EXPECT_EQ(AsString(BuildHeaderExtension({{"product", "OFP: Resistance"}})), test::ResistanceProductHeader());
    // No properties give no extension bytes at all, not even an empty terminating record.
    EXPECT_TRUE(BuildHeaderExtension({}).empty());
}

// The trailer comes with a prefix, whatever gives it, unless the pack is told
// otherwise; a folder without properties still gives the plain archive.
TEST(FolderPropertiesOnPack, APrefixBringsTheSha1TrailerUnlessToldOtherwise)
{
    // A prefix brings the trailer whatever its key's letter case or value. An empty prefix and the
    // key spelled PREFIX both get one, while a version alone does not.
    const std::string prefixed = AsString(BuildHeaderExtension({{"prefix", "x\\mod"}})) + kPlainArchive;
    const std::string upper = AsString(BuildHeaderExtension({{"PREFIX", "x\\mod"}})) + kPlainArchive;
    const std::string emptyPrefix = AsString(BuildHeaderExtension({{"prefix", ""}})) + kPlainArchive;
    const std::string version = AsString(BuildHeaderExtension({{"version", "3"}})) + kPlainArchive;
    const std::string product = test::ResistanceProductHeader() + kPlainArchive;
    // The given extension is the product header as a byte vector, the type
    // PackOptions::headerExtension takes.
    const std::vector<std::byte> productHeader(kResistanceProductHeader.begin(), kResistanceProductHeader.end());
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // besides a.txt
        Sha1Trailer rule;
        std::string expected;
        std::vector<std::byte> given = {};  // PackOptions::headerExtension
    } cases[] = {
        {"no property file: the plain archive", {}, Sha1Trailer::IfPrefixed, kPlainArchive},
        {"no property file, --sha1", {}, Sha1Trailer::Always, WithSha1(kPlainArchive)},
        {"a prefix file", {{"$PBOPREFIX$", "x\\mod"}}, Sha1Trailer::IfPrefixed, WithSha1(prefixed)},
        {"a prefix file, --no-sha1", {{"$PBOPREFIX$", "x\\mod"}}, Sha1Trailer::Never, prefixed},
        {"a prefix file, --sha1", {{"$PBOPREFIX$", "x\\mod"}}, Sha1Trailer::Always, WithSha1(prefixed)},
        {"pbo.json with the key spelled PREFIX", {{"pbo.json", R"({"headers":[{"name":"PREFIX","value":"x\\mod"}]})"}},
         Sha1Trailer::IfPrefixed, WithSha1(upper)},
        {"pbo.json with an empty prefix", {{"pbo.json", R"({"headers":[{"name":"prefix","value":""}]})"}},
         Sha1Trailer::IfPrefixed, WithSha1(emptyPrefix)},
        {"pbo.json without a prefix", {{"pbo.json", R"({"headers":[{"name":"version","value":"3"}]})"}},
         Sha1Trailer::IfPrefixed, version},
        {"the product header given", {}, Sha1Trailer::IfPrefixed, product, productHeader},
        {"an extension with a prefix given", {}, Sha1Trailer::IfPrefixed, WithSha1(prefixed),
         BuildHeaderExtension({{"prefix", "x\\mod"}})},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        WriteFile(temp / "f/a.txt", "abc");
        for (const auto& [name, text] : c.files)
            WriteFile(temp / ("f/" + name), text);
        PackOptions options = NoBackups();
        options.sha1Trailer = c.rule;
        // Most cases leave given empty, so no extension is given and only the folder's files
        // decide the properties.
        options.headerExtension = c.given;
        FakeDisplay display;
        PackFolder(temp / "f", temp / "f.pbo", display, options);
        EXPECT_EQ(ReadFile(temp / "f.pbo"), c.expected) << c.what;
        // Only IfPrefixed archives must check clean. A Never archive with a prefix would draw the
        // finding "no SHA-1 trailer after a header with a prefix".
        if (c.rule == Sha1Trailer::IfPrefixed) {
            EXPECT_EQ(CheckPbo(temp / "f.pbo"), std::vector<std::string>{}) << c.what;
        }
    }
}

// The texts of an extension as the pack and the check see them.
TEST(FolderPropertiesOnPack, ReadsThePropertiesOfAnExtension)
{
    // Three properties, one with an empty value. Cuts of these bytes show which properties survive
    // a short extension.
    const std::vector<std::byte> made = BuildHeaderExtension({{"prefix", "x\\mod"}, {"v", ""}, {"k", "3"}});
    const struct {
        const char* what;
        std::vector<std::byte> extension;
        Properties properties;
    } cases[] = {
        {"none", {}, {}},
        {"as built", made, {{"prefix", "x\\mod"}, {"v", ""}, {"k", "3"}}},
        {"the product header",
         std::vector<std::byte>(kResistanceProductHeader.begin(), kResistanceProductHeader.end()),
         {{"product", "OFP: Resistance"}}},
        {"cut inside the last value", std::vector<std::byte>(made.begin(), made.end() - 3), {{"prefix", "x\\mod"}, {"v", ""}}},
        {"cut inside the first record", std::vector<std::byte>(made.begin(), made.begin() + 20), {}},
    };
    // ExtensionProperties returns the properties that stand whole before a cut. Cutting 3 bytes
    // drops only k=3, and cutting after 20 bytes leaves none.
    for (const auto& c : cases)
        EXPECT_EQ(AsPairs(ExtensionProperties(c.extension)), c.properties) << c.what;
}

// What unpack --properties writes, read back as pack reads it.
TEST(PropertyFileTexts, ReadBackAsWritten)
{
    // Rows cover quotes, backslashes, control characters, an empty value, 8-bit legacy bytes,
    // UTF-8 and a '/', all of which must come back unchanged.
    const Properties cases[] = {
        {},
        {{"prefix", "x\\y\\z"}, {"version", "3"}},
        {{"q", "\"quoted\" \\ back\\slash"}, {"ctl", std::string("\x01\t\n\x1f", 4)}, {"empty", ""}},
        {{"legacy", "\xE9t\xE9 \xFC\xDF"}, {"utf8", "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"}, {"slash", "a/b"}},
    };
    for (const Properties& c : cases) {
        // PboJsonText writes the pbo.json text and ParsePboJson reads it back; the file name given
        // appears only in error messages.
        const std::string text = PboJsonText(AsProperties(c));
        EXPECT_EQ(AsPairs(ParsePboJson(text, "pbo.json")), c) << text;
    }
    // The prefix file's text must give back the same prefix, legacy bytes and a blank inside it
    // included.
    for (const std::string prefix : {"x\\mod", "x\\\xE9t\xE9", "a b\\c"})
        EXPECT_EQ(ParsePrefixFile(PrefixFileText(prefix)), prefix);
}

// What unpack --properties writes for an archive's properties, packed again:
// the same properties, each byte kept. The prefix file goes only where it
// carries the prefix exactly; pbo.json wherever it does not.
TEST(PropertyFileTexts, GiveTheSamePropertiesBackThroughAFolder)
{
    // The file names come from the engine's constants, so the expected lists follow whatever names
    // pack reads.
    const std::string prefixFile = kPrefixFileName;
    const std::string json = kPboJsonName;
    const struct {
        const char* what;
        Properties properties;
        std::vector<std::string> files;
    } cases[] = {
        {"no properties: no file", {}, {}},
        {"a prefix alone: the prefix file", {{"prefix", "x\\mod"}}, {prefixFile}},
        {"a prefix with blanks inside", {{"prefix", "x\\my mod"}}, {prefixFile}},
        {"a prefix and others: both", {{"prefix", "x\\mod"}, {"version", "3"}}, {prefixFile, json}},
        {"a blank before the prefix", {{"prefix", " x\\y"}}, {json}},
        {"a blank after it", {{"prefix", "x\\y "}}, {json}},
        {"a tab after it", {{"prefix", "x\\y\t"}}, {json}},
        {"a carriage return after it", {{"prefix", "x\\y\r"}}, {json}},
        {"a line break inside it", {{"prefix", "x\\y\nz"}}, {json}},
        {"a prefix that reads as prefix=", {{"prefix", "prefix=x"}}, {json}},
        {"a prefix that reads as PREFIX =", {{"prefix", "PREFIX = x\\y"}}, {json}},
        {"a prefix that begins with a byte order mark", {{"prefix", "\xEF\xBB\xBFx\\y"}}, {json}},
        {"an empty prefix", {{"prefix", ""}}, {json}},
        {"the key spelled PREFIX", {{"PREFIX", "x\\mod"}}, {json}},
        {"a blank prefix and others", {{"prefix", " x\\y"}, {"version", "3"}}, {json}},
        {"the product header's property", {{"product", "OFP: Resistance"}}, {json}},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        const std::string folder = temp / "f";
        WriteFile(folder + "/a.txt", "abc");
        // PropertyFilesFor returns an optional text for each file. Either, both or neither may be
        // present.
        const PropertyFileTexts texts = PropertyFilesFor(AsProperties(c.properties));
        std::vector<std::string> written;
        if (texts.prefixFile) {
            WriteFile(folder + "/" + prefixFile, *texts.prefixFile);
            written.push_back(prefixFile);
        }
        if (texts.pboJson) {
            WriteFile(folder + "/" + json, *texts.pboJson);
            written.push_back(json);
        }
        // A prefix file is written only when reading it back yields the prefix exactly. A blank or
        // line break at the edges, a value that reads as prefix=, a byte order mark, an empty
        // value or the key spelled PREFIX would change it or be lost, so pbo.json carries those.
        EXPECT_EQ(written, c.files) << c.what;
        const FolderProperties read = ReadFolderProperties(folder);
        // found must be false exactly when no file was written, that is for an empty property
        // list.
        EXPECT_EQ(read.found, !c.properties.empty()) << c.what;
        EXPECT_EQ(AsPairs(read.properties), c.properties) << c.what;
    }
}

// pbo.json is JSON or nothing: what another reader could take otherwise is
// refused, naming the file.
TEST(PropertyFileTexts, RefusesAPboJsonThatIsNotJson)
{
    // Builds a pbo.json whose single header value is the raw text given, so each refused spelling
    // is tested as a value.
    const auto header = [](const std::string& value) {
        return R"({"headers":[{"name":"n","value":)" + value + "}]}";
    };
    const struct {
        std::string text;
        const char* problem;
    } refused[] = {
        {header("-"), "a digit expected"},
        {header("1.2.3e--"), "'}' expected"},
        {header("1.2.3"), "'}' expected"},
        {header("1e--"), "a digit expected"},
        {header("--1"), "a digit expected"},
        {header("1."), "a digit expected"},
        {header(".5"), "a value expected"},
        {header("+1"), "a value expected"},
        {header("01"), "a number with a leading zero"},
        {header("-01"), "a number with a leading zero"},
        {header("1e"), "a digit expected"},
        {header("1E+"), "a digit expected"},
        {header("0x10"), "'}' expected"},
        {header("1-2"), "'}' expected"},
        {header("Infinity"), "a value expected"},
        {header("tru"), "a value expected"},
        {header("truex"), "'}' expected"},
        {R"({"headers":[],"headers":[{"name":"prefix","value":"x"}]})", "the name \"headers\" given twice at byte 14"},
        {R"({"headers":[{"name":"prefix","value":"x","value":"y"}]})", "the name \"value\" given twice"},
        {R"({"headers":[{"name":"a","name":"b","value":"y"}]})", "the name \"name\" given twice"},
        {R"({"compress":{"exclude":[],"exclude":[]},"headers":[]})", "the name \"exclude\" given twice"},
        {R"({"headers":[]})" "\n{}", "text after the end of the JSON value"},
    };
    for (const auto& c : refused) {
        try {
            ParsePboJson(c.text, "mod/pbo.json");
            ADD_FAILURE() << c.text << ": taken";
        } catch (const PboError& error) {
            const std::string message = error.what();
            // Every message starts with "Not valid JSON (", holds the problem and the byte
            // position inside the parentheses, and ends with the file name given. "):
            // mod/pbo.json" is 15 characters.
            EXPECT_EQ(message.rfind("Not valid JSON (", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << c.text << ": " << message;
            EXPECT_EQ(message.substr(message.size() - 15), "): mod/pbo.json") << message;
        }
    }
    // Numbers as JSON spells them are taken, spelled as they are.
    for (const std::string number : {"0", "-0", "7", "-12", "0.5", "12.50", "1e5", "1E+2", "-3.25e-07", "10"}) {
        // The blanks around the number are JSON whitespace, not part of the value. The value keeps
        // the spelling, so "12.50" and "1E+2" are not normalised.
        const std::vector<PboProperty> properties = ParsePboJson(header(" " + number + " "), "pbo.json");
        ASSERT_EQ(properties.size(), 1u) << number;
        EXPECT_EQ(properties[0].value, number);
    }
    // The same name in different objects is no repetition.
    EXPECT_EQ(AsPairs(ParsePboJson(R"({"headers":[{"name":"a","value":"1"},{"name":"b","value":"2"}]})", "pbo.json")),
              (Properties{{"a", "1"}, {"b", "2"}}));
}

// Two files that a case-insensitive system would take for one: which one
// counts is not guessed. (Windows cannot hold both.)
TEST(FolderPropertiesOnPack, RefusesPboJsonInTwoLetterCases)
{
#ifdef _WIN32
    // On Windows the two spellings are one file, so the situation cannot be set up.
    GTEST_SKIP() << "one file on this system";
#else
    TempFolder temp;
    WriteFile(temp / "f/a.txt", "abc");
    WriteFile(temp / "f/pbo.json", R"({"headers":[{"name":"prefix","value":"x\\a"}]})");
    // The two files give different prefixes, so taking either one silently would change the
    // archive.
    WriteFile(temp / "f/PBO.JSON", R"({"headers":[{"name":"prefix","value":"x\\b"}]})");
    FakeDisplay display;
    try {
        PackFolder(temp / "f", temp / "f.pbo", display, NoBackups());
        ADD_FAILURE() << "taken";
    } catch (const PboError& error) {
        const std::string message = error.what();
        // The message names the folder and both spellings found.
        EXPECT_NE(message.find("More than one pbo.json in " + (temp / "f")), std::string::npos) << message;
        EXPECT_NE(message.find("pbo.json"), std::string::npos) << message;
        EXPECT_NE(message.find("PBO.JSON"), std::string::npos) << message;
    }
    // The refusal comes before anything is written, so no archive exists afterwards.
    EXPECT_FALSE(test::Exists(temp / "f.pbo"));
#endif
}

// A property file of the bound's size is read; one byte more is refused,
// naming it.
TEST(FolderPropertiesOnPack, ReadsPropertyFilesUpToTheSizeBound)
{
    // Pads the text with spaces to an exact size. Both formats ignore trailing blanks, so the
    // padding changes the size but not the prefix read.
    const auto padded = [](std::string text, std::size_t size) {
        text.resize(size, ' ');
        return text;
    };
    const std::string json = R"({"headers":[{"name":"prefix","value":"x\\mod"}]})";
    const struct {
        const char* file;
        std::string text;
        bool taken;
    } cases[] = {
        {"$PBOPREFIX$", padded("x\\mod\n", kMaxPropertyFileSize), true},
        {"$PBOPREFIX$", padded("x\\mod\n", kMaxPropertyFileSize + 1), false},
        {"pbo.json", padded(json, kMaxPropertyFileSize), true},
        {"pbo.json", padded(json, kMaxPropertyFileSize + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.text.size()) + " bytes");
        TempFolder temp;
        const std::string folder = temp / "f";
        WriteFile(folder + "/" + c.file, c.text);
        if (c.taken) {
            // A file of exactly kMaxPropertyFileSize bytes is read as usual and gives the prefix.
            EXPECT_EQ(AsPairs(ReadFolderProperties(folder).properties), (Properties{{"prefix", "x\\mod"}}));
            continue;
        }
        try {
            ReadFolderProperties(folder);
            ADD_FAILURE() << "taken";
        } catch (const PboError& error) {
            // One byte over the bound is refused before parsing, and the message names the full
            // path of the file.
            EXPECT_EQ(std::string(error.what()), "Property file larger than 1 MiB: " + JoinPath(folder, c.file));
        }
    }
}

// --- Single entries ---

class SingleEntries : public ::testing::Test {
protected:
    // Writes the bytes to test.pbo in the fixture's temporary folder and returns its path, so each
    // test works on a real file.
    std::string Archive(const std::string& bytes)
    {
        const std::string path = temp_ / "test.pbo";
        WriteFile(path, bytes);
        return path;
    }
    // The entry's bytes through the archive opened once and its index of
    // names, as extract and cat read it; the one-off search and read must
    // agree.
    std::string Read(const std::string& archive, const std::string& name)
    {
        EntryArchive opened(archive);
        const std::optional<std::size_t> index = opened.Find(name);
        // The index found through the opened archive must equal FindEntry's result on a header
        // read afresh from the path.
        EXPECT_EQ(index, FindEntry(ReadArchiveHeader(archive), name)) << name;
        if (!index)
            return "<none>";
        std::string out;
        // Read hands over the entry's bytes in chunks through the callback. They are appended in
        // order to rebuild the whole entry.
        opened.Read(*index, [&out](std::span<const std::byte> bytes) {
            out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
        std::string once;
        // ReadEntryData reads by path using the header the opened archive holds, and must give the
        // same bytes as the opened archive.
        ReadEntryData(archive, opened.Header(), *index, [&once](std::span<const std::byte> bytes) {
            once.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
        EXPECT_EQ(once, out) << name;
        return out;
    }
    TempFolder temp_;
};

TEST_F(SingleEntries, FindsByStoredNameWithEitherSeparatorInAnyLetterCase)
{
    // Four literal bytes and then Ref(4, 4), which repeats the four bytes just written, unpack to
    // "abcdabcd". The checksum is that of the unpacked text.
    const std::string packed = LzssStream().Literal("abcd").Ref(4, 4).WithChecksumOf("abcdabcd");
    // The product header comes first, so entries are found behind an extension. cold.txt is stored
    // compressed with an original size of 8.
    const std::string archive = Archive(test::ResistanceProductHeader() + PboBuilder()
                                                                            .Entry("Data\\Tank.p3d", "P3D")
                                                                            .Record("cold.txt", kPackingMethodCprs, 8, 0,
                                                                                    0, packed.size())
                                                                            .Data(packed)
                                                                            .Entry("d\xFCn\\\xE9t\xE9.txt", "legacy")
                                                                            .Entry("last.txt", "")
                                                                            .End()
                                                                            .Bytes());
    const struct {
        const char* name;
        const char* bytes;
    } cases[] = {
        {"Data\\Tank.p3d", "P3D"},   {"data/tank.P3D", "P3D"},    {"COLD.TXT", "abcdabcd"},
        {"d\xFCn/\xE9t\xE9.txt", "legacy"}, {"D\xFCN\\\xE9T\xE9.TXT", "legacy"}, {"last.txt", ""},
        {"d\xDCn/\xE9t\xE9.txt", "<none>"},  // letters outside ASCII keep their case
        {"Data", "<none>"},          {"tank.p3d", "<none>"},      {"", "<none>"},
    };
    // Lookup ignores ASCII letter case and treats '/' and '\' alike. Bytes outside ASCII must
    // match exactly, and a folder name or a bare file name finds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(Read(archive, c.name), c.bytes) << c.name;
}

TEST_F(SingleEntries, TakeTheExactSpellingThenTheEntryThatAnUnpackLeaves)
{
    // An unpack writes entries in order, so of one name the last stays; on
    // Windows names equal but for letter case are one file, so the last of
    // them all stays.
#ifdef _WIN32
    constexpr bool kCaseIsOneFile = true;
#else
    // This constant chooses the expected entry where Windows merges names that differ only in
    // letter case.
    constexpr bool kCaseIsOneFile = false;
#endif
    const std::string longName(300, 'n');
    // Duplicates, case variants, long names that share their first 300 bytes and an alias with
    // ".." give each lookup rule a case to decide.
    const std::string archive = Archive(PboBuilder()
                                            .Entry("dup.txt", "first")
                                            .Entry("DUP.TXT", "upper")
                                            .Entry("dup.txt", "last")
                                            .Entry("Mixed\\A.txt", "one")
                                            .Entry("mixed/a.TXT", "two")
                                            .Entry(longName + "a", "long a")
                                            .Entry(longName + "b", "long b")
                                            .Entry("z\\..\\b", "alias")
                                            .Entry("b", "plain b")
                                            .End()
                                            .Bytes());
    const struct {
        std::string name;
        const char* bytes;
    } cases[] = {
        {"dup.txt", "last"},                              // exact duplicates: the last
        {"DUP.TXT", kCaseIsOneFile ? "last" : "upper"},  // the exact spelling, where it is another file
        {"Dup.Txt", "last"},                              // no exact spelling: the last of the letter cases
        {"Mixed/A.txt", kCaseIsOneFile ? "two" : "one"},  // separators count as the same
        {"mixed\\a.TXT", "two"},
        {"MIXED\\A.TXT", "two"},
        {longName + "a", "long a"},  // whole names, however long
        {longName + "B", "long b"},
        {longName, "<none>"},
        {"b", "plain b"},  // a name is not found through another's alias
        {"z/../b", "alias"},
    };
    // An exact spelling wins; without one, the last of the case variants wins. "b" does not reach
    // the alias "z\..\b", and "z/../b" finds the alias by its own stored name.
    for (const auto& c : cases)
        EXPECT_EQ(Read(archive, c.name), c.bytes) << c.name;
}

#ifndef _WIN32  // Windows renames no file over one that is open
// Every entry comes from the file whose header was read: an archive that
// another program (or the extract itself) puts another file in place of
// meanwhile is still read whole.
TEST_F(SingleEntries, ComeFromTheFileOpenedWhateverTakesItsName)
{
    // Two entries with short data. The replacement archive below holds one longer entry at
    // different offsets.
    const std::string archive = Archive(PboBuilder().Entry("a.txt", "first a").Entry("b.txt", "first b").End().Bytes());
    // The archive is opened, and its header read, before the file at its path is replaced.
    EntryArchive opened(archive);
    WriteFile(temp_ / "other.pbo", PboBuilder().Entry("x", "0123456789abcdefghij").End().Bytes());
    // On POSIX, rename replaces the path while the open handle keeps pointing at the first file.
    ASSERT_EQ(std::rename((temp_ / "other.pbo").c_str(), archive.c_str()), 0);
    for (const auto& [name, bytes] : {std::pair{"a.txt", "first a"}, std::pair{"b.txt", "first b"}}) {
        std::string out;
        // value() throws if the name is not found, so a lost entry fails the test rather than
        // reading index zero.
        opened.Read(opened.Find(name).value(), [&out](std::span<const std::byte> data) {
            out.append(reinterpret_cast<const char*>(data.data()), data.size());
        });
        EXPECT_EQ(out, bytes);
    }
}
#endif

TEST_F(SingleEntries, RefusesWhatCannotBeRead)
{
    // WithChecksum(1) sets a checksum that does not match "abcdabcd", so unpacking must fail on
    // it.
    const std::string bad = LzssStream().Literal("abcd").Ref(4, 4).WithChecksum(1);
    const struct {
        const char* what;
        std::string archive;
        const char* error;
    } cases[] = {
        {"an archive cut short", PboBuilder().Entry("a.txt", "abc").End().Bytes().substr(0, 49), "Read beyond end of file"},
        {"a wrong checksum", PboBuilder().Record("a.txt", kPackingMethodCprs, 8, 0, 0, bad.size()).End().Data(bad).Bytes(),
         "Checksum mismatch of the compressed data for entry a.txt"},
        {"an unknown method", PboBuilder().Record("a.txt", 0x01020304, 0, 0, 0, 1).End().Data("x").Bytes(),
         "Unknown packing method 0x01020304 for entry a.txt"},
        {"a negative size before it", PboBuilder().Record("n", 0, 0, 0, 0, 0xFFFFFFFF).Entry("a.txt", "abc").End().Bytes(),
         "Invalid data size for entry n"},
    };
    for (const auto& c : cases) {
        const std::string archive = Archive(c.archive);
        try {
            Read(archive, "a.txt");
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const TarnwellError& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.what << ": " << error.what();
        }
    }
}

// --- The check ---

TEST(CheckPbo, OneLinePerFinding)
{
    // lzss unpacks to 8 bytes with a matching checksum, badLzss carries a checksum that does not
    // match, and lzss4 is four literal bytes only.
    const std::string lzss = LzssStream().Literal("abcd").Ref(4, 4).WithChecksumOf("abcdabcd");
    const std::string badLzss = LzssStream().Literal("abcd").Ref(4, 4).WithChecksum(7);
    const std::string lzss4 = LzssStream().Literal("wxyz").WithChecksumOf("wxyz");
    // The archive followed by a zero byte and the digest of what stands before it.
    const auto withSha1 = WithSha1;
    // An extension holding only a prefix, placed in front of archives that need one.
    const std::string prefixed = AsString(BuildHeaderExtension({{"prefix", "x\\mod"}}));
    const struct {
        const char* what;
        // Each finding is one line, starting with "Entry <name>:", "Trailer:" or "Data area:".
        // Entry findings follow the archive's order, and an archive without findings gives an
        // empty list.
        std::string archive;
        std::vector<std::string> findings;
    } cases[] = {
        {"a plain archive", kPlainArchive, {}},
        {"the product header, no trailer", test::ResistanceProductHeader() + kPlainArchive, {}},
        {"a prefix and a matching trailer", withSha1(prefixed + kPlainArchive, true), {}},
        {"a compressed entry that unpacks",
         PboBuilder().Record("c.txt", kPackingMethodCprs, 8, 0, 0, lzss.size()).End().Data(lzss).Bytes(), {}},
        {"two compressed entries in a row",
         PboBuilder()
             .Record("c.txt", kPackingMethodCprs, 8, 0, 0, lzss.size())
             .Record("d.txt", kPackingMethodCprs, 4, 0, 0, lzss4.size())
             .End()
             .Data(lzss)
             .Data(lzss4)
             .Bytes(),
         {}},
        {"two compressed entries, the first with stored bytes after its checksum",
         PboBuilder()
             .Record("c.txt", kPackingMethodCprs, 8, 0, 0, lzss.size() + 3)
             .Record("d.txt", kPackingMethodCprs, 4, 0, 0, lzss4.size())
             .End()
             .Data(lzss + "pad")
             .Data(lzss4)
             .Bytes(),
         {}},
        {"a trailer that does not match", withSha1(kPlainArchive, false), {"Trailer: the SHA-1 does not match"}},
        {"a prefix without a trailer", prefixed + kPlainArchive,
         {"Trailer: no SHA-1 trailer after a header with a prefix"}},
        {"a prefix key spelled PREFIX without a trailer",
         AsString(BuildHeaderExtension({{"version", "1"}, {"PREFIX", "x\\mod"}})) + kPlainArchive,
         {"Trailer: no SHA-1 trailer after a header with a prefix"}},
        {"keys that only hold prefix, no trailer",
         AsString(BuildHeaderExtension({{"prefix2", "x"}, {"pre", "fix"}})) + kPlainArchive, {}},
        {"a wrong checksum, then a stored entry",
         PboBuilder().Record("c.txt", kPackingMethodCprs, 8, 0, 0, badLzss.size()).Data(badLzss).Entry("b", "b").End().Bytes(),
         {"Entry c.txt: checksum mismatch of the compressed data"}},
        {"an unknown method", PboBuilder().Record("u", 0x01020304, 0, 0, 0, 1).End().Data("x").Bytes(),
         {"Entry u: unknown packing method 0x01020304"}},
        {"names that escape, name no file or are another name's alias",
         PboBuilder().Entry("..\\up.txt", "1").Entry("\\root.txt", "2").Entry("dir\\", "3").Entry("a\\..\\ok", "4")
             .Entry("data\\.\\a.txt", "5").Entry("a\\\\b", "6").Entry("ok", "7").End().Bytes(),
         {"Entry ..\\up.txt: names no file inside the output folder", "Entry \\root.txt: names no file inside the output folder",
          "Entry dir\\: names no file inside the output folder", "Entry a\\..\\ok: names no file inside the output folder",
          "Entry data\\.\\a.txt: names no file inside the output folder",
          "Entry a\\\\b: names no file inside the output folder"}},
        {"names Windows cannot hold, reported on every system",
         PboBuilder().Entry("a<b.txt", "1").Entry("sub\\why?", "2").Entry("tab\tx", "3").Entry("CON.txt", "4")
             .Entry("lpt\xb9", "5").Entry("com\xc2\xb2.log", "6").Entry("ok\\COM\xbc", "7").Entry("end.", "8").End().Bytes(),
         {"Entry a<b.txt: is not a file name that Windows can hold", "Entry sub\\why?: is not a file name that Windows can hold",
          "Entry tab\tx: is not a file name that Windows can hold", "Entry CON.txt: is not a file name that Windows can hold",
          "Entry lpt\xb9: is not a file name that Windows can hold",
#ifndef _WIN32
          "Entry com\xc2\xb2.log: is not a file name that Windows can hold",
#endif
          "Entry end.: is not a file name that Windows can hold"}},
        {"names that repeat, letter case and separators aside",
         PboBuilder().Entry("Data\\A.txt", "1").Entry("data/a.TXT", "2").Entry("data\\b.txt", "4").Entry("DATA\\A.TXT", "5").End().Bytes(),
         {"Entry data\\a.TXT: repeats Data\\A.txt", "Entry DATA\\A.TXT: repeats Data\\A.txt"}},
        {"long names that are one file once cut to 255 bytes",
         PboBuilder().Entry(std::string(300, 'n') + "a", "1").Entry(std::string(300, 'n') + "b", "2").End().Bytes(),
         {"Entry " + std::string(300, 'n') + "b: repeats " + std::string(300, 'n') + "a"}},
        {"a file and a folder of one name, letter case aside",
         PboBuilder().Entry("data", "1").Entry("Data\\x.txt", "2").Entry("a\\b\\c.txt", "3").Entry("A\\B", "4").End().Bytes(),
         {"Entry data: is also the folder of Data\\x.txt", "Entry A\\B: is also the folder of a\\b\\c.txt"}},
        // Names that sort between a folder's name and the paths below it
        // ("a!", "a.txt", "a-b\\c"), the first entry below it in the archive's
        // order named, repeats of the folder's name each told.
        {"a folder's name among names that sort near it",
         PboBuilder().Entry("a\\z\\y.txt", "1").Entry("a!", "2").Entry("a.txt", "3").Entry("a-b\\c", "4")
             .Entry("a\\b", "5").Entry("A", "6").Entry("a", "7").Entry("a.txt\\x", "8").Entry("b", "9").End().Bytes(),
         {"Entry a.txt: is also the folder of a.txt\\x", "Entry A: is also the folder of a\\z\\y.txt",
          "Entry a: repeats A", "Entry a: is also the folder of a\\z\\y.txt"}},
        {"a data area cut short", kPlainArchive.substr(0, 49),
         {"Entry a.txt: read beyond end of file", "Data area: 1 bytes shorter than the header says"}},
        {"a negative size", PboBuilder().Record("n", 0, 0, 0, 0, 0xFFFFFFF0).End().Bytes(),
         {"Entry n: invalid data size -16", "Data area: 4294967280 bytes shorter than the header says"}},
    };
    // Each archive is written to a real file, because CheckPbo reads from a path.
    for (const auto& c : cases) {
        TempFolder temp;
        WriteFile(temp / "t.pbo", c.archive);
        EXPECT_EQ(CheckPbo(temp / "t.pbo"), c.findings) << c.what;
    }
}

TEST(CheckPbo, AHeaderThatEndsEarlyIsAnError)
{
    TempFolder temp;
    WriteFile(temp / "t.pbo", kPlainArchive.substr(0, 30));
    // A header that ends early cannot be listed entry by entry, so the check throws instead of
    // returning findings.
    EXPECT_THROW(CheckPbo(temp / "t.pbo"), PboError);
}

// A header of more than the writer's 256 KiB buffer goes out in one direct
// write after the extension in the buffer: it must follow that extension
// and be fed to the SHA-1 like every other byte.
TEST(PackWithProperties, AHeaderLargerThanTheWritersBufferIsListedWholeAndChecksClean)
{
    TempFolder temp;
#ifdef _WIN32
    // Each record is the name, its terminator and 20 bytes. Elsewhere 1100 × 271 = 298100 bytes;
    // on Windows 3300 × 111 = 366300. Both exceed 256 KiB (262144).
    const std::size_t count = 3300, length = 90;  // paths stay within Windows' 260 characters
#else
    const std::size_t count = 1100, length = 250;
#endif
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        // Six-digit numbers of equal width keep the names' byte order the same as their index
        // order, which the per-index name check relies on.
        const std::string number = std::to_string(100000 + i);
        names.push_back(number + std::string(length - number.size() - 4, 'n') + ".txt");
        WriteFile(temp / ("f/" + names.back()), number);
    }
    WriteFile(temp / "f/$PBOPREFIX$", "x\\big");
    FakeDisplay display;
    PackFolder(temp / "f", temp / "f.pbo", display, NoBackups());
    const PboHeader header = ReadArchiveHeader(temp / "f.pbo");
    // Confirms that the header really outgrew the buffer, so the direct-write path was taken.
    ASSERT_GT(header.dataOffset, 256u * 1024);
    EXPECT_EQ(AsPairs({header.properties.begin(), header.properties.end()}), (Properties{{"prefix", "x\\big"}}));
    ASSERT_EQ(header.entries.size(), count);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(header.entries[i].Name, names[i]);
    // A clean check means the SHA-1 trailer covered the extension and the large header in their
    // written order.
    EXPECT_EQ(CheckPbo(temp / "f.pbo"), std::vector<std::string>{});
    UnpackPboInto(temp / "f.pbo", temp / "out", display);
    // The last entry is read back after unpacking, so data placed after the large header is found
    // at the right offset.
    EXPECT_EQ(ReadFile(temp / ("out/" + names.back())), std::to_string(100000 + count - 1));
}

// --- Names in a legacy code page ---

TEST(LegacyNames, GoThroughPackUnpackAndSingleEntriesAsBytes)
{
    TempFolder temp;
    const std::string sub = "d\xFCn";           // "dün" in an 8-bit code page
    const std::string file = "\xE9t\xE9.txt";  // "été.txt"
    WriteFile(temp / ("f/" + sub + "/" + file), "legacy");
    // The prefix holds legacy bytes too, and must come back unchanged through the extension.
    WriteFile(temp / "f/$PBOPREFIX$", "x\\\xE9t\xE9");
    FakeDisplay display;
    PackFolder(temp / "f", temp / "f.pbo", display, NoBackups());
    const PboHeader header = ReadArchiveHeader(temp / "f.pbo");
    ASSERT_EQ(header.entries.size(), 1u);
    // The folder separator is stored as '\', while the name's other bytes stay as written on disk.
    EXPECT_EQ(header.entries[0].Name, sub + "\\" + file);
    EXPECT_EQ(AsPairs({header.properties.begin(), header.properties.end()}),
              (Properties{{"prefix", "x\\\xE9t\xE9"}}));
    // The same name spelled with '/' still finds the entry.
    ASSERT_TRUE(FindEntry(header, sub + "/" + file));
    EXPECT_EQ(CheckPbo(temp / "f.pbo"), std::vector<std::string>{});

    // Unpacking writes the folder and file names with the same bytes, so the file can be read back
    // under its original path.
    UnpackPboInto(temp / "f.pbo", temp / "out", display);
    EXPECT_EQ(ReadFile(temp / ("out/" + sub + "/" + file)), "legacy");
    // The properties' text keeps the bytes too.
    EXPECT_EQ(AsPairs(ParsePboJson(PboJsonText({header.properties.begin(), header.properties.end()}), "pbo.json")),
              (Properties{{"prefix", "x\\\xE9t\xE9"}}));
}

}  // namespace
}  // namespace tarnwell
