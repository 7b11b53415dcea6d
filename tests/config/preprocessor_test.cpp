// The preprocessor, on files kept in memory: what each directive and macro
// form gives, and the errors, each naming the file and line.

#include "config/config.h"
#include "engine/errors.h"
#include "tests/config/peer_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tarnwell::config {
namespace {

using Files = std::map<std::string, std::string>;

// Options whose readFile serves only the given map. The lambda copies the map, so the options stay
// usable after the caller's Files is gone. A path that is not a key fails as a missing file, which
// is what the missing_include case expects to see as "File not found (missing.hpp)".
PreprocessOptions InMemory(const Files& files)
{
    PreprocessOptions options;
    options.readFile = [files](const std::string& path) {
        const auto found = files.find(path);
        if (found == files.end())
            ThrowIoError(2, path);  // "File not found"
        return found->second;
    };
    options.rootFolder = "P:";
    options.addonPrefix = "x\\mod\\addons\\main";
    options.addonFolder = "addon";
    return options;
}

// The config that the files give, as canonical text.
std::string Canonical(const PreprocessOptions& options)
{
    return WriteText(ReadTextFile("main.cpp", options));
}

// The expected text goes through the same read and write, so only the trees are compared, not
// spacing or number spelling. For example, the tree from "v = 1e5;" must equal the one from "v =
// 100000.0;".
std::string Canonical(const std::string& text)
{
    return WriteText(ReadText(text, "expected"));
}

// One table row: what names the test, and expected is config text that must give the same tree as
// main.cpp.
struct Case {
    const char* what;
    Files files;  // "main.cpp" is the one preprocessed
    const char* expected;
};

class PreprocessTest : public testing::TestWithParam<Case> {};

TEST_P(PreprocessTest, GivesTheExpectedConfig)
{
    EXPECT_EQ(Canonical(InMemory(GetParam().files)), Canonical(GetParam().expected));
}

// The last argument names each test after its what field, so names must be unique and use only
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Directives, PreprocessTest,
    testing::Values(
        Case{"object_macro", {{"main.cpp", "#define N 5\nx = N;"}}, "x = 5;"},
        Case{"quoting", {{"main.cpp", "#define Q(a) #a\nx = Q(hello world);"}}, "x = \"hello world\";"},
        Case{"joining", {{"main.cpp", "#define J(a,b) a##b\nJ(na, me) = 1;"}}, "name = 1;"},
        Case{"joining_with_blanks", {{"main.cpp", "#define J(a,b) a ## _ ## b\nJ(x,y) = 1;"}}, "x_y = 1;"},
        Case{"nested_calls", {{"main.cpp", "#define A(x) B(x)\n#define B(x) x##1\nv = A(2);"}}, "v = 21;"},
        Case{"argument_expanded_first", {{"main.cpp", "#define N 7\n#define ID(x) x\nv = ID(N);"}}, "v = 7;"},
        Case{"quoting_does_not_expand", {{"main.cpp", "#define N 7\n#define Q(x) #x\nv = Q(N);"}}, "v = \"N\";"},
        Case{"arguments_with_parentheses_and_texts",
             {{"main.cpp", "#define F(a,b) a = b;\nF(x, \"p,q\")\nF(y, f(1,2))"}}, "x = \"p,q\"; y = f(1,2);"},
        Case{"macro_without_call_stays", {{"main.cpp", "#define F(a) a\nF = 1;"}}, "F = 1;"},
        Case{"no_arguments", {{"main.cpp", "#define F() 4\nv = F();"}}, "v = 4;"},
        Case{"self_reference_stops", {{"main.cpp", "#define A B\n#define B A\nv = A;"}}, "v = A;"},
        Case{"ifdef_else", {{"main.cpp", "#define X\n#ifdef X\na = 1;\n#else\na = 2;\n#endif\n#ifndef X\nb = 1;\n#endif"}},
             "a = 1;"},
        Case{"nested_conditions_in_skipped_part",
             {{"main.cpp", "#ifdef NO\n#ifdef NO2\n#else\nb = 1;\n#endif\n#inclde nothing\n#endif\nc = 1;"}}, "c = 1;"},
        Case{"undef", {{"main.cpp", "#define X 1\n#undef X\n#ifndef X\nv = X;\n#endif"}}, "v = X;"},
        Case{"line_continuation", {{"main.cpp", "#define ARR {1, \\\n  2}\nx[] = ARR;\ny = \\\n3;"}},
             "x[] = {1,2}; y = 3;"},
        Case{"comments", {{"main.cpp", "x = 1; // #define x\n/* multi\n#include \"no\"\n*/ y = 2; s = \"// kept\";"}},
             "x = 1; y = 2; s = \"// kept\";"},
        Case{"line_and_file", {{"main.cpp", "\n\nx = __LINE__;\ny = __FILE__;"}}, "x = 3; y = \"main.cpp\";"},
        Case{"texts_are_not_expanded", {{"main.cpp", "#define N 5\ns = \"N\";"}}, "s = \"N\";"},
        Case{"numbers_are_not_expanded", {{"main.cpp", "#define e 9\nv = 1e5;"}}, "v = 100000.0;"},
        Case{"windows_line_ends", {{"main.cpp", "#define N 5\r\nx = N;\r\ny = \\\r\n2;\r\n"}}, "x = 5; y = 2;"},
        Case{"relative_include",
             {{"main.cpp", "#include \"sub\\inc.hpp\"\nb = 2;"},
              {"sub/inc.hpp", "#include \"other.hpp\"\na = 1;"},
              {"sub/other.hpp", "#define TWO 2\nz = 0;"}},
             "z = 0; a = 1; b = 2;"},
        Case{"macro_from_include", {{"main.cpp", "#include <m.hpp>\nb = M;"}, {"m.hpp", "#define M 3"}}, "b = 3;"},
        Case{"addon_prefix_include",
             {{"main.cpp", "#include \"\\X\\Mod\\addons\\main\\script.hpp\"\n"}, {"addon/script.hpp", "a = 1;"}}, "a = 1;"},
        Case{"root_folder_include", {{"main.cpp", "#include \"\\a3\\ui.hpp\""}, {"P:/a3/ui.hpp", "u = 1;"}}, "u = 1;"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// Defines in the options are known from the first line on, so VER is replaced with no #define in
// the file.
TEST(Preprocess, DefinesGivenByTheCallerCount)
{
    const Files files{{"main.cpp", "v = VER;"}};
    PreprocessOptions options = InMemory(files);
    options.defines = {{"VER", "3"}};
    EXPECT_EQ(Canonical(options), Canonical("v = 3;"));
}

TEST(Preprocess, KeepsEveryLineWhereItWas)
{
    const Files files{{"main.cpp", "#define A 1\n/* two\nlines */\nx = \\\n A;\n#include \"i.hpp\"\ny = 2;"},
                      {"i.hpp", "i = 1;\n"}};
    EXPECT_EQ(Preprocess("main.cpp", InMemory(files)),
              "#line 1 \"main.cpp\"\n\n \n\nx =  1;\n\n#line 1 \"i.hpp\"\ni = 1;\n#line 7 \"main.cpp\"\ny = 2;\n");
}

// message only has to appear somewhere in the error text; it is not compared whole.
struct ErrorCase {
    const char* what;
    Files files;
    const char* message;
};

class PreprocessErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(PreprocessErrorTest, NamesTheFileAndLine)
{
    PreprocessOptions options = InMemory(GetParam().files);
    // A 1 MiB limit, 1048576 bytes, which the endless_growth case names in its message.
    options.maxOutputSize = 1 << 20;
    // Only ConfigError is caught. Another exception type escapes and fails the test, and no
    // exception at all reaches FAIL.
    try {
        ReadTextFile("main.cpp", options);
        FAIL() << "no error";
    } catch (const ConfigError& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr(GetParam().message));
    }
}

TEST(Preprocess, IncludesFromTheRootNeedARootFolder)
{
    const Files files{{"main.cpp", "#include \"\\a\\b.hpp\""}};
    PreprocessOptions options = InMemory(files);
    // With no root folder, a path starting with a backslash has nowhere to resolve. Here the whole
    // message is compared, not a part.
    options.rootFolder.clear();
    try {
        Preprocess("main.cpp", options);
        FAIL() << "no error";
    } catch (const ConfigError& error) {
        EXPECT_STREQ(error.what(),
                     "main.cpp, line 1: cannot include \"\\a\\b.hpp\": no folder is given for paths beginning with \\");
    }
}

// M0 is sixteen x's and each Mi names M(i-1) twice, so Mn stands for 2^n copies of M0. With 40
// levels the expansion would far exceed the 1048576-byte limit.
std::string Doubling(int levels)
{
    std::string text = "#define M0 xxxxxxxxxxxxxxxx\n";
    for (int i = 1; i <= levels; ++i)
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    return text + "v = M" + std::to_string(levels) + ";";
}

// Gives main.cpp plus f1.hpp through f{length}.hpp. Each file includes the next and the last holds
// "x = 1;", so a length of 1 gives main.cpp and f1.hpp alone. With 40 files the expected error is
// raised at f32.hpp.
Files IncludeChain(int length)
{
    Files files{{"main.cpp", "#include \"f1.hpp\""}};
    for (int i = 1; i < length; ++i)
        files["f" + std::to_string(i) + ".hpp"] = "#include \"f" + std::to_string(i + 1) + ".hpp\"";
    files["f" + std::to_string(length) + ".hpp"] = "x = 1;";
    return files;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PreprocessErrorTest,
    testing::Values(
        ErrorCase{"misspelt_directive", {{"main.cpp", "\n#inclde \"a\""}}, "main.cpp, line 2: unknown directive #inclde"},
        ErrorCase{"missing_include",
                  {{"main.cpp", "\n\n#include \"missing.hpp\""}},
                  "main.cpp, line 3: cannot include \"missing.hpp\": File not found (missing.hpp)"},
        ErrorCase{"include_without_quotes", {{"main.cpp", "#include missing.hpp"}},
                  "main.cpp, line 1: #include needs a file name in quotes"},
        ErrorCase{"self_include", {{"main.cpp", "#include \"main.cpp\""}},
                  "main.cpp, line 1: #include \"main.cpp\" includes a file that is being included (a loop)"},
        ErrorCase{"include_loop",
                  {{"main.cpp", "#include \"a.hpp\""}, {"a.hpp", "\n#include \"main.cpp\""}},
                  "a.hpp, line 2: #include \"main.cpp\" includes a file that is being included (a loop)"},
        ErrorCase{"include_chain_too_deep", IncludeChain(40), "f32.hpp, line 1: #include nests deeper than 32 files"},
        ErrorCase{"root_include_missing", {{"main.cpp", "#include \"\\a\\b.hpp\""}},
                  "main.cpp, line 1: cannot include \"\\a\\b.hpp\": File not found (P:/a/b.hpp)"},
        ErrorCase{"ifdef_without_endif", {{"main.cpp", "x = 1;\n#ifdef X\nx=1;"}}, "main.cpp, line 2: #ifdef without #endif"},
        ErrorCase{"endif_alone", {{"main.cpp", "#endif"}}, "main.cpp, line 1: #endif without #ifdef"},
        ErrorCase{"else_twice", {{"main.cpp", "#ifdef X\n#else\n#else\n#endif"}}, "main.cpp, line 3: #else without #ifdef"},
        ErrorCase{"define_without_name", {{"main.cpp", "#define 1x"}}, "main.cpp, line 1: #define needs a macro name"},
        ErrorCase{"ifdef_without_name", {{"main.cpp", "#ifdef\n#endif"}}, "main.cpp, line 1: #ifdef needs one macro name"},
        ErrorCase{"unclosed_call", {{"main.cpp", "#define F(a) a\nx = F(1;\n"}},
                  "main.cpp, line 2: the arguments of macro F are not closed on their line"},
        ErrorCase{"argument_count", {{"main.cpp", "#define F(a,b) a\nx = F(1);"}},
                  "main.cpp, line 2: macro F takes 2 arguments, not 1"},
        ErrorCase{"unclosed_comment", {{"main.cpp", "x = 1;\n/* open\n"}}, "main.cpp, line 2: comment without its end"},
        ErrorCase{"endless_growth", {{"main.cpp", Doubling(40)}}, "expands past 1048576 bytes"},
        ErrorCase{"expansion_too_deep", {{"main.cpp", [] {
                                               // Seventy macros each naming the one below, so
                                               // expanding M70 goes 70 levels deep, past the 64 in
                                               // the message. Unlike Doubling, the text stays a
                                               // single x.
                                               std::string text = "#define M0 x\n";
                                               for (int i = 1; i <= 70; ++i)
                                                   text += "#define M" + std::to_string(i) + " M" +
                                                           std::to_string(i - 1) + "\n";
                                               return text + "v = M70;";
                                           }()}},
                  "macros expand deeper than 64 levels"},
        ErrorCase{"syntax_error_in_include",
                  {{"main.cpp", "a = 1;\n#include \"sub/inc.hpp\"\nb = 2;"}, {"sub/inc.hpp", "c = 3;\nd = ;;"}},
                  "sub/inc.hpp, line 2: a name or class expected, found ';'"},
        ErrorCase{"syntax_error_after_include",
                  {{"main.cpp", "a = 1;\n#include \"inc.hpp\"\n\nb = 2"}, {"inc.hpp", "c = 3;\n\n\n"}},
                  "main.cpp, line 4: ';' expected after the value of b, found the end of the file"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.what); });

// archive is a file name in the fixture folder, and entry is the path inside it that ReadTextFile
// starts from.
struct PeerText {
    const char* archive;
    const char* entry;
};

class PeerTextTest : public testing::TestWithParam<PeerText> {};

// Text configs from real add-ons and missions of both games, read out of
// their archives (includes too): they read, and their trees go through the
// raP form of each generation and back unchanged.
TEST_P(PeerTextTest, ReadsAndGoesThroughRapUnchanged)
{
    // Without the fixture folder the test is skipped, not failed.
    if (!test::HavePeerArchives())
        GTEST_SKIP() << "no peer archives at " << TARNWELL_PEER_FIXTURES;
    PreprocessOptions options;
    const std::string archive = GetParam().archive;
    // Paths the preprocessor asks for use '/', as the in-memory cases show. They are turned into
    // '\' before the archive lookup. Capturing archive by reference is fine because the lambda is
    // only called during ReadTextFile below. Each call rereads the archive header.
    options.readFile = [&](const std::string& path) {
        std::string name = path;
        std::replace(name.begin(), name.end(), '/', '\\');
        return test::PeerEntry(archive, name);
    };
    const ConfigFile config = ReadTextFile(GetParam().entry, options);
    // An empty tree would round-trip trivially, so at least one entry is required.
    EXPECT_FALSE(config.entries.empty());
    // The later games' configs hold extern classes, which only their form keeps.
    std::vector<RapGeneration> generations{RapGeneration::Later};
    // Archives named with the ofp_ prefix also go through the Ofp form.
    if (archive.starts_with("ofp_"))
        generations.push_back(RapGeneration::Ofp);
    for (RapGeneration generation : generations) {
        const std::string rap = WriteRap(config, generation);
        // The tree read back from raP must equal the one read from text.
        EXPECT_EQ(ReadRap(rap, "r.bin"), config);
    }
    // Writing the tree as text and reading it again must also give the same tree.
    EXPECT_EQ(ReadText(WriteText(config), "t.cpp"), config);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerTextTest,
                         testing::Values(PeerText{"arma_game_exported_mission.VR.pbo", "description.ext"},
                                         PeerText{"arma_mikero_linux_utf8_name.pbo", "test.Malden/description.ext"},
                                         PeerText{"ofp_tri_debrief_campaign.pbo", "description.ext"},
                                         PeerText{"ofp_tri_debrief_campaign.pbo", "missions/TriDebrief.Demo/mission.sqm"},
                                         PeerText{"ofp_triisl.pbo", "intro.abel/mission.sqm"},
                                         PeerText{"ofp_mission_fixture.Intro.pbo", "mission.sqm"},
                                         PeerText{"ofp_mission_fixture.Intro.pbo", "description.ext"},
                                         PeerText{"ofp_addon_fixture.pbo", "config.bin"}));

}  // namespace
}  // namespace tarnwell::config
