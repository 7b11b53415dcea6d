// The preprocessor in front of the text reader, as the game's own: includes,
// object- and function-like macros with '#' and '##', #undef, #ifdef,
// #ifndef, #else, #endif, '\' line continuations, comments, __LINE__ and
// __FILE__. Every source line gives one output line, and "#line" markers
// mark each change of file, so that the text reader names the file and line
// of an error. Includes nest at most kMaxIncludeDepth deep, an include of a
// file already being included is refused, and expansion stops with an error
// past a fixed budget, so that no input makes it loop or grow without end.

#include "config/config.h"
#include "engine/file_io.h"

#include <algorithm>
#include <unordered_map>

namespace tarnwell::config {
namespace {

// Include depth counts files below the main one, which is depth 0, so a chain of 32 nested
// includes passes and a 33rd fails.
constexpr int kMaxIncludeDepth = 32;
// Expand fails above this depth; each rescan of a replacement and each argument's expansion goes
// one level deeper.
constexpr int kMaxExpansionDepth = 64;
// Counted over the whole run, not per line: expansions_ is never reset, so a million macro
// replacements in total end the run.
constexpr std::size_t kMaxExpansions = 1'000'000;

// Only ASCII letters and '_' start a name; bytes from 0x80 up never belong to a macro name here.
bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentByte(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// '\n' is not a space, so Trim and the space skips below never step over a line end.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Copies the quoted text that starts at i (a doubled quote stays inside it)
// and returns the index past it; an unclosed one runs to the end.
std::size_t CopyQuoted(std::string_view s, std::size_t i, std::string& out)
{
    // Example: for s = "a""b" x and i = 0, the copy is "a""b" and 6 is returned.
    const std::size_t start = i++;
    while (i < s.size()) {
        if (s[i] == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        ++i;
    }
    out.append(s.substr(start, i - start));
    return i;
}

// Reads in 64 KiB chunks until ReadSome returns 0, which this loop takes as the end of the file;
// whatever File throws passes to the caller.
std::string ReadFromDisk(const std::string& path)
{
    File file(path, File::Mode::Read);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t got = file.ReadSome(reinterpret_cast<std::byte*>(buffer), sizeof buffer);
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// Only ASCII letters change, which is enough for the case-blind add-on prefix comparison in
// ResolveInclude.
std::string ToLower(std::string_view s)
{
    std::string lower(s);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The length stays the same, so an index found in the slashed copy also fits the original, as
// ResolveInclude relies on.
std::string Slashed(std::string_view s)
{
    std::string path(s);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Macro names are looked up by the views of the text they stand in.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// An object-like macro has no params; a function-like one may have zero, and only function-like
// ones wait for a '(' after their name.
struct Macro {
    bool functionLike = false;
    std::vector<std::string> params;
    std::string body;
};

// The file and line that errors, __LINE__ and __FILE__ report; line is the first physical line of
// the logical line being handled.
struct Source {
    std::string name;
    int line = 0;
};

class Preprocessor {
public:
    // Each predefined macro is object-like; a later duplicate name replaces the earlier one.
    explicit Preprocessor(const PreprocessOptions& options) : options_(options)
    {
        for (const auto& [name, body] : options.defines)
            macros_[name] = Macro{false, {}, body};
    }

    // The main file is read with the same reader as includes, but its read errors pass out as
    // thrown, not as ConfigError.
    std::string Run(const std::string& path)
    {
        const std::string text = Read(path);
        ProcessFile(text, path, 0);
        return std::move(out_);
    }

private:
    [[noreturn]] void Fail(const std::string& message) const
    {
        throw ConfigError(source_.name, source_.line, message);
    }

    std::string Read(const std::string& path) const
    {
        return options_.readFile ? options_.readFile(path) : ReadFromDisk(path);
    }

    // ReadText takes the line after the marker to be line N of name.
    void Marker(int line, const std::string& name)
    {
        out_ += "#line " + std::to_string(line) + " \"" + name + "\"\n";
    }

    // The text without comments and with '\n' line ends; a block comment
    // keeps its line ends so that the lines stay where they were.
    std::string WithoutComments(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        std::size_t i = 0;
        int line = 1;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                const std::size_t end = CopyQuoted(text, i, out);
                line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                    text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
                i = end;
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                while (i < text.size() && text[i] != '\n')
                    ++i;
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                const std::size_t end = text.find("*/", i + 2);
                if (end == std::string_view::npos) {
                    source_.line = line;
                    Fail("comment without its end");
                }
                out += ' ';
                for (std::size_t k = i; k < end; ++k) {
                    if (text[k] == '\n') {
                        out += '\n';
                        ++line;
                    }
                }
                i = end + 2;
            } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;  // Windows line ends become '\n' (inside texts they stay)
            } else {
                if (c == '\n')
                    ++line;
                out += c;
                ++i;
            }
        }
        return out;
    }

    void ProcessFile(const std::string& raw, const std::string& name, int depth)
    {
        // Restored at the end so that, after an include, errors and __FILE__ name the including
        // file again.
        const Source outer = source_;
        source_ = Source{name, 1};
        const std::string text = WithoutComments(raw);
        Marker(1, name);
        // active: this branch's lines are output; parentActive: the enclosing branch's; sawElse
        // refuses a second #else; line names an unclosed #ifdef.
        struct Condition {
            bool active;
            bool parentActive;
            bool sawElse;
            int line;
        };
        std::vector<Condition> conditions;
        const auto active = [&] { return conditions.empty() || conditions.back().active; };

        std::size_t pos = 0;
        int physical = 1;
        while (pos < text.size()) {
            // One logical line: physical lines joined where one ends in '\',
            // and where a text in quotes goes on (its line end stays in it).
            std::string line;
            const int firstLine = physical;
            int joined = 0;  // line ends removed by '\'
            bool inText = false;
            bool directive = false;
            // Each pass takes one physical line. A quote left open at its end, outside a
            // directive, keeps the line end inside line and takes the next; a trailing '\' is
            // dropped with its line end, so "a + \" then " 2;" gives "a +  2;".
            for (;;) {
                std::size_t end = text.find('\n', pos);
                const bool last = end == std::string::npos;
                if (last)
                    end = text.size();
                std::string_view piece(text.data() + pos, end - pos);
                pos = last ? end : end + 1;
                if (!last)
                    ++physical;
                // Whether the logical line is a directive is decided by its first piece only.
                if (line.empty() && !inText)
                    directive = !Trim(piece).empty() && Trim(piece).front() == '#';
                for (char c : piece) {
                    if (c == '"')
                        inText = !inText;  // a doubled quote leaves and enters again
                }
                if (!last && inText && !directive) {
                    line.append(piece);
                    line += '\n';
                    continue;
                }
                inText = false;
                std::string_view trimmed = piece;
                while (!trimmed.empty() && IsSpace(trimmed.back()))
                    trimmed.remove_suffix(1);
                if (!last && !trimmed.empty() && trimmed.back() == '\\') {
                    line.append(trimmed.substr(0, trimmed.size() - 1));
                    ++joined;
                    continue;
                }
                line.append(piece);
                break;
            }
            // Line ends held inside quotes are already in line, so joined + 1 more give each
            // physical line of a joined line its line end in the output.
            const int breaks = joined + 1;  // line ends to write after the line
            const int spanned = physical - firstLine;
            source_.line = firstLine;
            const std::string_view body = Trim(line);
            bool included = false;
            // A lone '#' (empty word and rest) is accepted and outputs only its line end.
            if (!body.empty() && body.front() == '#') {
                std::string_view rest = Trim(body.substr(1));
                std::size_t w = 0;
                while (w < rest.size() && IsIdentByte(rest[w]))
                    ++w;
                const std::string word(rest.substr(0, w));
                rest = Trim(rest.substr(w));
                // #ifdef, #else and #endif are handled even in skipped parts so that nesting is
                // counted; there a nested #ifdef stays inactive whatever its name, since parent is
                // false, though MacroName still checks its syntax.
                if (word == "ifdef" || word == "ifndef") {
                    const bool parent = active();
                    const bool defined = macros_.count(MacroName(rest, word)) > 0;
                    conditions.push_back({parent && (word == "ifdef") == defined, parent, false, firstLine});
                } else if (word == "else") {
                    if (conditions.empty() || conditions.back().sawElse)
                        Fail("#else without #ifdef");
                    conditions.back().sawElse = true;
                    // Example: under an active parent, an #ifdef that was false becomes true here;
                    // under a skipped parent it stays false.
                    conditions.back().active = conditions.back().parentActive && !conditions.back().active;
                } else if (word == "endif") {
                    if (conditions.empty())
                        Fail("#endif without #ifdef");
                    conditions.pop_back();
                } else if (!active()) {
                    // Other directives in a skipped part are passed over.
                } else if (word == "define") {
                    Define(rest);
                } else if (word == "undef") {
                    macros_.erase(MacroName(rest, word));
                } else if (word == "include") {
                    // firstLine + spanned is the line after the directive, where the includer
                    // resumes; Include writes its own marker, so no line ends are added below.
                    Include(rest, name, depth, firstLine + spanned);
                    included = true;
                } else if (!word.empty() || !rest.empty()) {
                    Fail("unknown directive #" + (word.empty() ? std::string(rest.substr(0, 20)) : word));
                }
            } else if (active()) {
                // Most lines of a large config name no macro: they pass as they are.
                if (macros_.empty() && line.find("__") == std::string::npos)
                    out_ += line;
                else
                    out_ += Expand(line, 0);
                // out_ holds the whole output so far, included files too, so this limit holds for
                // the run as a whole.
                if (out_.size() > options_.maxOutputSize)
                    Fail("the preprocessed text grows past " + std::to_string(options_.maxOutputSize) + " bytes");
                out_.append(static_cast<std::size_t>(breaks), '\n');
                continue;
            }
            // Directive and skipped lines still give one line end per physical line, so the lines
            // after an #ifdef block keep their numbers.
            if (!included)
                out_.append(static_cast<std::size_t>(std::max(spanned, 1)), '\n');
        }
        if (!conditions.empty()) {
            source_.line = conditions.back().line;
            Fail("#ifdef without #endif");
        }
        source_ = outer;
    }

    // Exactly one name and nothing after it: "#ifdef A B" fails.
    std::string MacroName(std::string_view rest, const std::string& directive) const
    {
        std::size_t w = 0;
        while (w < rest.size() && IsIdentByte(rest[w]))
            ++w;
        if (w == 0 || !IsIdentStart(rest[0]) || !Trim(rest.substr(w)).empty())
            Fail("#" + directive + " needs one macro name");
        return std::string(rest.substr(0, w));
    }

    // Redefining a name replaces it without a warning; the body is the rest of the line, trimmed,
    // and may be empty.
    void Define(std::string_view rest)
    {
        std::size_t w = 0;
        while (w < rest.size() && IsIdentByte(rest[w]))
            ++w;
        if (w == 0 || !IsIdentStart(rest[0]))
            Fail("#define needs a macro name");
        const std::string name(rest.substr(0, w));
        Macro macro;
        rest.remove_prefix(w);
        // '(' must follow the name at once: "#define F(x) x" is function-like, "#define F (x) x"
        // is object-like with body "(x) x".
        if (!rest.empty() && rest.front() == '(') {
            macro.functionLike = true;
            const std::size_t close = rest.find(')');
            if (close == std::string_view::npos)
                Fail("the parameters of macro " + name + " are not closed");
            std::string_view params = rest.substr(1, close - 1);
            rest.remove_prefix(close + 1);
            // F() gives a function-like macro with no parameters; an empty parameter, as in F(a,),
            // is an error.
            if (!Trim(params).empty()) {
                for (;;) {
                    const std::size_t comma = params.find(',');
                    const std::string_view param = Trim(params.substr(0, comma));
                    if (param.empty() || !IsIdentStart(param[0]) ||
                        !std::all_of(param.begin(), param.end(), IsIdentByte))
                        Fail("bad parameter name in macro " + name);
                    macro.params.emplace_back(param);
                    if (comma == std::string_view::npos)
                        break;
                    params.remove_prefix(comma + 1);
                }
            }
        }
        macro.body = std::string(Trim(rest));
        macros_[name] = std::move(macro);
    }

    // A path beginning with '\' or '/' goes to the add-on folder or rootFolder; any other is taken
    // relative to the including file's folder, or as it stands when that file's path has none.
    std::string ResolveInclude(std::string_view target, const std::string& from) const
    {
        const std::string slashed = Slashed(target);
        if (!slashed.empty() && slashed.front() == '/') {
            const std::string inner = slashed.substr(1);
            if (!options_.addonPrefix.empty()) {
                // The appended '/' keeps prefix x\mod from matching x\modx. Example: prefix x\mod
                // and target \X\Mod\a.hpp give addonFolder + "/a.hpp".
                const std::string prefix = ToLower(Slashed(options_.addonPrefix)) + "/";
                if (ToLower(inner).compare(0, prefix.size(), prefix) == 0)
                    return options_.addonFolder + "/" + inner.substr(prefix.size());
            }
            if (options_.rootFolder.empty())
                Fail("cannot include \"" + std::string(target) + "\": no folder is given for paths beginning with \\");
            return options_.rootFolder + slashed;
        }
        const std::size_t cut = Slashed(from).find_last_of('/');
        if (cut == std::string::npos)
            return slashed;
        return from.substr(0, cut + 1) + slashed;
    }

    void Include(std::string_view rest, const std::string& from, int depth, int resumeLine)
    {
        // rest is trimmed, so any text after the closing quote makes back() miss the quote and
        // fails.
        if (rest.size() < 2 || !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>')))
            Fail("#include needs a file name in quotes");
        const std::string_view target = rest.substr(1, rest.size() - 2);
        if (target.empty())
            Fail("#include needs a file name in quotes");
        const std::string path = ResolveInclude(target, from);
        if (depth + 1 > kMaxIncludeDepth)
            Fail("#include nests deeper than " + std::to_string(kMaxIncludeDepth) + " files");
        // including_ holds the files above from in the chain, so also comparing with from catches
        // a file including itself; paths are compared as resolved strings.
        if (std::find(including_.begin(), including_.end(), path) != including_.end() || path == from)
            Fail("#include \"" + std::string(target) + "\" includes a file that is being included (a loop)");
        std::string text;
        // Only IoError becomes a ConfigError at the #include's line; other exceptions from the
        // reader pass through.
        try {
            text = Read(path);
        } catch (const IoError& error) {
            Fail("cannot include \"" + std::string(target) + "\": " + error.what() + " (" + path + ")");
        }
        including_.push_back(from);
        ProcessFile(text, path, depth + 1);
        including_.pop_back();
        // After the included file's own markers, this one makes ReadText count lines in the
        // includer again from resumeLine.
        Marker(resumeLine, from);
    }

    // The arguments of a call whose '(' is at i; returns the index past ')'.
    std::size_t Arguments(std::string_view s, std::size_t i, std::string_view name, std::vector<std::string>& args) const
    {
        int level = 0;
        std::string current;
        ++i;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = CopyQuoted(s, i, current);
                continue;
            }
            if (c == '(') {
                ++level;
            } else if (c == ')') {
                if (level == 0) {
                    args.push_back(std::string(Trim(current)));
                    return i + 1;
                }
                --level;
            } else if (c == ',' && level == 0) {
                args.push_back(std::string(Trim(current)));
                current.clear();
                ++i;
                continue;
            }
            current += c;
            ++i;
        }
        Fail("the arguments of macro " + std::string(name) + " are not closed on their line");
    }

    // Each argument is expanded at most once, at depth + 1, however often its parameter appears;
    // an operand of '##' goes in as written. Example: with #define CAT(a,b) a##b, CAT(x,y) gives
    // xy, which Expand then rescans.
    std::string Substitute(const Macro& macro, const std::vector<std::string>& args, int depth)
    {
        std::vector<std::string> expanded(args.size());
        std::vector<bool> done(args.size(), false);
        const auto param = [&](std::string_view id) -> int {
            for (std::size_t k = 0; k < macro.params.size(); ++k) {
                if (macro.params[k] == id)
                    return static_cast<int>(k);
            }
            return -1;
        };
        const std::string_view body = macro.body;
        std::string out;
        bool join = false;  // after "##": the next operand is taken as written
        std::size_t i = 0;
        while (i < body.size()) {
            const char c = body[i];
            // Quoted text in the body is copied as is: parameter names inside quotes are not
            // replaced.
            if (c == '"') {
                i = CopyQuoted(body, i, out);
                join = false;
            } else if (c == '#' && i + 1 < body.size() && body[i + 1] == '#') {
                // Spaces on both sides of '##' are dropped, so a ## b joins like a##b.
                while (!out.empty() && IsSpace(out.back()))
                    out.pop_back();
                i += 2;
                while (i < body.size() && IsSpace(body[i]))
                    ++i;
                join = true;
            } else if (c == '#') {
                std::size_t j = i + 1;
                while (j < body.size() && IsSpace(body[j]))
                    ++j;
                std::size_t e = j;
                while (e < body.size() && IsIdentByte(body[e]))
                    ++e;
                const int k = param(body.substr(j, e - j));
                if (k >= 0) {
                    out += '"' + args[static_cast<std::size_t>(k)] + '"';
                    i = e;
                } else {
                    out += c;
                    ++i;
                }
                join = false;
            } else if (IsIdentStart(c)) {
                std::size_t e = i;
                while (e < body.size() && IsIdentByte(body[e]))
                    ++e;
                const std::string_view id = body.substr(i, e - i);
                const int k = param(id);
                if (k < 0) {
                    out.append(id);
                } else {
                    std::size_t after = e;
                    while (after < body.size() && IsSpace(body[after]))
                        ++after;
                    // The left operand of '##' is found here by looking ahead, since join only
                    // covers the right one.
                    const bool joinsNext = body.compare(after, 2, "##") == 0;
                    const auto index = static_cast<std::size_t>(k);
                    if (join || joinsNext) {
                        out += args[index];
                    } else {
                        if (!done[index]) {
                            expanded[index] = Expand(args[index], depth + 1);
                            done[index] = true;
                        }
                        out += expanded[index];
                    }
                }
                i = e;
                join = false;
            } else {
                out += c;
                ++i;
                join = false;
            }
        }
        return out;
    }

    // Each replacement is rescanned on its own with its name in active_, so a macro's name inside
    // its own expansion stays: #define A A+1 turns A into A+1 once. A function-like name at a
    // replacement's end takes no '(' from after the call.
    std::string Expand(std::string_view s, int depth)
    {
        if (depth > kMaxExpansionDepth)
            Fail("macros expand deeper than " + std::to_string(kMaxExpansionDepth) + " levels (a macro without end?)");
        std::string out;
        std::size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = CopyQuoted(s, i, out);
            } else if (c >= '0' && c <= '9') {
                while (i < s.size() && (IsIdentByte(s[i]) || s[i] == '.'))
                    out += s[i++];
            } else if (IsIdentStart(c)) {
                std::size_t e = i;
                while (e < s.size() && IsIdentByte(s[e]))
                    ++e;
                const std::string_view name = s.substr(i, e - i);
                i = e;
                // __LINE__ gives the first physical line of the current logical line, even inside
                // a macro's replacement.
                if (name == "__LINE__") {
                    out += std::to_string(source_.line);
                    continue;
                }
                if (name == "__FILE__") {
                    out += '"';
                    for (char f : source_.name)
                        out += f == '"' ? std::string("\"\"") : std::string(1, f);
                    out += '"';
                    continue;
                }
                const auto found = macros_.find(name);
                if (found == macros_.end() || std::find(active_.begin(), active_.end(), name) != active_.end()) {
                    out.append(name);
                    continue;
                }
                const Macro macro = found->second;  // a copy: the table may change meanwhile
                std::string replaced;
                if (macro.functionLike) {
                    std::size_t open = i;
                    while (open < s.size() && IsSpace(s[open]))
                        ++open;
                    // A function-like macro's name without a '(' after it (spaces allowed) stays
                    // as written.
                    if (open >= s.size() || s[open] != '(') {
                        out.append(name);
                        continue;
                    }
                    std::vector<std::string> args;
                    i = Arguments(s, open, name, args);
                    // F() yields one empty argument, dropped for a macro with no parameters, so
                    // F() calls it; a one-parameter macro gets an empty argument instead.
                    if (args.size() == 1 && args[0].empty() && macro.params.empty())
                        args.clear();
                    if (args.size() != macro.params.size())
                        Fail("macro " + std::string(name) + " takes " + std::to_string(macro.params.size()) + " arguments, not " +
                             std::to_string(args.size()));
                    replaced = Substitute(macro, args, depth);
                } else {
                    replaced = macro.body;
                }
                if (++expansions_ > kMaxExpansions)
                    Fail("macro " + std::string(name) + " expands without end");
                // The views in active_ point into s, which lives until this call returns.
                active_.push_back(name);
                out += Expand(replaced, depth + 1);
                active_.pop_back();
                // This checks only this call's own output; the run's total is checked after each
                // line in ProcessFile.
                if (out.size() > options_.maxOutputSize)
                    Fail("macro " + std::string(name) + " expands past " + std::to_string(options_.maxOutputSize) + " bytes");
            } else {
                out += c;
                ++i;
            }
        }
        return out;
    }

    // A reference: the options must outlive the Preprocessor, as they do in Preprocess.
    const PreprocessOptions& options_;
    std::unordered_map<std::string, Macro, NameHash, std::equal_to<>> macros_;
    std::vector<std::string_view> active_;  // names of the macros being expanded
    // The include chain above the file being processed, outermost first.
    std::vector<std::string> including_;
    std::string out_;
    Source source_;
    std::size_t expansions_ = 0;
};

}  // namespace

// A fresh Preprocessor per call, so macros, the expansion count and the output start empty each
// time.
std::string Preprocess(const std::string& path, const PreprocessOptions& options)
{
    return Preprocessor(options).Run(path);
}

ConfigFile ReadTextFile(const std::string& path, const PreprocessOptions& options)
{
    // path names the text for errors only until the first "#line" marker, which Preprocess writes
    // before any line.
    return ReadText(Preprocess(path, options), path);
}

}  // namespace tarnwell::config
