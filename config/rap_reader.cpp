// Reads both raP generations. Every read is checked against the end of the
// input; counts are checked against the bytes left before anything is
// reserved; each class body is read once, so offsets that loop or share a
// body are refused; and no byte is read twice (class bodies that overlap
// are refused), so that the work and the tree stay within the input's size.

#include "config/config.h"
#include "config/rap_format.h"

#include <bit>
#include <cstring>
#include <unordered_set>

namespace tarnwell::config {
namespace {

class RapReader {
public:
    RapReader(std::string_view bytes, const std::string& name) : bytes_(bytes), name_(name) {}

    [[noreturn]] void Fail(const std::string& message) const { throw ConfigError(name_, 0, message); }

    std::size_t Size() const { return bytes_.size(); }

    // Moving the cursor reads nothing, so it adds nothing to the count that Take keeps. Seeking to
    // exactly the input's size is allowed and leaves zero bytes to read.
    void Seek(std::size_t offset)
    {
        if (offset > bytes_.size())
            Fail("offset " + std::to_string(offset) + " lies past the end of the file");
        pos_ = offset;
    }
    std::size_t Position() const { return pos_; }
    std::size_t Left() const { return bytes_.size() - pos_; }

    // Counts size bytes read; more than the file holds means that bodies overlap.
    void Take(std::size_t size)
    {
        // Every read adds its length here. The sum of all reads can pass the input's size only
        // when some byte has been read twice, so this one check bounds the total work by the
        // input's size. Example: a 100-byte file whose class bodies share bytes fails on the 101st
        // byte read.
        taken_ += size;
        if (taken_ > bytes_.size())
            Fail("class bodies overlap (offset " + std::to_string(pos_) + ")");
    }

    std::uint8_t Byte()
    {
        // The end check comes before Take, so a short file reports the truncated entry rather than
        // an overlap.
        if (pos_ >= bytes_.size())
            Fail("the file ends inside an entry (offset " + std::to_string(pos_) + ")");
        Take(1);
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }

    std::uint32_t Word()
    {
        if (Left() < 4)
            Fail("the file ends inside an entry (offset " + std::to_string(pos_) + ")");
        Take(4);
        std::uint32_t value = 0;
        // The loop starts from the fourth byte and shifts it up, so the bytes 10 00 00 00 give 16
        // (little-endian).
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes_[pos_ + static_cast<std::size_t>(i)]);
        pos_ += 4;
        return value;
    }

    // The bits are reinterpreted as two's complement, so FF FF FF FF gives -1.
    std::int32_t Whole() { return static_cast<std::int32_t>(Word()); }
    // The four bytes are taken as the IEEE bit pattern, not converted from a number.
    float Real() { return std::bit_cast<float>(Word()); }

    std::string Text()
    {
        // A text with no zero byte before the end is refused rather than cut short. The terminator
        // counts as read but is not part of the returned text.
        const std::size_t end = bytes_.find('\0', pos_);
        if (end == std::string_view::npos)
            Fail("a text at offset " + std::to_string(pos_) + " runs past the end of the file");
        Take(end + 1 - pos_);
        std::string text(bytes_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return text;
    }

    std::uint32_t Compressed()
    {
        std::uint32_t value = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t b = Byte();
            // Seven bits per byte, low bits first: the bytes 96 01 give 0x16 | (1 << 7) = 150. At
            // the fifth byte only four of the 32 bits are left, so any of its top four bits set is
            // refused. With them clear, its top bit is clear as well, so the loop never reads a
            // sixth byte.
            if (shift == 28 && (b & 0xF0) != 0)
                Fail("a count at offset " + std::to_string(pos_ - 1) + " does not fit in 32 bits");
            value |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return value;
        }
    }

    // A count of items each at least minBytes long that must fit in what is left.
    std::uint32_t Count(std::size_t minBytes, const char* what)
    {
        const std::size_t at = pos_;
        const std::uint32_t count = Compressed();
        // Dividing rather than multiplying cannot overflow. With minBytes 2 and 10 bytes left, a
        // count above 5 is refused before any reserve allocates for it.
        if (count > Left() / minBytes)
            Fail(std::string("the count of ") + what + " at offset " + std::to_string(at) + " (" +
                 std::to_string(count) + ") does not fit in the file");
        return count;
    }

    // Operation Flashpoint's indexed texts.
    std::string IndexedText()
    {
        const std::size_t at = pos_;
        const std::uint32_t index = Compressed();
        // An index below the number of texts seen so far repeats a known text, and one equal to it
        // introduces the next text. One above it would skip an index and is refused. Example:
        // indexes 0 "a", 1 "b", 0 decode to a, b, a.
        if (index < texts_.size())
            return texts_[index];
        if (index > texts_.size())
            Fail("text index " + std::to_string(index) + " at offset " + std::to_string(at) + " is not defined");
        texts_.push_back(Text());
        return texts_.back();
    }

    // Later files spell every name and text in full; Operation Flashpoint's use the indexed form.
    std::string NameOrText(bool ofp) { return ofp ? IndexedText() : Text(); }

    Value::Array ReadArray(bool ofp, int depth)
    {
        if (depth > kMaxNesting)
            Fail("arrays nest deeper than " + std::to_string(kMaxNesting));
        // Each element is a type byte plus at least one byte (an empty text's zero), hence a
        // minimum of 2.
        const std::uint32_t count = Count(2, "array elements");
        Value::Array items;
        items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = pos_;
            const std::uint8_t type = Byte();
            // The element is added before its type is checked. A bad type throws, so a half-built
            // array never reaches the caller.
            Value& item = items.emplace_back();
            switch (type) {
            case rap::kTextValue: item.data = NameOrText(ofp); break;
            case rap::kRealValue: item.data = Real(); break;
            case rap::kWholeValue: item.data = Whole(); break;
            case rap::kArrayValue: item.data = ReadArray(ofp, depth + 1); break;
            default: Fail("unknown array element type " + std::to_string(static_cast<unsigned char>(bytes_[at])) +
                          " at offset " + std::to_string(at));
            }
        }
        return items;
    }

    // The entries of a body whose base name and count come next.
    void ReadBody(Entry& into, bool ofp, int depth)
    {
        if (depth > kMaxNesting)
            Fail("classes nest deeper than " + std::to_string(kMaxNesting));
        // The base name is a plain zero-terminated text in both generations, even where other
        // names are indexed.
        into.base = Text();
        const std::uint32_t count = Count(2, "entries");
        into.entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = pos_;
            const std::uint8_t type = Byte();
            Entry entry;
            if (type == rap::kClassEntry) {
                entry.kind = EntryKind::Class;
                entry.name = NameOrText(ofp);
                // Operation Flashpoint's class body follows its name at once. A later file gives a
                // 32-bit offset instead: the body is read there, then the cursor goes back to just
                // past the offset field, so the next entry is read where this one ended.
                if (ofp) {
                    ReadBody(entry, ofp, depth + 1);
                } else {
                    const std::uint32_t offset = Word();
                    const std::size_t resume = pos_;
                    ReadBodyAt(entry, offset, depth + 1);
                    pos_ = resume;
                }
            } else if (type == rap::kValueEntry) {
                entry.kind = EntryKind::Value;
                // The subtype byte comes before the name, so it is read first and checked only
                // after the name.
                const std::uint8_t subtype = Byte();
                entry.name = NameOrText(ofp);
                if (subtype == rap::kTextValue)
                    entry.value.data = NameOrText(ofp);
                else if (subtype == rap::kRealValue)
                    entry.value.data = Real();
                else if (subtype == rap::kWholeValue)
                    entry.value.data = Whole();
                else
                    Fail("unknown value type " + std::to_string(subtype) + " at offset " + std::to_string(at + 1));
            } else if (type == rap::kArrayEntry) {
                entry.kind = EntryKind::Array;
                entry.name = NameOrText(ofp);
                entry.value.data = ReadArray(ofp, depth + 1);
            } else if (!ofp && (type == rap::kExternEntry || type == rap::kDeleteEntry)) {
                entry.kind = type == rap::kExternEntry ? EntryKind::Extern : EntryKind::Delete;
                entry.name = Text();
            } else if (!ofp && type == rap::kAppendEntry) {
                const std::int32_t flags = Whole();
                // Only the flags value 1, meaning "+=", is known; any other is refused.
                if (flags != rap::kAppendFlags)
                    Fail("unknown array flags " + std::to_string(flags) + " at offset " + std::to_string(at + 1));
                entry.kind = EntryKind::ArrayAppend;
                entry.name = Text();
                entry.value.data = ReadArray(ofp, depth + 1);
            } else {
                Fail("unknown entry type " + std::to_string(type) + " at offset " + std::to_string(at));
            }
            into.entries.push_back(std::move(entry));
        }
    }

    void ReadBodyAt(Entry& into, std::uint32_t offset, int depth)
    {
        // An offset below 16 would point into the header. The set of visited offsets refuses a
        // second use of any body, which stops both loops (a class pointing back at an ancestor)
        // and two classes sharing one body. Bodies that only partly overlap are caught by Take
        // instead.
        if (offset < rap::kLaterHeaderSize || offset >= bytes_.size())
            Fail("the body of class " + into.name + " lies outside the file (offset " + std::to_string(offset) + ")");
        if (!bodies_.insert(offset).second)
            Fail("the body of class " + into.name + " at offset " + std::to_string(offset) +
                 " is used twice (a class inside itself?)");
        // This leaves the cursor wherever the body ended; ReadBody restores its own position
        // afterwards.
        pos_ = offset;
        ReadBody(into, false, depth);
    }

    void ReadEnums(ConfigFile& file)
    {
        // An input that ends right after the root, or an enum offset equal to the size, means
        // there is no table and so no enums.
        if (Left() == 0)
            return;
        const std::uint32_t count = Word();
        // Each enum value takes at least 5 bytes: an empty name's zero byte and its 32-bit value.
        if (count > Left() / 5)
            Fail("the count of enum values (" + std::to_string(count) + ") does not fit in the file");
        file.enums.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            EnumValue value;
            value.name = Text();
            value.value = Whole();
            file.enums.push_back(std::move(value));
        }
    }

    ConfigFile ReadLater()
    {
        Seek(rap::kSignature.size());
        // Seek counts nothing, so the signature's four bytes are counted here. This keeps taken_
        // equal to the bytes consumed.
        Take(rap::kSignature.size());
        const std::uint32_t zero = Word();
        const std::uint32_t version = Word();
        if (zero != 0 || version != rap::kLaterVersion)
            Fail("unknown raP version");
        const std::uint32_t enumOffset = Word();
        // An offset equal to the size is allowed and means the file has no enum table.
        if (enumOffset < rap::kLaterHeaderSize || enumOffset > bytes_.size())
            Fail("the enum table lies outside the file (offset " + std::to_string(enumOffset) + ")");
        Entry root;
        // The root body sits right after the 16-byte header. Marking it visited means a class
        // offset of 16 is refused as the root inside itself.
        bodies_.insert(rap::kLaterHeaderSize);
        ReadBody(root, false, 0);
        ConfigFile file;
        file.entries = std::move(root.entries);
        // The enum table is read from the header's offset, not from wherever the last body
        // happened to end.
        pos_ = enumOffset;
        ReadEnums(file);
        return file;
    }

    ConfigFile ReadOfp()
    {
        Seek(rap::kSignature.size() + rap::kOfpMarker.size());
        // Skips and counts the seven bytes of the signature and the 04 00 00 marker.
        Take(rap::kSignature.size() + rap::kOfpMarker.size());
        if (Byte() != rap::kClassEntry)
            Fail("the root is not a class");
        Entry root;
        // The root's name is read so that it takes its index, but only the root's entries are
        // kept.
        root.name = IndexedText();
        ReadBody(root, true, 0);
        ConfigFile file;
        file.entries = std::move(root.entries);
        // Operation Flashpoint's enum table starts where the root class ended.
        ReadEnums(file);
        return file;
    }

private:
    // bytes_ is a view and name_ a reference, so both must outlive the reader; ReadRap keeps the
    // reader within its own call.
    std::string_view bytes_;
    const std::string& name_;
    std::size_t pos_ = 0;
    std::size_t taken_ = 0;
    // The texts in index order: texts_[i] is the text that index i stands for.
    std::vector<std::string> texts_;
    std::unordered_set<std::uint32_t> bodies_;
};

}  // namespace

bool LooksLikeRap(std::string_view firstBytes)
{
    // An input shorter than four bytes gives a shorter view, which never equals the signature.
    return firstBytes.substr(0, rap::kSignature.size()) == rap::kSignature;
}

RapGeneration DetectRapGeneration(std::string_view bytes, const std::string& nameForErrors)
{
    if (!LooksLikeRap(bytes))
        throw ConfigError(nameForErrors, 0, "not a raP file");
    // Any bytes other than 04 00 00 after the signature select the later generation, whose header
    // ReadLater then checks.
    if (bytes.substr(rap::kSignature.size(), rap::kOfpMarker.size()) == rap::kOfpMarker)
        return RapGeneration::Ofp;
    return RapGeneration::Later;
}

ConfigFile ReadRap(std::string_view bytes, const std::string& nameForErrors)
{
    RapReader reader(bytes, nameForErrors);
    if (DetectRapGeneration(bytes, nameForErrors) == RapGeneration::Ofp)
        return reader.ReadOfp();
    return reader.ReadLater();
}

}  // namespace tarnwell::config
