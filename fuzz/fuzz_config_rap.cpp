// Feeds arbitrary bytes to the raP reader. It either gives a tree or refuses
// with a ConfigError; anything else (a crash, a hang, a huge allocation, an
// escaping exception) is a bug. A tree that is read must be written back to
// bytes that read to the same bytes again, in its generation and through
// text when text can hold it.

#include "config/config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tarnwell::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ConfigFile config;
    RapGeneration generation;
    try {
        generation = DetectRapGeneration(bytes, "fuzz.bin");
        config = ReadRap(bytes, "fuzz.bin");
    } catch (const ConfigError&) {
        return 0;
    }
    // Compared as bytes: a real that is not a number never equals itself.
    const std::string written = WriteRap(config, generation);
    if (WriteRap(ReadRap(written, "written.bin"), generation) != written)
        std::abort();
    std::string text;
    try {
        text = WriteText(config);
    } catch (const ConfigError&) {
        return 0;  // a name or a real that text cannot hold
    }
    if (WriteRap(ReadText(text, "text.cpp"), generation) != written)
        std::abort();
    return 0;
}
