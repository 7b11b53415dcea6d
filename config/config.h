#pragma once
// Configs as the game reads them: the text form (config.cpp, mission.sqm,
// description.ext, *.rvmat...) and the binarized "raP" form (config.bin), in
// both of its generations.
//
// A config is a tree of classes. A class has a name, an optional base class
// and entries in their order: values (a text, a 32-bit whole number or a
// 32-bit real), arrays of values and nested arrays, "+=" arrays that extend
// the base class's array, nested classes, "extern" class declarations
// ("class Base;") and "delete" entries ("delete Old;").
//
// Every function here throws ConfigError for input it cannot read; the
// message names the file (and the line of a text), never crashes, hangs or
// allocates more than the input can account for.

#include "engine/errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwell::config {

// "FILE, line N: MESSAGE" for a text, "FILE: MESSAGE" for a raP file.
class ConfigError : public TarnwellError {
public:
    ConfigError(std::string file, int line, const std::string& message);
    const std::string& file() const noexcept { return file_; }
    int line() const noexcept { return line_; }  // 0 when the input has no lines (raP)

private:
    std::string file_;
    int line_;
};

// A value: a text, a real, a whole number, or an array of values.
struct Value {
    using Array = std::vector<Value>;
    std::variant<std::string, float, std::int32_t, Array> data;

    bool operator==(const Value&) const = default;
};

enum class EntryKind {
    Class,        // class name : base { entries };
    Value,        // name = value;  (value: a text, a real or a whole number)
    Array,        // name[] = {values};
    ArrayAppend,  // name[] += {values};
    Extern,       // class name;
    Delete,       // delete name;
};

struct Entry {
    EntryKind kind = EntryKind::Value;
    std::string name;
    std::string base;            // Class: the base class's name, empty for none
    Value value;                 // Value: the value; Array and ArrayAppend: an Array
    std::vector<Entry> entries;  // Class: its body's entries, in order

    bool operator==(const Entry&) const = default;
};

// A name of an "enum { name = value, ... };" block, which the game turns
// into a constant; the raP form keeps them in a table at the file's end.
struct EnumValue {
    std::string name;
    std::int32_t value = 0;

    bool operator==(const EnumValue&) const = default;
};

// A whole file: the entries of its (unnamed) root class, and its enum
// constants (in order).
struct ConfigFile {
    std::vector<Entry> entries;
    std::vector<EnumValue> enums;

    bool operator==(const ConfigFile&) const = default;
};

// The two raP generations: Operation Flashpoint's and its Resistance
// edition's (each class body follows its name; no extern, delete or "+="),
// and the later games' (class bodies at offsets, an enum table at the end).
enum class RapGeneration {
    Ofp,
    Later,
};

// True when these first bytes (four are enough) start a raP file.
bool LooksLikeRap(std::string_view firstBytes);

// The generation of a raP file, from its first bytes; throws ConfigError
// when they start none.
RapGeneration DetectRapGeneration(std::string_view bytes, const std::string& nameForErrors);

// Classes and arrays nest at most this deep in any form; deeper input is
// refused rather than followed (it would only be crafted).
inline constexpr int kMaxNesting = 256;

// Reads a raP file of either generation.
ConfigFile ReadRap(std::string_view bytes, const std::string& nameForErrors);

// Writes a raP file. Reading the result gives the same tree, and writing a
// tree read from a raP file of the same generation gives that file's bytes.
// An entry that the generation cannot hold (extern, delete or "+=" in the
// Ofp generation) throws ConfigError.
std::string WriteRap(const ConfigFile& config, RapGeneration generation, const std::string& nameForErrors = "config");

// Writes config.cpp text that the game's parser (and ReadText) reads back to
// the same tree: tab indentation, texts in double quotes with inner quotes
// doubled, reals in the shortest form that reads back to the same 32-bit
// value, "\r\n" ends of line.
// What text cannot hold (a real that is not a number, a name other than
// letters, digits, '_' and bytes from 0x80 up) throws ConfigError naming
// nameForErrors.
std::string WriteText(const ConfigFile& config, const std::string& nameForErrors = "config");

// Reads config text that needs no preprocessing (or comes out of
// Preprocess: its "#line" markers give the file and line in error messages).
ConfigFile ReadText(std::string_view text, const std::string& nameForErrors);

// Reads a file's bytes by path; throws IoError (such as "File not found")
// when it cannot.
using FileReader = std::function<std::string(const std::string& path)>;

struct PreprocessOptions {
    // The folder that an include beginning with '\' ("\x\mod\script.hpp")
    // is looked up in; empty refuses such includes.
    std::string rootFolder;
    // An include beginning with '\' + addonPrefix + '\' (compared in any
    // ASCII letter case) is looked up in addonFolder instead: the add-on
    // being packed, whose prefix property names it inside the game.
    std::string addonPrefix;
    std::string addonFolder;
    // Reads included files (and the main one); empty reads them from disk.
    FileReader readFile;
    // Macros defined before the file's first line: name, then replacement.
    std::vector<std::pair<std::string, std::string>> defines;
    // The preprocessed text may grow to this many bytes; past it (a macro
    // that grows without end) the run stops with an error.
    std::size_t maxOutputSize = std::size_t{256} << 20;
};

// Runs the preprocessor on the file at path: includes, macros, conditions,
// comments, line continuations. The result holds "#line N \"file\"" markers
// wherever the source line or file changes, which ReadText follows.
std::string Preprocess(const std::string& path, const PreprocessOptions& options);

// Preprocess, then ReadText.
ConfigFile ReadTextFile(const std::string& path, const PreprocessOptions& options);

}  // namespace tarnwell::config
