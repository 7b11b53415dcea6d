#pragma once
// Builds archive bytes by hand, record by record, for fixtures.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell::test {

class PboBuilder {
public:
    // An entry record; the data, if given, goes to the data area.
    PboBuilder& Entry(std::string_view name, std::string_view data);
    PboBuilder& Record(std::string_view name, std::uint32_t method, std::uint32_t originalSize,
                       std::uint32_t reserved, std::uint32_t timestamp, std::uint32_t dataSize);
    PboBuilder& Raw(std::string_view bytes);   // into the header
    PboBuilder& End();                          // the terminating record
    PboBuilder& Data(std::string_view bytes);  // appended to the data area
    std::string Bytes() const { return header_ + data_; }

private:
    std::string header_;
    std::string data_;
};

std::string ResistanceProductHeader();

}  // namespace tarnwell::test
