#pragma once

// Reader and writer of one serialized class record in the .NET Remoting Binary Format
// (MS-NRBF), in the shape the platform's binary formatter gives a single object whose
// members are strings, Int32s and Booleans. The codec knows no particular class: callers
// describe the members and map the values onto their own model.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrosk::nrbf {

enum class MemberType : std::uint8_t { String, Int32, Boolean };

struct Member {
    std::string name;
    MemberType type;
};

// A member value: a null text, a text (UTF-8), an Int32 or a Boolean.
using Value = std::variant<std::monostate, std::string, std::int32_t, bool>;

struct ClassRecord {
    std::string library; // library name written in the library record
    std::string class_name; // e.g. "FunctionsClass+PlayerData"
    std::vector<Member> members;
    std::vector<Value> values; // same order as members

    // The value of the first member with this name, or null when there is none.
    const Value* find(std::string_view name) const;
};

struct EncodeOptions {
    // true: members with equal texts are one string object, so the second and later ones
    // become member references to the first string record, as the platform writes texts
    // that share one object.
    bool share_equal_strings = false;
};

// Writes the whole stream: header, library, class record, values, end record. Object ids
// follow the platform's numbering, so the output is byte-identical to its serializer's.
// Throws std::invalid_argument when the values do not fit the members (count, types) or a
// text is not valid UTF-8: such a record could not be read back.
std::vector<std::uint8_t> encode(const ClassRecord& record, const EncodeOptions& options = {});

class DecodeResult {
public:
    static DecodeResult success(ClassRecord record, std::size_t size);
    static DecodeResult failure(std::string error);

    bool ok() const { return m_error.empty(); }
    explicit operator bool() const { return ok(); }

    // Valid only when ok().
    const ClassRecord& record() const { return m_record; }
    ClassRecord& record() { return m_record; }
    // Bytes up to and including the end record; anything after it was ignored.
    std::size_t size() const { return m_size; }

    // Empty when ok(); otherwise one line naming the fault and where it is.
    const std::string& error() const { return m_error; }

private:
    ClassRecord m_record;
    std::size_t m_size = 0;
    std::string m_error;
};

// Reads one class record stream, as the platform's reader does: any library name, texts
// written once and referred to by member reference (also to string records that follow the
// class record), any non-zero byte as true; it stops at the end record. Texts that are not
// valid UTF-8, multiple-null records and member types other than String, Int32 and Boolean
// are refused. Never reads past the input, never allocates more than the input could
// describe, and reports every malformed stream as an error.
DecodeResult decode(std::span<const std::uint8_t> bytes);

} // namespace tavrosk::nrbf
