// Feeds arbitrary bytes to the readers of a folder's property files
// (pbo.json and the prefix files). Either gives properties or refuses with a
// PboError; anything else (a crash, a hang, an escaping exception) is a bug.
// What is read must survive the check and a write-and-read-back unchanged,
// through the property files that unpack --properties writes as well.

#include "engine/errors.h"
#include "engine/pbo_properties.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The files that PropertyFilesFor gives read back as a pack reads them: the
// pbo.json when there is one, else the prefix file.
void GivenBackByTheirFiles(const std::vector<tarnwell::PboProperty>& properties)
{
    const tarnwell::PropertyFileTexts files = tarnwell::PropertyFilesFor(properties);
    std::vector<tarnwell::PboProperty> read;
    if (files.pboJson) {
        read = tarnwell::ParsePboJson(*files.pboJson, "pbo.json");
    } else if (files.prefixFile) {
        const std::string prefix = tarnwell::ParsePrefixFile(*files.prefixFile);
        if (!prefix.empty())
            read.push_back({"prefix", prefix});
    }
    if (read.size() != properties.size())
        std::abort();
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i].key != properties[i].key || read[i].value != properties[i].value)
            std::abort();
}

}  // namespace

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
        GivenBackByTheirFiles(properties);
    } catch (const tarnwell::PboError&) {
    }
    const std::string prefix = tarnwell::ParsePrefixFile(text);
    if (!prefix.empty())
        GivenBackByTheirFiles({{"prefix", prefix}});
    return 0;
}
