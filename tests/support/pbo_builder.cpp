/*
 * Assembles archive bytes in a header area and a data area kept apart, so records and their data
 * can be added in any interleaving. Bytes joins the header before the data.
 */
#include "tests/support/pbo_builder.h"

#include "engine/pbo_format.h"

namespace tarnwell::test {
namespace {
// Writes v as four little-endian bytes: 0x01020304 gives 04 03 02 01.
void AppendLE(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

// Gives a stored entry: method, originalSize, reserved and timestamp are all 0.
PboBuilder& PboBuilder::Entry(std::string_view name, std::string_view data)
{
    Record(name, 0, 0, 0, 0, static_cast<std::uint32_t>(data.size()));
    data_ += data;
    return *this;
}

// A record is the name, a NUL, then the five 32-bit fields in this order, so 20 bytes follow the
// name.
PboBuilder& PboBuilder::Record(std::string_view name, std::uint32_t method, std::uint32_t originalSize,
                               std::uint32_t reserved, std::uint32_t timestamp, std::uint32_t dataSize)
{
    header_ += name;
    header_.push_back('\0');
    AppendLE(header_, method);
    AppendLE(header_, originalSize);
    AppendLE(header_, reserved);
    AppendLE(header_, timestamp);
    AppendLE(header_, dataSize);
    return *this;
}

PboBuilder& PboBuilder::Raw(std::string_view bytes)
{
    header_ += bytes;
    return *this;
}

PboBuilder& PboBuilder::End()
{
    return Record("", 0, 0, 0, 0, 0);
}

PboBuilder& PboBuilder::Data(std::string_view bytes)
{
    data_ += bytes;
    return *this;
}

std::string ResistanceProductHeader()
{
    return std::string(reinterpret_cast<const char*>(kResistanceProductHeader.data()), kResistanceProductHeader.size());
}

}  // namespace tarnwell::test
