// Feeds arbitrary text to the preprocessor and the text reader: the bytes up
// to the first zero byte are main.cpp, the rest the file that every include
// names (so that includes nest until the limit stops them). Either a config
// comes out or a ConfigError; anything else is a bug. A config that is read
// must come back unchanged through text and through the raP form.

#include "config/config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tarnwell::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string main(input.substr(0, cut));
    const std::string included(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));
    PreprocessOptions options;
    options.rootFolder = "root";
    options.readFile = [&](const std::string& path) { return path == "main.cpp" ? main : included; };
    options.maxOutputSize = 1 << 20;
    ConfigFile config;
    try {
        config = ReadTextFile("main.cpp", options);
    } catch (const ConfigError&) {
        return 0;
    }
    std::string text;
    try {
        text = WriteText(config);
    } catch (const ConfigError&) {
        return 0;  // an enum named like a keyword
    }
    if (!(ReadText(text, "text.cpp") == config))
        std::abort();
    if (!(ReadRap(WriteRap(config, RapGeneration::Later), "config.bin") == config))
        std::abort();
    return 0;
}
