// Reads config text: classes, values, arrays, "+=" arrays, extern and
// delete entries, enum blocks; "//" and "/* */" comments; the "#line"
// markers that the preprocessor leaves, which set the file and line that
// error messages name. Unquoted values that are no number are texts, as
// the game reads them.

#include "config/config.h"
#include "config/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarnwell::config {
namespace text {

std::optional<std::variant<std::int32_t, float>> ParseNumber(std::string_view spelling)
{
    std::string_view digits = spelling;
    bool negative = false;
    // The sign is stripped by hand because from_chars accepts no '+'.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // Requiring a digit or '.' first keeps words such as "inf" or "nan", which from_chars would
    // read as reals, as texts. "-" and "abc" give nothing.
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.'))
        return std::nullopt;
    // Hex needs at least one digit after "0x" and is parsed as unsigned 32 bits, so "0xFFFFFFFF"
    // gives -1. A minus negates modulo 2^32, so "-0x1" gives -1 as well. Too many digits make
    // from_chars fail, and the spelling then gives nothing.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        std::uint32_t value = 0;
        const auto result = std::from_chars(digits.data() + 2, digits.data() + digits.size(), value, 16);
        if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
            return std::nullopt;
        const auto whole = static_cast<std::int32_t>(value);
        return negative ? static_cast<std::int32_t>(0u - value) : whole;
    }
    // Plain digits are parsed in 64 bits so the sign can be applied before the range check. Values
    // outside 32 bits fall through to the real: "2147483648" becomes a real. Digits too long for
    // 64 bits fall through the same way.
    if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) {
            if (negative)
                value = -value;
            if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
                return static_cast<std::int32_t>(value);
        }
    }
    float real = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, real);
    // from_chars must consume the whole spelling, so "1.5x" gives nothing and is taken as a text.
    if (result.ptr != end)
        return std::nullopt;
    // An out-of-range float is parsed again as a double. "1e40" fits a double but exceeds the
    // float maximum, so it becomes infinity. "1e-50" fits a double, and the cast rounds it to 0.
    if (result.ec == std::errc::result_out_of_range) {
        double wide = 0;
        const auto again = std::from_chars(digits.data(), end, wide);
        if (again.ptr != end)
            return std::nullopt;
        if (again.ec == std::errc::result_out_of_range || std::fabs(wide) > std::numeric_limits<float>::max())
            real = std::fabs(wide) < 1 ? 0.0f : std::numeric_limits<float>::infinity();
        else
            real = static_cast<float>(wide);
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    // The minus is applied last, so "-0.0" gives negative zero.
    return negative ? -real : real;
}

}  // namespace text

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

class TextReader {
public:
    TextReader(std::string_view text, const std::string& name) : s_(text), file_(name) {}

    // Enums are allowed only at this top level. ReadEntries stops at '}' or at the end, so
    // anything left over is a stray '}'.
    ConfigFile Read()
    {
        ConfigFile file;
        ReadEntries(file.entries, &file.enums, 0);
        if (pos_ < s_.size())
            Fail("'}' without a class to close");
        return file;
    }

private:
    [[noreturn]] void Fail(const std::string& message) const { throw ConfigError(file_, line_, message); }

    bool AtEnd() const { return pos_ >= s_.size(); }
    char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }

    // The message shows up to 20 name bytes from the cursor, or the single byte there when it is
    // no name byte.
    std::string Found() const
    {
        if (AtEnd())
            return "the end of the file";
        std::string word;
        std::size_t i = pos_;
        while (i < s_.size() && word.size() < 20 && text::IsNameByte(s_[i]))
            word += s_[i++];
        if (word.empty())
            word = s_[pos_];
        return "'" + word + "'";
    }

    void Newline()
    {
        ++line_;
        // lineStart_ lets a '#' at the start of the next line be taken as a directive.
        lineStart_ = true;
    }

    // Blanks, comments and "#line" markers. Blank lines at the very end do
    // not count: an error there names the line of the last thing read.
    void Skip()
    {
        // Example: an error after trailing blank lines names the line of the last token, not the
        // last line. If a #line switched file on the way, the saved number belongs to the old file
        // and is not restored.
        const int before = line_;
        const std::string file = file_;
        SkipToToken();
        if (AtEnd() && file == file_)
            line_ = before;
    }

    void SkipToToken()
    {
        while (!AtEnd()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++pos_;
                Newline();
            } else if (IsBlank(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
                // A "//" comment stops before its newline, so the next pass counts that line.
                while (!AtEnd() && s_[pos_] != '\n')
                    ++pos_;
            } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
                const int startLine = line_;
                pos_ += 2;
                while (!AtEnd() && !(s_[pos_] == '*' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '/')) {
                    if (s_[pos_] == '\n')
                        ++line_;
                    ++pos_;
                }
                if (AtEnd()) {
                    // An unclosed comment is reported at the line where it began.
                    line_ = startLine;
                    Fail("comment without its end");
                }
                pos_ += 2;
            } else if (c == '#' && lineStart_) {
                Directive();
            } else {
                lineStart_ = false;
                return;
            }
        }
    }

    void Directive()
    {
        // The directive runs from after the '#' to the newline, or to the end of the text when
        // none follows.
        const std::size_t end = std::min(s_.find('\n', pos_), s_.size());
        std::string_view line = s_.substr(pos_ + 1, end - pos_ - 1);
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        std::size_t word = 0;
        while (word < line.size() && text::IsNameByte(line[word]))
            ++word;
        // Only #line is understood; any other directive fails.
        if (line.substr(0, word) != "line")
            Fail("unknown directive #" + std::string(line.substr(0, word)) + " (the text needs the preprocessor)");
        line.remove_prefix(word);
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        int number = 0;
        const auto result = std::from_chars(line.data(), line.data() + line.size(), number);
        if (result.ec != std::errc() || number < 1)
            Fail("#line without a line number");
        line.remove_prefix(static_cast<std::size_t>(result.ptr - line.data()));
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        // The file name is optional. Its quotes are stripped, with no escapes read inside.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
            file_ = std::string(line.substr(1, line.size() - 2));
        else if (!line.empty())
            Fail("#line with a file name not in quotes");
        pos_ = end;
        line_ = number - 1;
    }

    std::string Name(const char* what)
    {
        Skip();
        const std::size_t start = pos_;
        while (!AtEnd() && text::IsNameByte(s_[pos_]))
            ++pos_;
        // A name is one or more name bytes; nothing else about its form is checked.
        if (pos_ == start)
            Fail(std::string(what) + " expected, found " + Found());
        return std::string(s_.substr(start, pos_ - start));
    }

    // The context ("after class ", name) is put together only for the message.
    void Expect(char c, std::string_view context, std::string_view name = {})
    {
        Skip();
        if (Peek() != c)
            Fail(std::string("'") + c + "' expected " + std::string(context) + std::string(name) + ", found " + Found());
        ++pos_;
    }

    // A doubled quote stands for one, so "a""b" reads as a"b. Newlines inside a text are kept and
    // counted. An unclosed text is reported at the line where it began.
    std::string Quoted()
    {
        const int startLine = line_;
        ++pos_;
        std::string value;
        for (;;) {
            const std::size_t quote = s_.find('"', pos_);
            if (quote == std::string_view::npos) {
                line_ = startLine;
                Fail("text without its closing quote");
            }
            const std::string_view piece = s_.substr(pos_, quote - pos_);
            if (piece.find('\0') != std::string_view::npos)
                Fail("a zero byte inside a text");
            line_ += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
            value.append(piece);
            pos_ = quote + 1;
            if (Peek() != '"')
                return value;
            value += '"';
            ++pos_;
        }
    }

    // An unquoted value up to the next stop byte, without the blanks at its
    // ends; an empty one ("end1 = ;", as missions have them) is an empty text
    // where allowEmpty says so.
    Value Bare(std::string_view stops, bool allowEmpty = false)
    {
        // The caller has already skipped the leading blanks. Stopping at a newline means an
        // unquoted value never spans lines, and the newline is left for Skip to count.
        const std::size_t start = pos_;
        while (!AtEnd() && stops.find(s_[pos_]) == std::string_view::npos && s_[pos_] != '\n')
            ++pos_;
        std::string_view spelling = s_.substr(start, pos_ - start);
        while (!spelling.empty() && IsBlank(spelling.back()))
            spelling.remove_suffix(1);
        if (spelling.empty() && !allowEmpty)
            Fail("value expected, found " + Found());
        if (spelling.find('\0') != std::string_view::npos)
            Fail("a zero byte inside a value");
        // Numbers are tried first: "1.5" is a real, "0x10" the whole number 16, and "abc" a text.
        if (const auto number = text::ParseNumber(spelling)) {
            if (const auto* whole = std::get_if<std::int32_t>(&*number))
                return Value{*whole};
            return Value{std::get<float>(*number)};
        }
        return Value{std::string(spelling)};
    }

    Value::Array Array(int depth)
    {
        if (depth > kMaxNesting)
            Fail("arrays nest deeper than " + std::to_string(kMaxNesting));
        Expect('{', "to open an array");
        Value::Array items;
        Skip();
        // "{}" is handled here because the loop below always reads an element first. A trailing
        // comma, as in "{1,}", fails: Bare meets '}' with nothing before it.
        if (Peek() == '}') {
            ++pos_;
            return items;
        }
        for (;;) {
            Skip();
            if (Peek() == '"')
                items.push_back(Value{Quoted()});
            else if (Peek() == '{')
                items.push_back(Value{Array(depth + 1)});
            else
                items.push_back(Bare(",;}"));
            Skip();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (Peek() == '}') {
                ++pos_;
                return items;
            }
            Fail("',' or '}' expected in an array, found " + Found());
        }
    }

    void ReadEnum(std::vector<EnumValue>* enums)
    {
        // Class bodies pass no enum list, so an enum inside a class fails here.
        if (enums == nullptr)
            Fail("enum inside a class");
        Expect('{', "after enum");
        // Values count up from the last one given: "enum { a, b = 5, c };" gives 0, 5 and 6.
        std::int64_t next = 0;
        for (;;) {
            Skip();
            if (Peek() == '}') {
                ++pos_;
                break;
            }
            EnumValue value;
            value.name = Name("enum name");
            Skip();
            if (Peek() == '=') {
                ++pos_;
                Skip();
                const Value number = Bare(",;}");
                const auto* whole = std::get_if<std::int32_t>(&number.data);
                // An enum value must read as a whole number; "1.5" or a name fails.
                if (whole == nullptr)
                    Fail("the enum value " + value.name + " is no whole number");
                next = *whole;
            }
            value.value = static_cast<std::int32_t>(next);
            next = static_cast<std::int64_t>(value.value) + 1;
            enums->push_back(std::move(value));
            Skip();
            // Unlike an array, an enum accepts a comma before its closing brace.
            if (Peek() == ',')
                ++pos_;
            else if (Peek() != '}')
                Fail("',' or '}' expected in an enum, found " + Found());
        }
        Expect(';', "after an enum");
    }

    void ReadEntries(std::vector<Entry>& entries, std::vector<EnumValue>* enums, int depth)
    {
        // A '}' is left unconsumed so that the calling class reads it as its own end.
        for (;;) {
            Skip();
            if (AtEnd() || Peek() == '}')
                return;
            // The start line is kept so that an unclosed class is reported where it began, not at
            // the end of the file.
            const int entryLine = line_;
            Entry entry;
            entry.name = Name("a name or class");
            const std::string& word = entry.name;  // changed below only for class and delete
            if (word == "class") {
                entry.name = Name("class name");
                Skip();
                // "class X;" is an extern declaration with no body.
                if (Peek() == ';') {
                    ++pos_;
                    entry.kind = EntryKind::Extern;
                    entries.push_back(std::move(entry));
                    continue;
                }
                entry.kind = EntryKind::Class;
                // A base is optional and follows a ':' after the class name.
                if (Peek() == ':') {
                    ++pos_;
                    entry.base = Name("base class name");
                }
                Expect('{', "after class ", entry.name);
                if (depth + 1 > kMaxNesting)
                    Fail("classes nest deeper than " + std::to_string(kMaxNesting));
                ReadEntries(entry.entries, nullptr, depth + 1);
                // Reaching the end instead of '}' means the class was never closed. Otherwise the
                // '}' is consumed and a ';' must follow.
                if (AtEnd()) {
                    line_ = entryLine;
                    Fail("class " + entry.name + " is not closed");
                }
                ++pos_;
                Expect(';', "after the body of class ", entry.name);
            } else if (word == "delete") {
                // "delete X;" becomes a delete entry holding only the name.
                entry.kind = EntryKind::Delete;
                entry.name = Name("class name");
                Expect(';', "after delete");
            } else if (entry.name == "enum") {
                ReadEnum(enums);
                continue;
            } else {
                Skip();
                // This handles "name[] = {...}" and "name[] += {...}". Blanks may appear inside
                // the brackets and before '+', but none between '+' and '='.
                if (Peek() == '[') {
                    ++pos_;
                    Skip();
                    if (Peek() != ']')
                        Fail("']' expected after " + word + "[, found " + Found());
                    ++pos_;
                    Skip();
                    entry.kind = EntryKind::Array;
                    if (Peek() == '+') {
                        ++pos_;
                        entry.kind = EntryKind::ArrayAppend;
                    }
                    if (Peek() != '=')
                        Fail("'=' expected after " + word + "[], found " + Found());
                    ++pos_;
                    entry.value.data = Array(depth + 1);
                } else {
                    if (Peek() != '=')
                        Fail("'=' expected after " + word + ", found " + Found());
                    ++pos_;
                    entry.kind = EntryKind::Value;
                    Skip();
                    // A brace without [] is refused. A bare value stops only at ';' or '}', so "x
                    // = a, b;" gives the text "a, b", and "end1 = ;" gives an empty text.
                    if (Peek() == '"')
                        entry.value.data = Quoted();
                    else if (Peek() == '{')
                        Fail("an array needs [] after its name: " + word + "[]");
                    else
                        entry.value = Bare(";}", true);
                }
                Expect(';', "after the value of ", entry.name);
            }
            entries.push_back(std::move(entry));
        }
    }

    // s_ is a view, so the text must outlive the reader. file_ starts as the given name and
    // changes with each #line that names a file.
    std::string_view s_;
    std::string file_;
    std::size_t pos_ = 0;
    int line_ = 1;
    bool lineStart_ = true;
};

}  // namespace

ConfigFile ReadText(std::string_view text, const std::string& nameForErrors)
{
    return TextReader(text, nameForErrors).Read();
}

}  // namespace tarnwell::config
