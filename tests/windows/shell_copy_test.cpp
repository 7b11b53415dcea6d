// The shell's copy, which the window's patch uses for each file. A failing
// copy shows the shell's own message box, so only copies that succeed run
// here.

#include "commands/shell_services.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace tarnwell {
namespace {

using test::NativePath;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(WindowsShellCopy, CopiesToANewFileAndOverAnExistingOne)
{
    TempFolder tmp;
    const std::string source = NativePath(tmp / "new config.cpp");
    WriteFile(source, std::string("class CfgPatches {};\r\n\0\x1a", 24));
    const std::string created = NativePath(tmp / "work/created.cpp");
    WriteFile(tmp / "work/keep.txt", "k");
    EXPECT_TRUE(ShellCopyFile(source, created));
    EXPECT_EQ(ReadFile(created), ReadFile(source));

    const std::string existing = NativePath(tmp / "work/config.cpp");
    WriteFile(existing, std::string(100000, 'o'));  // longer than the new file
    EXPECT_TRUE(ShellCopyFile(source, existing));  // no question asked
    EXPECT_EQ(ReadFile(existing), ReadFile(source));
    EXPECT_EQ(ReadFile(tmp / "work/keep.txt"), "k");
}

}  // namespace
}  // namespace tarnwell
