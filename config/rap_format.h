#pragma once
// The raP layout, as the game community documents it and the games' own
// files show it. Both generations start with the signature "\0raP".
//
// The later games': three little-endian 32-bit fields follow (0, 8, and the
// offset of the enum table), then the root class's body. A body is the base
// class's name (zero-terminated, empty for none), the entry count (a
// compressed integer: seven bits a byte, low bits first, the top bit set on
// every byte but the last) and the entries, each a type byte and its data:
//   0 class:   name, 32-bit offset of its body
//   1 value:   subtype (0 text, 1 real, 2 whole number), name, value
//   2 array:   name, array
//   3 extern:  name
//   4 delete:  name
//   5 append:  32-bit flags (1 for "+="), name, array
// An array is a compressed count and elements, each a type byte (0 text,
// 1 real, 2 whole number, 3 nested array) and its value. After its entries a
// body holds the 32-bit offset just past the bodies of all the classes
// inside it. The game's converter lays the bodies out in the order the
// classes are met (each body followed at once by those of its classes, in
// order), so that each subtree is contiguous; the enum table (a 32-bit
// count, then each name and its 32-bit value) follows the last body.
//
// Operation Flashpoint's: the bytes 04 00 00, then the root class as a class
// entry whose body follows its name at once, as every class body does
// there. Names and texts are indexed: a compressed index, followed by the
// zero-terminated text when the index is new (the next one in order); an
// index seen before stands for its text. Base class names are plain
// zero-terminated texts. Entry types 0 to 2 only; the enum table follows the
// root class.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwell::config::rap {

inline constexpr std::string_view kSignature{"\0raP", 4};
inline constexpr std::string_view kOfpMarker{"\x04\0\0", 3};
inline constexpr std::uint32_t kLaterHeaderSize = 16;
inline constexpr std::uint32_t kLaterVersion = 8;

enum EntryType : std::uint8_t {
    kClassEntry = 0,
    kValueEntry = 1,
    kArrayEntry = 2,
    kExternEntry = 3,
    kDeleteEntry = 4,
    kAppendEntry = 5,
};

enum ValueType : std::uint8_t {
    kTextValue = 0,
    kRealValue = 1,
    kWholeValue = 2,
    kArrayValue = 3,
};

inline constexpr std::int32_t kAppendFlags = 1;

}  // namespace tarnwell::config::rap
