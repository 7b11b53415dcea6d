// Writes both raP generations in the layout the game's converter uses (see
// rap_format.h), so that a file read and written again keeps its bytes.

#include "config/config.h"
#include "config/rap_format.h"

#include <bit>
#include <cstdint>
#include <unordered_map>

namespace tarnwell::config {
namespace {

// Builds the whole file in one string. Write moves that string out, so each writer serves a single
// call. For Operation Flashpoint it also keeps the index given to each text so far.
class RapWriter {
public:
    RapWriter(RapGeneration generation, const std::string& name)
        : ofp_(generation == RapGeneration::Ofp), name_(name)
    {
    }

    std::string Write(const ConfigFile& config)
    {
        out_.append(rap::kSignature);
        if (ofp_) {
            out_.append(rap::kOfpMarker);
            Byte(rap::kClassEntry);
            // The root is written as a class entry with an empty name; as the first text, that
            // name takes index 0.
            NameOrText("");
            WriteOfpBody("", config.entries);
        } else {
            Word(0);
            Word(rap::kLaterVersion);
            // The enum offset field is at byte 12 and is written as zero for now. The root's
            // WriteLaterBody patches it once the enum table's position is known. The root body
            // thus starts at byte 16, where the reader looks for it.
            const std::size_t enumOffset = out_.size();
            Word(0);
            WriteLaterBody("", config.entries, enumOffset);
        }
        WriteEnums(config.enums);
        return std::move(out_);
    }

private:
    void Byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }

    // Low byte first: 16 is written as 10 00 00 00.
    void Word(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }

    void PatchWord(std::size_t at, std::size_t value)
    {
        // Offsets are known only after the bodies are written, so offset fields start as zero and
        // are patched here. A position beyond 32 bits cannot be stored and fails.
        if (value > UINT32_MAX)
            throw ConfigError(name_, 0, "the config is too large for the raP form");
        for (int i = 0; i < 4; ++i)
            out_[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    void Compressed(std::size_t value)
    {
        if (value > UINT32_MAX)
            throw ConfigError(name_, 0, "the config is too large for the raP form");
        // For 150, the first byte is 0x80 | 0x16 = 0x96 and the second is 0x01, the reverse of the
        // reader's Compressed.
        while (value >= 0x80) {
            Byte(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
            value >>= 7;
        }
        Byte(static_cast<std::uint8_t>(value));
    }

    void Text(const std::string& text)
    {
        // The reader ends a text at its first zero byte, so an inner zero would cut the text short
        // and shift everything after it.
        if (text.find('\0') != std::string::npos)
            throw ConfigError(name_, 0, "a text holds a zero byte, which the raP form cannot store");
        out_.append(text);
        out_.push_back('\0');
    }

    void NameOrText(const std::string& text)
    {
        if (!ofp_)
            return Text(text);
        // The index argument is taken before the insertion, so the first new text gets 0, the next
        // 1, and so on. A repeated text writes only its index. Example: "a", "b", "a" give 00 'a'
        // 00, 01 'b' 00, 00, which the reader's IndexedText decodes back.
        const auto [it, added] = indexes_.try_emplace(text, indexes_.size());
        Compressed(it->second);
        if (added)
            Text(text);
    }

    void WriteArray(const Value::Array& items)
    {
        Compressed(items.size());
        for (const Value& item : items) {
            // Text, real and whole number are checked in turn; anything else is taken as a nested
            // array.
            if (const auto* text = std::get_if<std::string>(&item.data)) {
                Byte(rap::kTextValue);
                NameOrText(*text);
            } else if (const auto* real = std::get_if<float>(&item.data)) {
                Byte(rap::kRealValue);
                Word(std::bit_cast<std::uint32_t>(*real));
            } else if (const auto* whole = std::get_if<std::int32_t>(&item.data)) {
                Byte(rap::kWholeValue);
                // Negative whole numbers are stored in two's complement, so -1 becomes FF FF FF
                // FF.
                Word(static_cast<std::uint32_t>(*whole));
            } else {
                Byte(rap::kArrayValue);
                WriteArray(std::get<Value::Array>(item.data));
            }
        }
    }

    const Value::Array& ArrayOf(const Entry& entry) const
    {
        if (const auto* items = std::get_if<Value::Array>(&entry.value.data))
            return *items;
        // An array or append entry whose value is not an array cannot be written and fails.
        throw ConfigError(name_, 0, "the array " + entry.name + " holds no array");
    }

    // Every entry but a class's body; the offset fields of classes are
    // recorded in classOffsets.
    void WriteEntries(const std::vector<Entry>& entries, std::vector<std::size_t>* classOffsets)
    {
        Compressed(entries.size());
        for (const Entry& entry : entries) {
            switch (entry.kind) {
            case EntryKind::Class:
                Byte(rap::kClassEntry);
                NameOrText(entry.name);
                if (ofp_) {
                    WriteOfpBody(entry.base, entry.entries);
                } else {
                    // In later files the offset field is written as zero. Its position is recorded
                    // in the order the classes are met, so WriteLaterBody can patch each field
                    // once that class's body is placed.
                    classOffsets->push_back(out_.size());
                    Word(0);
                }
                break;
            case EntryKind::Value:
                Byte(rap::kValueEntry);
                // The subtype byte goes before the name, in the same order the reader takes them.
                if (const auto* text = std::get_if<std::string>(&entry.value.data)) {
                    Byte(rap::kTextValue);
                    NameOrText(entry.name);
                    NameOrText(*text);
                } else if (const auto* real = std::get_if<float>(&entry.value.data)) {
                    Byte(rap::kRealValue);
                    NameOrText(entry.name);
                    Word(std::bit_cast<std::uint32_t>(*real));
                } else if (const auto* whole = std::get_if<std::int32_t>(&entry.value.data)) {
                    Byte(rap::kWholeValue);
                    NameOrText(entry.name);
                    Word(static_cast<std::uint32_t>(*whole));
                } else {
                    throw ConfigError(name_, 0, "the value " + entry.name + " holds an array");
                }
                break;
            case EntryKind::Array:
                Byte(rap::kArrayEntry);
                NameOrText(entry.name);
                WriteArray(ArrayOf(entry));
                break;
            case EntryKind::ArrayAppend:
            case EntryKind::Extern:
            case EntryKind::Delete:
                // These three kinds exist only in later files. They are refused for Operation
                // Flashpoint rather than dropped.
                if (ofp_)
                    throw ConfigError(name_, 0, Describe(entry) + " cannot be stored for Operation Flashpoint");
                if (entry.kind == EntryKind::ArrayAppend) {
                    Byte(rap::kAppendEntry);
                    Word(rap::kAppendFlags);
                    // Append, extern and delete names are plain texts, never indexed, matching the
                    // reader.
                    Text(entry.name);
                    WriteArray(ArrayOf(entry));
                } else {
                    Byte(entry.kind == EntryKind::Extern ? rap::kExternEntry : rap::kDeleteEntry);
                    Text(entry.name);
                }
                break;
            }
        }
    }

    static std::string Describe(const Entry& entry)
    {
        switch (entry.kind) {
        case EntryKind::ArrayAppend: return "the array extension " + entry.name + "[] +=";
        case EntryKind::Extern: return "the extern class " + entry.name;
        // Describe is called only for the three later-only kinds, so this default covers delete.
        default: return "delete " + entry.name;
        }
    }

    void WriteOfpBody(const std::string& base, const std::vector<Entry>& entries)
    {
        Text(base);
        WriteEntries(entries, nullptr);
    }

    // No offset field can lie at this position, so the value is a safe sign that there is no field
    // to patch.
    static constexpr std::size_t kNoField = SIZE_MAX;

    // The body, then at once the bodies of its classes in order; endField is
    // where the offset past them all also goes (the enum table's field for the
    // root; kNoField for the others).
    void WriteLaterBody(const std::string& base, const std::vector<Entry>& entries, std::size_t endField)
    {
        Text(base);
        std::vector<std::size_t> classOffsets;
        WriteEntries(entries, &classOffsets);
        const std::size_t subtreeEnd = out_.size();
        // The end-of-subtree field follows the entries and is patched once all the bodies nested
        // inside are written.
        Word(0);
        std::size_t next = 0;
        for (const Entry& entry : entries) {
            if (entry.kind != EntryKind::Class)
                continue;
            // classOffsets was filled while walking the same entries in the same order, skipping
            // everything but classes, so next picks each class's own field. Example: root with
            // classes A (holding B) and C is laid out as root, A, B, C, then the enum table. A's
            // end field points at C's body.
            PatchWord(classOffsets[next++], out_.size());
            WriteLaterBody(entry.base, entry.entries, kNoField);
        }
        PatchWord(subtreeEnd, out_.size());
        if (endField != kNoField)
            PatchWord(endField, out_.size());
    }

    void WriteEnums(const std::vector<EnumValue>& enums)
    {
        // The count is written as 32 bits without a size check.
        Word(static_cast<std::uint32_t>(enums.size()));
        for (const EnumValue& value : enums) {
            Text(value.name);
            Word(static_cast<std::uint32_t>(value.value));
        }
    }

    bool ofp_;
    const std::string& name_;
    std::string out_;
    std::unordered_map<std::string, std::size_t> indexes_;
};

}  // namespace

std::string WriteRap(const ConfigFile& config, RapGeneration generation, const std::string& nameForErrors)
{
    return RapWriter(generation, nameForErrors).Write(config);
}

}  // namespace tarnwell::config
