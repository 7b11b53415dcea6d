// Writes config text in the game converter's layout: one entry a line, tab
// indentation, a class's braces on lines of their own, "\r\n" line ends.

#include "config/config.h"
#include "config/text_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tarnwell::config {
namespace text {

// A name is writable only when it is non-empty, is not one of the words the writer emits as
// keywords ("class", "delete", "enum"), and every byte passes IsNameByte. Name() throws for
// anything else, so the output never has a name where one of those keywords stands.
bool IsWritableName(std::string_view name)
{
    if (name.empty() || name == "class" || name == "delete" || name == "enum")
        return false;
    for (char c : name) {
        if (!IsNameByte(c))
            return false;
    }
    return true;
}

// NaN gets no spelling, and Scalar turns the nullopt into an error. Infinities become ±1e+39,
// beyond the float range. Finite values take std::to_chars' shortest round-trip form, with ".0"
// added when that form has neither a point nor an exponent.
std::optional<std::string> SpellReal(float value)
{
    if (std::isnan(value))
        return std::nullopt;
    // Past the largest real: reads back as infinity.
    if (std::isinf(value))
        return std::string(value > 0 ? "1e+39" : "-1e+39");
    // Sixty-four bytes exceeds the longest shortest-form spelling of any float, so to_chars always
    // fits here.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string spelled(buffer, result.ptr);
    // For example, 100.0f comes out of to_chars as "100" and becomes "100.0", unlike the bare
    // digits Scalar writes for an int32. "1e+20" and "-2.5" are left as they are.
    if (spelled.find_first_of(".e") == std::string::npos)
        spelled += ".0";
    return spelled;
}

}  // namespace text

namespace {

// Every line ends with CR LF, the last one included.
constexpr std::string_view kEnd = "\r\n";

// Builds the whole text in out_ by recursive descent. Any unwritable name or value throws
// ConfigError through Fail, so the caller gets either the full text or an exception.
class TextWriter {
public:
    explicit TextWriter(const std::string& name) : name_(name) {}

    std::string Write(const ConfigFile& config)
    {
        // The enum block is written only when enums exist, and always ahead of all entries.
        if (!config.enums.empty())
            WriteEnums(config.enums);
        WriteEntries(config.entries, 0);
        // out_ is moved out, so the writer holds no text afterwards.
        return std::move(out_);
    }

private:
    [[noreturn]] void Fail(const std::string& message) const { throw ConfigError(name_, 0, message); }

    void Name(const std::string& name)
    {
        if (!text::IsWritableName(name))
            Fail("the name \"" + name + "\" cannot be written as text");
        out_ += name;
    }

    void Indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

    // Quote marks inside the text are doubled, so say "hi" is written as "say ""hi""". Every other
    // byte goes out unchanged, line breaks included.
    void Quoted(const std::string& textValue)
    {
        out_ += '"';
        for (char c : textValue) {
            if (c == '"')
                out_ += '"';
            out_ += c;
        }
        out_ += '"';
    }

    // owner is the top-level entry's name. Nested arrays pass it down unchanged, so an error in
    // any element names that entry.
    void Scalar(const Value& value, const std::string& owner)
    {
        if (const auto* textValue = std::get_if<std::string>(&value.data)) {
            Quoted(*textValue);
        } else if (const auto* real = std::get_if<float>(&value.data)) {
            const auto spelled = text::SpellReal(*real);
            if (!spelled)
                Fail("the real in " + owner + " is not a number, which text cannot hold");
            out_ += *spelled;
        } else if (const auto* whole = std::get_if<std::int32_t>(&value.data)) {
            out_ += std::to_string(*whole);
        } else {
            // Whatever is not text, real or int32 is taken as an array. Nested arrays recurse, for
            // example {1,{2.0,"a"}}.
            Array(std::get<Value::Array>(value.data), owner);
        }
    }

    // Elements are separated by commas with no spaces, and an empty array gives "{}".
    void Array(const Value::Array& items, const std::string& owner)
    {
        out_ += '{';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                out_ += ',';
            Scalar(items[i], owner);
        }
        out_ += '}';
    }

    // Each entry starts with depth tabs and ends with kEnd. A class's body is written one tab
    // deeper, with its braces at the class's own depth. At depth 0, class A: B holding x = 1 gives
    // "class A: B\r\n{\r\n\tx = 1;\r\n};\r\n".
    void WriteEntries(const std::vector<Entry>& entries, int depth)
    {
        for (const Entry& entry : entries) {
            Indent(depth);
            switch (entry.kind) {
            case EntryKind::Class:
                out_ += "class ";
                Name(entry.name);
                if (!entry.base.empty()) {
                    out_ += ": ";
                    Name(entry.base);
                }
                out_ += kEnd;
                Indent(depth);
                out_ += '{';
                out_ += kEnd;
                WriteEntries(entry.entries, depth + 1);
                Indent(depth);
                out_ += "};";
                break;
            case EntryKind::Value:
                Name(entry.name);
                out_ += " = ";
                // A plain value must hold a scalar and an array entry must hold an array; a
                // mismatch throws instead of writing.
                if (std::holds_alternative<Value::Array>(entry.value.data))
                    Fail("the value " + entry.name + " holds an array");
                Scalar(entry.value, entry.name);
                out_ += ';';
                break;
            case EntryKind::Array:
            case EntryKind::ArrayAppend:
                Name(entry.name);
                out_ += entry.kind == EntryKind::Array ? "[] = " : "[] += ";
                if (!std::holds_alternative<Value::Array>(entry.value.data))
                    Fail("the array " + entry.name + " holds no array");
                Scalar(entry.value, entry.name);
                out_ += ';';
                break;
            // An extern entry is written as "class name;" with no base and no body.
            case EntryKind::Extern:
                out_ += "class ";
                Name(entry.name);
                out_ += ';';
                break;
            case EntryKind::Delete:
                out_ += "delete ";
                Name(entry.name);
                out_ += ';';
                break;
            }
            out_ += kEnd;
        }
    }

    // Enumerators go one per tab-indented line, with commas between them but none after the last,
    // for example "\tA = 0,\r\n\tB = 1\r\n".
    void WriteEnums(const std::vector<EnumValue>& enums)
    {
        out_ += "enum";
        out_ += kEnd;
        out_ += '{';
        out_ += kEnd;
        for (std::size_t i = 0; i < enums.size(); ++i) {
            out_ += '\t';
            Name(enums[i].name);
            out_ += " = " + std::to_string(enums[i].value);
            if (i + 1 < enums.size())
                out_ += ',';
            out_ += kEnd;
        }
        out_ += "};";
        out_ += kEnd;
    }

    // name_ is a reference, so the string given to the constructor must outlive the writer.
    // WriteText builds and uses the writer within one expression.
    const std::string& name_;
    std::string out_;
};

}  // namespace

std::string WriteText(const ConfigFile& config, const std::string& nameForErrors)
{
    return TextWriter(nameForErrors).Write(config);
}

}  // namespace tarnwell::config
