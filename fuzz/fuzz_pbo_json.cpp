// Feeds arbitrary bytes to the readers of a folder's property files
// (pbo.json and the prefix files). Either gives properties or refuses with a
// PboError; anything else (a crash, a hang, an escaping exception) is a bug.
// What is read must survive the check and a write-and-read-back unchanged.

#include "engine/errors.h"
#include "engine/pbo_properties.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto properties = tarnwell::ParsePboJson(text, "pbo.json");
        tarnwell::CheckProperties(properties, "pbo.json");
        const auto again = tarnwell::ParsePboJson(tarnwell::PboJsonText(properties), "pbo.json");
        if (again.size() != properties.size())
            std::abort();
        for (std::size_t i = 0; i < again.size(); ++i)
            if (again[i].key != properties[i].key || again[i].value != properties[i].value)
                std::abort();
    } catch (const tarnwell::PboError&) {
    }
    (void)tarnwell::ParsePrefixFile(text);
    return 0;
}
