// The patch's differential check on inputs the fuzzer picks: each input
// chooses a small archive with plain names and a folder of files, and the
// one-pass patch must give the bytes of the folder road (unpack, copy over,
// pack) for it.

#include "tests/support/patch_model.h"
#include "tests/support/temp_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarnwell::test;
    const PatchCase patchCase = MakePatchCase(std::span<const std::uint8_t>(data, size));
    TempFolder road("tarnwell-fuzz-patch-");
    TempFolder onePass("tarnwell-fuzz-patch-");
    if (PatchInOnePass(patchCase, onePass.Path()) != PatchByFolderRoad(patchCase, road.Path())) {
        std::fprintf(stderr, "different bytes for %s\n", Describe(patchCase).c_str());
        __builtin_trap();
    }
    return 0;
}
