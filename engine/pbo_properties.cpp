/*
 * Carries an archive's header properties between a source folder and the header extension: it
 * reads them from the folder's pbo.json or prefix files, checks them, lays them out as extension
 * bytes, and turns them back into file texts for an unpack. A small strict JSON reader parses
 * pbo.json into a value tree, and ParsePboJson takes the "headers" list from that tree. A prefix
 * file gives a single "prefix" value. ReadFolderProperties prefers pbo.json over any prefix file,
 * and CheckProperties vets the list before BuildHeaderExtension writes it. In the other direction
 * PropertyFilesFor picks which of the two files to write so that packing the folder again gives
 * the same list.
 */
#include "engine/pbo_properties.h"

#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/folder_walk.h"
#include "engine/path_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

namespace tarnwell {
namespace {

// Every spelling that counts as a prefix file; IsPrefixFileName matches them regardless of ASCII
// letter case.
const char* const kPrefixFileNames[] = {kPrefixFileName, "$PBOPREFIX$.txt", "pboprefix.txt"};

char LowerAscii(char c)
{
    // Folds only ASCII letters, so bytes of 0x80 and above compare as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool IsPrefixFileName(std::string_view name)
{
    return std::any_of(std::begin(kPrefixFileNames), std::end(kPrefixFileNames),
                       [name](const char* known) { return EqualsIgnoringCase(name, known); });
}

std::string ReadSmallFile(const std::string& path)
{
    File file(path, File::Mode::Read);
    std::string text;
    char buffer[8192];
    for (;;) {
        std::size_t got = file.ReadSome(reinterpret_cast<std::byte*>(buffer), sizeof buffer);
        if (got == 0)
            return text;
        // The check comes before the append, so a file of exactly kMaxPropertyFileSize bytes is
        // read and one byte more is refused without growing the text further.
        if (text.size() + got > kMaxPropertyFileSize)
            throw PboError("Property file larger than 1 MiB: " + path);
        text.append(buffer, got);
    }
}

std::string_view Trimmed(std::string_view text)
{
    // Only these four blanks count; other whitespace, such as a form feed, stays part of the text.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A JSON value, as much of it as pbo.json needs.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;  // a string's bytes, a number's or a literal's spelling
    // For an object, items and names run in parallel, so items[i] is the value of names[i]; an
    // array leaves names empty.
    std::vector<JsonValue> items;  // an array's items, or an object's member values
    std::vector<std::string> names;  // an object's member names, one for each item
};

// A strict reader of JSON text. Bytes of 0x80 and above inside strings are
// kept as they are, whatever their encoding.
class JsonReader {
public:
    // Both text_ and source_ refer to the caller's strings, so those must outlive the reader.
    JsonReader(std::string_view text, const std::string& source) : text_(text), source_(source) {}

    JsonValue Document()
    {
        // A UTF-8 byte order mark is skipped, and pos_ then counts from the file's first byte, so
        // error offsets still match the file.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        JsonValue value = Value(0);
        SkipBlanks();
        if (pos_ != text_.size())
            Fail("text after the end of the JSON value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        // pos_ is reported as it stands when reading fails, so the byte named is where reading
        // stopped.
        throw PboError("Not valid JSON (" + what + " at byte " + std::to_string(pos_) + "): " + source_);
    }

    void SkipBlanks()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
            ++pos_;
    }

    char Next()
    {
        SkipBlanks();
        if (pos_ >= text_.size())
            Fail("unexpected end");
        return text_[pos_];
    }

    void Expect(char c)
    {
        if (Next() != c)
            Fail(std::string("'") + c + "' expected");
        ++pos_;
    }

    JsonValue Value(int depth)
    {
        // Depth is 0 for the document itself, so a value at depth 65 is refused; this bounds the
        // recursion on hostile input.
        if (depth > 64)
            Fail("nesting too deep");
        JsonValue value;
        const char c = Next();
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            // Names already seen in this object only; the same name in a sibling or nested object
            // is allowed.
            std::unordered_set<std::string> seen;
            ++pos_;
            if (Next() == '}') {
                ++pos_;
                return value;
            }
            for (;;) {
                if (Next() != '"')
                    Fail("a member name expected");
                const std::size_t nameAt = pos_;
                std::string name = String();
                // A name given twice would leave the reader to pick one value.
                if (!seen.insert(name).second) {
                    // Moving back to the name's opening quote makes the reported byte point at the
                    // repeated name rather than past it.
                    pos_ = nameAt;
                    Fail("the name \"" + name + "\" given twice");
                }
                Expect(':');
                JsonValue member = Value(depth + 1);
                value.names.push_back(std::move(name));
                value.items.push_back(std::move(member));
                // After a comma the loop demands another name, so a trailing comma as in {"a": 1,}
                // fails with "a member name expected".
                if (Next() == ',') {
                    ++pos_;
                    continue;
                }
                Expect('}');
                return value;
            }
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::Array;
            ++pos_;
            if (Next() == ']') {
                ++pos_;
                return value;
            }
            for (;;) {
                // After a comma another value is required, so [1,] fails at the ']' with "a value
                // expected".
                value.items.push_back(Value(depth + 1));
                if (Next() == ',') {
                    ++pos_;
                    continue;
                }
                Expect(']');
                return value;
            }
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            value.text = String();
            return value;
        }
        for (const char* literal : {"true", "false", "null"}) {
            // Compared against the raw text, so "nullx" matches null here and then fails later on
            // its trailing bytes.
            if (text_.substr(pos_, std::char_traits<char>::length(literal)) == literal) {
                value.kind = literal[0] == 'n' ? JsonValue::Kind::Null : JsonValue::Kind::Bool;
                value.text = literal;
                pos_ += value.text.size();
                return value;
            }
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = JsonValue::Kind::Number;
            // The number is kept as its spelling, not converted, so 1.50 reaches a property as
            // "1.50".
            value.text = Number();
            return value;
        }
        Fail("a value expected");
    }

    bool DigitAt(std::size_t at) const { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; }

    // A number, spelled as JSON spells it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    std::string Number()
    {
        const std::size_t start = pos_;
        const auto digits = [this] {
            if (!DigitAt(pos_))
                Fail("a digit expected");
            while (DigitAt(pos_))
                ++pos_;
        };
        if (text_[pos_] == '-')
            ++pos_;
        // A lone leading zero is taken and no more digits, so "0.5" reads but "01" stops after the
        // zero.
        if (DigitAt(pos_) && text_[pos_] == '0')
            ++pos_;
        else
            digits();
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            digits();
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            digits();
        }
        // Only a leading zero can leave a digit behind ("01"); anything else
        // after the number the caller takes or refuses as it stands.
        if (DigitAt(pos_))
            Fail("a number with a leading zero");
        return std::string(text_.substr(start, pos_ - start));
    }

    unsigned Hex4()
    {
        // Checks the room for all four digits first, so the loop never reads past the text.
        if (pos_ + 4 > text_.size())
            Fail("unexpected end");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (LowerAscii(h) >= 'a' && LowerAscii(h) <= 'f')
                code |= static_cast<unsigned>(LowerAscii(h) - 'a' + 10);
            else
                Fail("a bad \\u escape");
        }
        return code;
    }

    static void AppendUtf8(std::string& out, unsigned code)
    {
        // Example: 0xE9 becomes 0xC3 0xA9, as 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // A string whose opening quote is at pos_.
    std::string String()
    {
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= text_.size())
                Fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"')
                return out;
            // Raw bytes below 0x20 are refused, while escaped ones such as \n are accepted and
            // decoded.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character in a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size())
                Fail("unterminated string");
            const char e = text_[pos_++];
            switch (e) {
            case '"': case '\\': case '/': out.push_back(e); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned code = Hex4();
                if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
                    pos_ += 2;
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low >= 0xE000)
                        Fail("a lone surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xD800 && code < 0xE000) {
                    Fail("a lone surrogate");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail("a bad escape");
            }
        }
    }

    std::string_view text_;
    const std::string& source_;
    std::size_t pos_ = 0;
};

const JsonValue* Member(const JsonValue& object, std::string_view name)
{
    // Takes the first matching name; JsonReader refuses repeated names, so there is at most one.
    for (std::size_t i = 0; i < object.names.size(); ++i)
        if (object.names[i] == name)
            return &object.items[i];
    return nullptr;
}

void AppendJsonString(std::string& out, const std::string& text)
{
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

}  // namespace

bool IsPrefixKey(std::string_view key)
{
    // The key is compared regardless of ASCII letter case, so "Prefix" and "PREFIX" are prefix
    // keys as well.
    return EqualsIgnoringCase(key, "prefix");
}

bool WritesSha1Trailer(Sha1Trailer rule, std::span<const std::byte> headerExtension)
{
    switch (rule) {
    case Sha1Trailer::Always:
        return true;
    case Sha1Trailer::Never:
        return false;
    case Sha1Trailer::IfPrefixed:
        break;
    }
    // Only the IfPrefixed rule parses the extension; it is read back with the same parser
    // ReadPboHeader's callers use, so a prefix that fails to parse counts as absent.
    const std::vector<PboProperty> properties = ExtensionProperties(headerExtension);
    return FindPrefix(properties) != nullptr;
}

bool IsPropertyFileName(std::string_view name)
{
    // Matches the three prefix file spellings or the pbo.json name, regardless of ASCII letter
    // case.
    return IsPrefixFileName(name) || EqualsIgnoringCase(name, kPboJsonName);
}

std::vector<PboProperty> ParsePboJson(std::string_view text, const std::string& source)
{
    const JsonValue document = JsonReader(text, source).Document();
    if (document.kind != JsonValue::Kind::Object)
        throw PboError("pbo.json must hold an object: " + source);
    const JsonValue* headers = Member(document, "headers");
    std::vector<PboProperty> properties;
    // Members other than "headers" are ignored, and a document without "headers" gives no
    // properties.
    if (!headers)
        return properties;
    if (headers->kind != JsonValue::Kind::Array)
        throw PboError("\"headers\" must be a list in " + source);
    for (const JsonValue& item : headers->items) {
        const JsonValue* name = item.kind == JsonValue::Kind::Object ? Member(item, "name") : nullptr;
        const JsonValue* value = item.kind == JsonValue::Kind::Object ? Member(item, "value") : nullptr;
        const auto usable = [](const JsonValue* v) {
            // Name and value may each be text or a number, and a number is carried by its
            // spelling; true, false, null, lists and objects are refused.
            return v && (v->kind == JsonValue::Kind::String || v->kind == JsonValue::Kind::Number);
        };
        if (!usable(name) || !usable(value))
            throw PboError("Each of \"headers\" must be {\"name\": text, \"value\": text} in " + source);
        // Entries are kept in document order, and repeated names across entries are not merged
        // here.
        properties.push_back({name->text, value->text});
    }
    return properties;
}

std::string ParsePrefixFile(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Only the first line counts; with no newline, find gives npos and the whole text is that
    // line.
    text = Trimmed(text.substr(0, text.find('\n')));
    // The optional "prefix = value" form, matched regardless of ASCII letter case, gives the text
    // after the '='. Example: "PREFIX = a\b\r\n" gives "a\b". A line starting "prefix" without a
    // following '=' is kept whole, so "prefix" alone stays "prefix".
    if (text.size() >= 6 && EqualsIgnoringCase(text.substr(0, 6), "prefix")) {
        const std::string_view rest = Trimmed(text.substr(6));
        if (!rest.empty() && rest.front() == '=')
            text = Trimmed(rest.substr(1));
    }
    return std::string(text);
}

void SetProperty(std::vector<PboProperty>& properties, const std::string& key, const std::string& value)
{
    // Keys match exactly, letter case included. An existing key keeps its place in the order and
    // only its value changes; a new key goes to the end.
    auto it = std::find_if(properties.begin(), properties.end(), [&](const PboProperty& p) { return p.key == key; });
    if (it != properties.end())
        it->value = value;
    else
        properties.push_back({key, value});
}

void CheckProperties(const std::vector<PboProperty>& properties, const std::string& source)
{
    for (const PboProperty& p : properties) {
        // An empty key would be read as the empty text that ends the extension, cutting it short.
        if (p.key.empty())
            throw PboError("A property without a name cannot be stored (from " + source + ")");
        // Keys and values are stored zero-terminated, so an inner zero byte would split the text
        // when it is read back.
        if (p.key.find('\0') != std::string::npos || p.value.find('\0') != std::string::npos)
            throw PboError("A property that holds a zero byte cannot be stored: " + p.key + " (from " + source + ")");
        // Only keys that IsPrefixKey accepts get this rule; an empty prefix value passes it.
        if (IsPrefixKey(p.key) &&
            ((!p.value.empty() && p.value.front() == '\\') || p.value.find('/') != std::string::npos))
            throw PboError("A prefix must not begin with \\ or hold /: " + p.value + " (from " + source + ")");
    }
    // The whole extension is built to measure it against the same limit ReadPboHeader enforces, so
    // a pack never writes an extension that its own reader refuses.
    if (BuildHeaderExtension(properties).size() > kMaxHeaderExtensionSize)
        throw PboError("Properties longer than " + std::to_string(kMaxHeaderExtensionSize) + " bytes (from " +
                       source + ")");
}

std::vector<std::byte> BuildHeaderExtension(const std::vector<PboProperty>& properties)
{
    std::vector<std::byte> out;
    // No properties means no extension at all rather than one holding only its end marker.
    if (properties.empty())
        return out;
    // An empty name gives a 21-byte record: a zero byte, 16 zero bytes and a zero data size. Bytes
    // 1 to 4 are its packing method field, overwritten below in little-endian order.
    AppendEntryRecord(out, {}, 0);
    // The record's packing method is "Vers"; its other fields stay zero.
    for (int i = 0; i < 4; ++i)
        out[1 + i] = static_cast<std::byte>((kPackingMethodVers >> (8 * i)) & 0xFF);
    const auto append = [&out](const std::string& text) {
        for (char c : text)
            out.push_back(static_cast<std::byte>(c));
        out.push_back(std::byte{0});
    };
    for (const PboProperty& p : properties) {
        append(p.key);
        append(p.value);
    }
    // The empty text that ends the extension. Example: a single property prefix=x gives 21 + 7 + 2
    // + 1 = 31 bytes.
    out.push_back(std::byte{0});
    return out;
}

std::string PrefixFileText(const std::string& prefix)
{
    // ParsePrefixFile reads this back by taking the first line and trimming it.
    return prefix + "\n";
}

std::string PboJsonText(const std::vector<PboProperty>& properties)
{
    std::string out = "{\n  \"headers\": [";
    for (std::size_t i = 0; i < properties.size(); ++i) {
        out += i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
        AppendJsonString(out, properties[i].key);
        out += ", \"value\": ";
        AppendJsonString(out, properties[i].value);
        out += "}";
    }
    // An empty list gives {"headers": []} with no inner line breaks.
    out += properties.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

PropertyFileTexts PropertyFilesFor(const std::vector<PboProperty>& properties)
{
    PropertyFileTexts files;
    if (properties.empty())
        return files;
    // The prefix file holds the value alone: a key spelled otherwise than
    // "prefix" goes into pbo.json with the others, so that a pack gives it back.
    const PboProperty* prefix = FindPrefix(properties);
    // The prefix goes into the prefix file only when its key is spelled exactly "prefix", its
    // value is not empty, and reading the file text back gives the same value. Surrounding blanks,
    // a newline, or a value beginning "prefix =" would come back changed.
    const bool carried = prefix && prefix->key == "prefix" && !prefix->value.empty() &&
                         ParsePrefixFile(PrefixFileText(prefix->value)) == prefix->value;
    if (carried)
        files.prefixFile = PrefixFileText(prefix->value);
    // pbo.json then lists every property, the prefix included, since ReadFolderProperties reads
    // pbo.json alone and ignores prefix files next to it. Example: prefix "a\b" alone writes only
    // the prefix file; adding version "1" writes both files.
    if (!carried || properties.size() > 1)
        files.pboJson = PboJsonText(properties);
    return files;
}

FolderProperties ReadFolderProperties(const std::string& folder)
{
    FolderProperties result;
    // rootItems holds the folder's top-level listing for the caller, and is emptied to nothing
    // when the folder cannot be listed, with found left at its default.
    std::vector<FolderItem>& items = result.rootItems.emplace();
    if (!ListFolder(folder, items)) {
        result.rootItems.reset();
        return result;
    }
    std::optional<std::string> json;
    std::vector<std::string> prefixFiles;
    for (const FolderItem& item : items) {
        // Only files directly in the folder count; subfolders and other item kinds are passed
        // over.
        if (item.kind != ItemKind::File || !IsPropertyFileName(item.name))
            continue;
        // Every property file is recorded, even one whose contents end up ignored because pbo.json
        // wins.
        result.fileNames.push_back(item.name);
        if (!IsPrefixFileName(item.name)) {
            // Two pbo.json files can appear only as names that differ in letter case on a system
            // that keeps them apart.
            if (json)
                throw PboError("More than one pbo.json in " + folder + ": " + *json + ", " + item.name);
            json = item.name;
        } else {
            prefixFiles.push_back(item.name);
        }
    }
    // With pbo.json present the prefix files are neither read nor compared.
    if (json) {
        const std::string path = JoinPath(folder, *json);
        result.properties = ParsePboJson(ReadSmallFile(path), path);
        CheckProperties(result.properties, path);
        result.found = true;
        return result;
    }
    std::optional<std::pair<std::string, std::string>> chosen;  // file name, prefix
    for (const std::string& name : prefixFiles) {
        const std::string path = JoinPath(folder, name);
        std::string prefix = ParsePrefixFile(ReadSmallFile(path));
        // Every prefix file is read and all must give the same text; the first in listing order is
        // kept and named in the message.
        if (chosen && chosen->second != prefix)
            throw PboError("The prefix files disagree: " + JoinPath(folder, chosen->first) + " gives \"" +
                           chosen->second + "\", " + path + " gives \"" + prefix + "\"");
        if (!chosen)
            chosen.emplace(name, std::move(prefix));
    }
    if (chosen) {
        result.found = true;
        // An empty prefix still sets found but adds no property, so CheckProperties then sees an
        // empty list.
        if (!chosen->second.empty())
            result.properties.push_back({"prefix", chosen->second});
        CheckProperties(result.properties, JoinPath(folder, chosen->first));
    }
    return result;
}

}  // namespace tarnwell
