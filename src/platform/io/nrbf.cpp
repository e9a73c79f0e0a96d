/*
 * Turns one class record with String, Int32 and Boolean members into the .NET binary serialization
 * format and back. encode() checks the record, sizes a Writer for the worst case and writes
 * header, library, class description, values and end record in one pass, while StringIds decides
 * which strings become references. decode() runs a Decoder over a bounds-checked Reader in that
 * same record order and fills in references last, because a member may refer to a string that
 * comes later. Bad input to encode() throws std::invalid_argument; bad bytes raise an internal
 * Fault, which decode() turns into a failed result.
 */
#include "platform/io/nrbf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace tavrosk::nrbf {

namespace {

// The two ObjectNullMultiple codes are here only so that read_string_value can refuse them with a
// message of their own; encode() never writes them.
enum RecordType : std::uint8_t {
    SerializedStreamHeader = 0x00,
    ClassWithMembersAndTypes = 0x05,
    BinaryObjectString = 0x06,
    MemberReference = 0x09,
    ObjectNull = 0x0A,
    MessageEnd = 0x0B,
    BinaryLibrary = 0x0C,
    ObjectNullMultiple256 = 0x0D,
    ObjectNullMultiple = 0x0E,
};

// A class record holds two type tables: a BinaryType byte for each member, then a PrimitiveType
// byte for the primitive members only. Members String, Int32, Boolean give 01 00 00, then 08 01.
enum BinaryType : std::uint8_t { PrimitiveBinaryType = 0, StringBinaryType = 1 };

enum PrimitiveType : std::uint8_t { BooleanPrimitive = 1, Int32Primitive = 8 };

// The platform writes one object as: root object id 1, library id 2, then the strings.
constexpr std::int32_t root_object_id = 1;
constexpr std::int32_t library_id = 2;
constexpr std::int32_t first_string_id = 3;

// Member references copy their string, so a small stream that refers many times to one long
// string could otherwise expand into an unbounded amount of text.
constexpr std::size_t max_decoded_text = std::size_t { 16 } << 20;

// Names of the codes, for error texts. Index = code; empty = no such code.
constexpr std::array<std::string_view, 23> record_names = { "SerializedStreamHeader", "ClassWithId",
    "SystemClassWithMembers", "ClassWithMembers", "SystemClassWithMembersAndTypes", "ClassWithMembersAndTypes",
    "BinaryObjectString", "BinaryArray", "MemberPrimitiveTyped", "MemberReference", "ObjectNull", "MessageEnd",
    "BinaryLibrary", "ObjectNullMultiple256", "ObjectNullMultiple", "ArraySinglePrimitive", "ArraySingleObject",
    "ArraySingleString", "", "", "", "MethodCall", "MethodReturn" };

constexpr std::array<std::string_view, 8> binary_type_names
    = { "Primitive", "String", "Object", "SystemClass", "Class", "ObjectArray", "StringArray", "PrimitiveArray" };

constexpr std::array<std::string_view, 19> primitive_names
    = { "", "Boolean", "Byte", "Char", "", "Decimal", "Double", "Int16", "Int32", "Int64", "SByte", "Single",
          "TimeSpan", "DateTime", "UInt16", "UInt32", "UInt64", "Null", "String" };

// The hex form is always part of the text, so a code without a name can still be reported: with
// record_names, 0x05 gives "ClassWithMembersAndTypes (0x05)" and 0x13 gives "unknown code 0x13".
template <std::size_t N> std::string code_name(const std::array<std::string_view, N>& names, std::uint8_t code)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "0x";
    text += hex[code >> 4];
    text += hex[code & 0xF];
    if (code < N && !names[code].empty()) {
        return std::string(names[code]) + " (" + text + ")";
    }
    return "unknown code " + text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The platform's
// reader rejects such bytes too, so a record holding them is not a readable record.
// Names and most texts are ASCII: a word-at-a-time pass settles those.
inline bool is_ascii(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Collects the bits of all bytes and tests them once at the end, so the loops need no branch
    // per byte.
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        // memcpy reads the word at any alignment; a cast pointer would not be allowed to.
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= p[i];
    // The mask picks the top bit of each of the eight bytes. The leftover bytes were merged into
    // the lowest one, which it covers too.
    return (any & 0x8080808080808080ULL) == 0;
}

// Takes one character per round: the lead byte fixes how many bytes follow and the range of the
// second one. E2 82 AC has extra = 2, both followers lie in 80 to BF, and p moves on by 3.
bool valid_utf8_slow(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t extra = 0;
        // Only the second byte's range depends on the lead. After E0 a value below A0, or after F0
        // one below 90, would be an overlong form; after ED a value above 9F is a surrogate; after
        // F4 one above 8F exceeds U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            // Reached by 80 to C1, which are continuation bytes or leads of overlong forms, and by
            // F5 to FF.
            return false;
        }
        // end - p counts the lead byte as well, so extra = 2 needs three bytes left. Checking it
        // first keeps the reads of p[1] and beyond inside the text.
        if (static_cast<std::size_t>(end - p) <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i <= extra; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

inline bool valid_utf8(std::string_view text) { return is_ascii(text) || valid_utf8_slow(text); }

// ---- encoding ----

// Writes into a buffer sized for the worst case up front, so that no byte needs a capacity
// check; take() trims it to what was written.
class Writer {
public:
    explicit Writer(std::size_t capacity)
        : m_out(capacity)
        , m_at(m_out.data())
    {
    }

    void u8(std::uint8_t value) { *m_at++ = value; }

    // Writes the lowest byte first whatever the host's byte order: 2 becomes 02 00 00 00, and -1
    // becomes FF FF FF FF.
    void i32(std::int32_t value)
    {
        const auto bits = static_cast<std::uint32_t>(value);
        m_at[0] = static_cast<std::uint8_t>(bits);
        m_at[1] = static_cast<std::uint8_t>(bits >> 8);
        m_at[2] = static_cast<std::uint8_t>(bits >> 16);
        m_at[3] = static_cast<std::uint8_t>(bits >> 24);
        m_at += 4;
    }

    // Length prefix in 7-bit groups, low group first, counting UTF-8 bytes.
    void text(std::string_view value)
    {
        auto length = static_cast<std::uint32_t>(value.size());
        // Each round emits the low seven bits with the top bit set to say that more follow. 300
        // goes out as AC 02: 300 & 0x7F is 2C, plus the marker AC, and 300 >> 7 is 2.
        while (length >= 0x80) {
            *m_at++ = static_cast<std::uint8_t>(length | 0x80);
            length >>= 7;
        }
        *m_at++ = static_cast<std::uint8_t>(length);
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!value.empty())
            std::memcpy(m_at, value.data(), value.size());
        m_at += value.size();
    }

    std::size_t size() const { return static_cast<std::size_t>(m_at - m_out.data()); }

    // The view points into the buffer, so it has to be used before take().
    std::string_view since(std::size_t start) const
    {
        return { reinterpret_cast<const char*>(m_out.data() + start), size() - start };
    }

    // Must be the last call: the buffer moves out to the caller, and m_at no longer points at
    // anything the writer owns.
    std::vector<std::uint8_t> take()
    {
        m_out.resize(static_cast<std::size_t>(m_at - m_out.data()));
        return std::move(m_out);
    }

private:
    std::vector<std::uint8_t> m_out;
    // Points into m_out's storage, so m_out must not be reallocated while writing goes on. It is
    // declared after m_out because its initial value comes from it.
    std::uint8_t* m_at;
};

// `what` and `name` make the error text, built only when the check fails.
void check_text(std::string_view text, std::string_view what, std::string_view name = {})
{
    // The length is tested first, so an oversized text is refused without being scanned. A bad
    // value of member email reads "nrbf: value of member 'email' is not valid UTF-8"; without a
    // name the quoted part is left out.
    const char* fault = nullptr;
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        fault = " is too long to encode";
    } else if (!valid_utf8(text)) {
        fault = " is not valid UTF-8";
    }
    if (fault == nullptr)
        return;
    std::string message = "nrbf: ";
    message += what;
    if (!name.empty()) {
        message += " '";
        message += name;
        message += "'";
    }
    throw std::invalid_argument(message + fault);
}

// Has to run before encoded_size_bound() and the value loop of encode(), which both index members
// and values with the same i. Member names and string values are not looked at here; encode()
// checks them while writing.
void check_record(const ClassRecord& record)
{
    if (record.values.size() != record.members.size()) {
        throw std::invalid_argument("nrbf: " + std::to_string(record.values.size()) + " values for "
            + std::to_string(record.members.size()) + " members");
    }
    // The count is written as a signed 32-bit number.
    if (record.members.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("nrbf: too many members to encode");
    }
    check_text(record.library, "library name");
    check_text(record.class_name, "class name");
}

// Never returns, which is what keeps a case in encode() that ends with this call from falling into
// the next one.
[[noreturn]] void type_mismatch(const Member& member)
{
    throw std::invalid_argument("nrbf: value of member '" + member.name + "' does not match its type");
}

// The Writer does not check its capacity, so whatever encode() writes must be counted here. The
// header takes 17 bytes (a type byte and four numbers), the library record 10 and the class record
// 18 besides their texts, and the end record 1. A member adds its name with prefix, two type bytes
// and at most 10 bytes besides a string's text. Library "L", class "C" and one Int32 member "n"
// give a bound of 66 for 48 bytes written.
std::size_t encoded_size_bound(const ClassRecord& record)
{
    // Fixed records plus, per text, a 5-byte length prefix; per value, a 5-byte record head.
    std::size_t size = 17 + 10 + record.library.size() + 18 + record.class_name.size() + 1;
    for (std::size_t i = 0; i < record.members.size(); ++i) {
        size += 5 + record.members[i].name.size() + 2 + 10;
        if (const auto* text = std::get_if<std::string>(&record.values[i]))
            size += text->size();
    }
    return size;
}

// Hands out string object ids the way the platform's object writer does. Every lookup of a
// string object advances the id counter, except a lookup of the very object looked up last;
// a new object takes the counter's value. So "a", "b", "a", "c" gives ids 3, 4, (ref 3), 6,
// while "a", "a", "b" gives 3, (ref 3), 4.
class StringIds {
public:
    explicit StringIds(bool share)
        : m_share(share)
    {
    }

    // Returns the id and whether the text is new (must be written as a string record).
    std::pair<std::int32_t, bool> lookup(const std::string& text)
    {
        // Without sharing, equal texts become separate string records, each with an id of its own,
        // and no reference is ever written.
        if (!m_share)
            return { m_next++, true };
        // Comes before the counter moves, so a run of equal strings uses up a single id.
        if (m_previous != nullptr && *m_previous == text)
            return { m_previous_id, false };
        // The counter advances even when the text turns out to be known. In "a", "b", "a" the
        // third lookup spends id 5 yet answers 3, so the next new string gets 6.
        const std::int32_t counter = m_next++;
        const auto [it, inserted] = m_ids.try_emplace(text, counter);
        m_previous = &text;
        m_previous_id = it->second;
        return { it->second, inserted };
    }

private:
    bool m_share;
    std::int32_t m_next = first_string_id;
    // This pointer and the views used as keys in m_ids refer to the caller's strings. Those must
    // stay in place and unchanged as long as the object is used; lookup() must not be given a
    // temporary.
    const std::string* m_previous = nullptr;
    std::int32_t m_previous_id = 0;
    std::unordered_map<std::string_view, std::int32_t> m_ids;
};

// ---- decoding ----

struct Fault {
    // Thrown by the Reader and the Decoder and caught only in decode(), so both have to run
    // beneath it.
    std::string text;
};

// What is being read, for error texts: e.g. {"value of member", "email"}. Kept as views and
// numbers so that the happy path builds no text.
struct Where {
    std::string_view what;
    const std::string* member = nullptr; // not read unless the text is needed
    std::size_t number = 0; // 1-based; 0: none
};

// Keeps the address of the name, not a copy, so the member has to outlive the Where.
Where of_member(std::string_view what, const std::string& member) { return { what, &member }; }

// A number gives "name of member 3", a member gives "value of member 'email'".
std::string describe(const Where& where)
{
    std::string text(where.what);
    if (where.number != 0) {
        text += ' ';
        text += std::to_string(where.number);
    }
    if (where.member != nullptr) {
        text += " '";
        text += *where.member;
        text += "'";
    }
    return text;
}

// A cursor over bytes it does not own. A read checks the space left before it moves m_pos, so
// m_pos stays within the input and remaining() cannot wrap. The views it hands out point into the
// caller's bytes.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_bytes.size() - m_pos; }

    [[noreturn]] void fail(std::size_t at, const std::string& text) const
    {
        throw Fault { text + " (at byte " + std::to_string(at) + ")" };
    }

    void need(std::size_t count, const Where& where) const
    {
        // Compares with what is left instead of adding count to m_pos, a sum that could overflow
        // for a huge count.
        if (remaining() < count) {
            fail(m_pos, "input ends inside the " + describe(where));
        }
    }

    std::uint8_t u8(const Where& where)
    {
        need(1, where);
        return m_bytes[m_pos++];
    }

    std::int32_t i32(const Where& where)
    {
        need(4, where);
        std::uint32_t bits;
        std::memcpy(&bits, m_bytes.data() + m_pos, 4);
        // The stream holds the lowest byte first, so a big-endian host has to reverse the four
        // bytes it copied.
        if constexpr (std::endian::native == std::endian::big) {
            bits = (bits >> 24) | ((bits >> 8) & 0xFF00) | ((bits << 8) & 0xFF0000) | (bits << 24);
        }
        m_pos += 4;
        return static_cast<std::int32_t>(bits);
    }

    std::string text(const Where& where) { return std::string(text_view(where)); }

    // The text stays in the input; it is checked to be UTF-8 all the same.
    std::string_view text_view(const Where& where, bool check_utf8 = true)
    {
        // Short texts have a one-byte prefix: that path stays inline.
        if (m_pos < m_bytes.size()) {
            const std::size_t length = m_bytes[m_pos];
            // The space on the right still includes the prefix byte, hence the strict comparison:
            // a text of length 5 needs 6 bytes. When it does not fit, m_pos is left alone and
            // long_text_view reads the prefix again and reports the error.
            if (length < 0x80 && length < m_bytes.size() - m_pos) {
                const std::string_view value(reinterpret_cast<const char*>(m_bytes.data() + m_pos + 1), length);
                if (check_utf8 && !valid_utf8(value)) {
                    fail(m_pos + 1, "the " + describe(where) + " is not valid UTF-8");
                }
                m_pos += 1 + length;
                return value;
            }
        }
        return long_text_view(where, check_utf8);
    }

    // Takes long texts, and also short ones that do not fit and an input already at its end, so
    // the error texts for lengths are built here only.
    [[gnu::noinline]] std::string_view long_text_view(const Where& where, bool check_utf8)
    {
        const std::size_t start = m_pos;
        std::uint32_t length = 0;
        for (int group = 0;; ++group) {
            const std::uint8_t byte = u8(where);
            // The inverse of Writer::text: for AC 02 the first group gives 44 and the second 2 <<
            // 7 = 256, together 300.
            length |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * group);
            if ((byte & 0x80) == 0) {
                // The fifth group starts at bit 28, so only three of its bits fit below the sign
                // bit of a 32-bit length. A larger value would pass 2147483647 or lose bits in the
                // shift.
                if (group == 4 && byte > 0x07) {
                    fail(start, "length prefix of the " + describe(where) + " exceeds 2147483647");
                }
                break;
            }
            // A fifth byte that still announces another one is refused, which ends the loop after
            // at most five rounds and keeps the shift at 28 or less.
            if (group == 4) {
                fail(start, "length prefix of the " + describe(where) + " is longer than 5 bytes");
            }
        }
        // m_pos is past the prefix by now, so this compares the text alone with the bytes that
        // follow.
        if (length > remaining()) {
            fail(start,
                "the " + describe(where) + " is " + std::to_string(length) + " bytes long but only "
                    + std::to_string(remaining()) + " bytes follow");
        }
        const std::string_view value(reinterpret_cast<const char*>(m_bytes.data() + m_pos), length);
        if (check_utf8 && !valid_utf8(value)) {
            fail(m_pos, "the " + describe(where) + " is not valid UTF-8");
        }
        m_pos += length;
        return value;
    }

    // The bytes from `start` to the current position, e.g. to check a run of texts at once.
    std::string_view since(std::size_t start) const
    {
        return { reinterpret_cast<const char*>(m_bytes.data() + start), m_pos - start };
    }

    // `count` raw bytes, e.g. a table of type codes.
    std::span<const std::uint8_t> block(std::size_t count, const Where& where)
    {
        // Checked before subspan, which must not be asked for more than the input holds.
        need(count, where);
        const auto bytes = m_bytes.subspan(m_pos, count);
        m_pos += count;
        return bytes;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// An object id the stream defines, and where its text is found. A member number at or above the
// member count means a trailing string: with 4 members, 5 stands for m_trailing[1].
struct Definition {
    std::int32_t id;
    std::size_t member; // index of the member whose value is the string; npos: not a string
    // Start of the defining record, used to order equal ids and to point at the second one in the
    // error.
    std::size_t offset;
};

// A string member whose value stays null until resolve() copies the text of object id into it.
struct Reference {
    std::int32_t id;
    std::size_t member;
};

// Being the largest size_t, it also passes the test for trailing strings in definition_text(), so
// resolve() has to rule it out first.
constexpr std::size_t no_member = static_cast<std::size_t>(-1);

// Good for one run(), which moves the finished record out. The steps share m_in's position and
// fill the id lists as they go, so their order is that of the stream.
class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> bytes)
        : m_in(bytes)
    {
    }

    DecodeResult run()
    {
        read_header();
        read_libraries_and_class();
        read_values();
        read_trailing_records();
        // Has to wait for the trailing records: only then are all string ids known, including
        // those that members refer to ahead.
        resolve();
        // The position is now just past the end record. Bytes after it are neither read nor
        // refused, and the size tells the caller where they begin.
        return DecodeResult::success(std::move(m_record), m_in.position());
    }

private:
    void read_header()
    {
        const std::uint8_t type = m_in.u8({ "serialization header" });
        if (type != SerializedStreamHeader) {
            m_in.fail(0, "stream does not start with a serialization header but with " + code_name(record_names, type));
        }
        m_root_id = m_in.i32({ "serialization header" });
        m_in.i32({ "serialization header" }); // header id: no headers follow in this shape
        const std::int32_t major = m_in.i32({ "serialization header" });
        const std::int32_t minor = m_in.i32({ "serialization header" });
        if (major != 1 || minor != 0) {
            // Byte 9 is where the major version starts, after the type byte and two 4-byte ids.
            m_in.fail(9, "unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
        }
    }

    void read_libraries_and_class()
    {
        // Any number of library records may come before the class, which names its own by id at
        // its very end, so all are kept until then. With none at all, that final lookup fails.
        std::vector<std::pair<std::int32_t, std::string>> libraries;
        for (;;) {
            const std::size_t at = m_in.position();
            const std::uint8_t type = m_in.u8({ "record type" });
            if (type == ClassWithMembersAndTypes)
                break;
            if (type != BinaryLibrary) {
                m_in.fail(at, "expected a library or class record, found " + code_name(record_names, type));
            }
            const std::int32_t id = m_in.i32({ "library record" });
            std::string name = m_in.text({ "library name" });
            for (const auto& library : libraries) {
                if (library.first == id) {
                    m_in.fail(at, "library id " + std::to_string(id) + " is defined twice");
                }
            }
            libraries.emplace_back(id, std::move(name));
        }

        // The loop has already consumed the type byte, so the record starts one byte back.
        const std::size_t class_at = m_in.position() - 1;
        const std::int32_t object_id = m_in.i32({ "class record" });
        if (object_id != m_root_id) {
            m_in.fail(class_at,
                "the class record has object id " + std::to_string(object_id) + " but the header names object "
                    + std::to_string(m_root_id) + " as the root");
        }
        // Listed without a text so that a string reusing the root's id counts as a duplicate, and
        // a member referring to the root is told that it is not a string.
        m_definitions.push_back({ object_id, no_member, class_at });
        m_record.class_name = m_in.text({ "class name" });

        const std::size_t count_at = m_in.position();
        const std::int32_t count = m_in.i32({ "member count" });
        // Each member takes at least a name length byte and a binary type byte.
        if (count < 0 || static_cast<std::size_t>(count) > m_in.remaining() / 2) {
            m_in.fail(count_at,
                "member count " + std::to_string(count) + " does not fit in the " + std::to_string(m_in.remaining())
                    + " bytes that follow");
        }
        // Reached only with a count that the input could hold, so the allocation is bounded by the
        // input's size: with 150 bytes left, a count of 100 fails because it exceeds 75.
        m_record.members.reserve(static_cast<std::size_t>(count));
        const std::size_t names_at = m_in.position();
        m_record.members.resize(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
            // Assigned in place: one copy of each name, straight into its own buffer.
            const std::string_view name = m_in.text_view({ "name of member", nullptr, i + 1 }, false);
            m_record.members[i].name.assign(name.data(), name.size());
        }
        // Names are checked together: all-ASCII bytes (length prefixes included) are valid.
        if (!is_ascii(m_in.since(names_at))) {
            // The quick test also fails for pure ASCII names when one has 128 bytes or more, since
            // its length prefix then has a top bit set. Looking at the names one by one settles
            // both cases.
            for (std::size_t i = 0; i < m_record.members.size(); ++i) {
                if (!valid_utf8(m_record.members[i].name)) {
                    throw Fault { "the name of member " + std::to_string(i + 1) + " is not valid UTF-8" };
                }
            }
        }
        const std::size_t types_at = m_in.position();
        const auto binary_types = m_in.block(m_record.members.size(), { "member types" });
        std::size_t primitives = 0;
        for (std::size_t i = 0; i < m_record.members.size(); ++i) {
            Member& member = m_record.members[i];
            const std::size_t at = types_at + i;
            const std::uint8_t binary_type = binary_types[i];
            if (binary_type == StringBinaryType) {
                member.type = MemberType::String;
            } else if (binary_type == PrimitiveBinaryType) {
                member.type = MemberType::Int32; // refined by the primitive type below
                // Their number is the length of the second table, which has no entry for String
                // members.
                ++primitives;
            } else {
                m_in.fail(at,
                    "member '" + member.name + "' has binary type " + code_name(binary_type_names, binary_type)
                        + "; only String and Primitive members are supported");
            }
        }
        const std::size_t primitives_at = m_in.position();
        const auto primitive_types = m_in.block(primitives, { "primitive types of the members" });
        // Runs apart from the member index: for String, Int32, String, Boolean the tables are 01
        // 00 01 00 and 08 01, so the fourth member takes entry 1.
        std::size_t next_primitive = 0;
        for (Member& member : m_record.members) {
            if (member.type == MemberType::String)
                continue;
            const std::size_t at = primitives_at + next_primitive;
            const std::uint8_t primitive = primitive_types[next_primitive++];
            if (primitive == Int32Primitive) {
                member.type = MemberType::Int32;
            } else if (primitive == BooleanPrimitive) {
                member.type = MemberType::Boolean;
            } else {
                m_in.fail(at,
                    "member '" + member.name + "' has primitive type " + code_name(primitive_names, primitive)
                        + "; only Int32 and Boolean are supported");
            }
        }
        const std::size_t library_at = m_in.position();
        const std::int32_t class_library = m_in.i32({ "library id of the class record" });
        const auto library = std::find_if(
            libraries.begin(), libraries.end(), [&](const auto& entry) { return entry.first == class_library; });
        if (library == libraries.end()) {
            m_in.fail(library_at,
                "the class record names library id " + std::to_string(class_library)
                    + ", which no library record defines");
        }
        // The list of libraries ends with this function, so the name can be moved out of it.
        m_record.library = std::move(library->second);
    }

    void read_values()
    {
        // Every member appends exactly one value, null included, so that values[i] belongs to
        // members[i]. References and definitions rely on that index.
        std::vector<Value>& values = m_record.values;
        values.reserve(m_record.members.size());
        for (std::size_t i = 0; i < m_record.members.size(); ++i) {
            const Member& member = m_record.members[i];
            const Where where = of_member("value of member", member.name);
            switch (member.type) {
            case MemberType::Int32:
                values.emplace_back(std::in_place_type<std::int32_t>, m_in.i32(where));
                break;
            // Like the platform, any non-zero byte reads as true.
            case MemberType::Boolean:
                values.emplace_back(std::in_place_type<bool>, m_in.u8(where) != 0);
                break;
            case MemberType::String:
                read_string_value(i, where);
                break;
            }
        }
    }

    // Appends the value of member `index`; a reference leaves null until it is resolved.
    void read_string_value(std::size_t index, const Where& where)
    {
        const std::size_t at = m_in.position();
        const std::uint8_t type = m_in.u8(where);
        switch (type) {
        case BinaryObjectString: {
            const std::int32_t id = m_in.i32(where);
            const std::string_view text = m_in.text_view(where);
            m_record.values.emplace_back(std::in_place_type<std::string>, text);
            m_definitions.push_back({ id, index, at });
            // Only counted here; the limit is tested in resolve(). Text held directly can never be
            // longer than the input itself, so it is copying through references that needs a cap.
            m_decoded_text += text.size();
            break;
        }
        case ObjectNull:
            m_record.values.emplace_back();
            break;
        case MemberReference:
            m_references.push_back({ m_in.i32(where), index });
            // The null holds the member's place, so later values keep their index and resolve()
            // has a slot to fill.
            m_record.values.emplace_back();
            break;
        case ObjectNullMultiple256:
        case ObjectNullMultiple:
            // The platform's reader refuses these outside arrays, and its writer never puts
            // them here: two null members are two ObjectNull records.
            m_in.fail(at,
                "the " + describe(where) + " is a " + code_name(record_names, type)
                    + " record, which is only valid inside arrays");
        default:
            m_in.fail(at,
                "the " + describe(where) + " must be a string, null or member reference record, found "
                    + code_name(record_names, type));
        }
    }

    // Strings that members refer to ahead may follow the class record as records of their own.
    void read_trailing_records()
    {
        for (;;) {
            const std::size_t at = m_in.position();
            // Tested apart from the read below, so that a stream cut off here is reported as
            // lacking its end record.
            if (m_in.remaining() == 0)
                m_in.fail(at, "input ends before the end record");
            const std::uint8_t type = m_in.u8({ "record type" });
            if (type == MessageEnd)
                return;
            if (type != BinaryObjectString) {
                m_in.fail(at,
                    "expected a string or the end record after the class record, found "
                        + code_name(record_names, type));
            }
            const std::int32_t id = m_in.i32({ "string record" });
            m_trailing.push_back(m_in.text({ "string record" }));
            // Trailing strings are numbered after the members: with 3 members the first gets 0 + 3
            // = 3. One that no member refers to is accepted and does not appear in the result.
            m_definitions.push_back({ id, m_trailing.size() - 1 + m_record.members.size(), at });
        }
    }

    // Must not be called for no_member. The get cannot fail, because a definition below the member
    // count is only made when that member's string record is read, and resolve() overwrites only
    // members that were references.
    const std::string& definition_text(const Definition& definition) const
    {
        const std::size_t members = m_record.members.size();
        if (definition.member >= members)
            return m_trailing[definition.member - members];
        return std::get<std::string>(m_record.values[definition.member]);
    }

    // Sorting once keeps this O(n log n) however many strings and references a stream holds.
    void resolve()
    {
        // Equal ids end up side by side, the earlier record first. If id 3 is defined at bytes 80
        // and 120, the error names byte 120. The binary search below needs this order too.
        std::sort(m_definitions.begin(), m_definitions.end(),
            [](const Definition& a, const Definition& b) { return a.id != b.id ? a.id < b.id : a.offset < b.offset; });
        for (std::size_t i = 1; i < m_definitions.size(); ++i) {
            if (m_definitions[i].id == m_definitions[i - 1].id) {
                m_in.fail(
                    m_definitions[i].offset, "object id " + std::to_string(m_definitions[i].id) + " is defined twice");
            }
        }
        for (const Reference& reference : m_references) {
            const std::string& name = m_record.members[reference.member].name;
            const auto found = std::lower_bound(m_definitions.begin(), m_definitions.end(), reference.id,
                [](const Definition& definition, std::int32_t id) { return definition.id < id; });
            if (found == m_definitions.end() || found->id != reference.id) {
                throw Fault { "member '" + name + "' refers to object " + std::to_string(reference.id)
                    + ", which the stream does not define" };
            }
            if (found->member == no_member) {
                throw Fault { "member '" + name + "' refers to object " + std::to_string(reference.id)
                    + ", which is not a string" };
            }
            const std::string& text = definition_text(*found);
            // Counted before the copy, so a reference that would pass the limit is refused before
            // its text is duplicated. If a member's string of exactly 1 MiB is the only text, 15
            // references to it reach 16 MiB and pass, and the next one fails.
            m_decoded_text += text.size();
            if (m_decoded_text > max_decoded_text) {
                throw Fault { "member references expand to more than " + std::to_string(max_decoded_text >> 20)
                    + " MiB of text" };
            }
            m_record.values[reference.member] = text;
        }
    }

    Reader m_in;
    ClassRecord m_record;
    std::int32_t m_root_id = 0;
    std::vector<Definition> m_definitions;
    std::vector<Reference> m_references;
    // Texts of the string records after the class. It stops growing before resolve() takes
    // references to its elements.
    std::vector<std::string> m_trailing;
    std::size_t m_decoded_text = 0;
};

} // namespace

// Returns the first match when names repeat, and null when none matches. The loop stops at the
// shorter list, since a record built by hand may have fewer values than members. The pointer leads
// into the record and is good only while its values stay in place.
const Value* ClassRecord::find(std::string_view name) const
{
    for (std::size_t i = 0; i < members.size() && i < values.size(); ++i) {
        if (members[i].name == name)
            return &values[i];
    }
    return nullptr;
}

std::vector<std::uint8_t> encode(const ClassRecord& record, const EncodeOptions& options)
{
    // Comes first because the size bound reads a value for each member.
    check_record(record);
    Writer out(encoded_size_bound(record));

    out.u8(SerializedStreamHeader);
    out.i32(root_object_id);
    out.i32(-1); // no header object
    out.i32(1); // format version 1.0
    out.i32(0);

    out.u8(BinaryLibrary);
    out.i32(library_id);
    out.text(record.library);

    out.u8(ClassWithMembersAndTypes);
    // The same id as in the header, which names the root object; the decoder refuses a class
    // record whose id differs.
    out.i32(root_object_id);
    out.text(record.class_name);
    out.i32(static_cast<std::int32_t>(record.members.size()));
    const std::size_t names_at = out.size();
    for (const Member& member : record.members)
        out.text(member.name);
    // Names are checked together: all-ASCII bytes (length prefixes included) are valid.
    if (!is_ascii(out.since(names_at))) {
        // The names are already in the buffer by now; if one is bad, the exception discards the
        // buffer with them.
        for (const Member& member : record.members)
            check_text(member.name, "member name", member.name);
    }
    // Two passes, because the format wants the complete table of binary types before the first
    // primitive type.
    for (const Member& member : record.members) {
        out.u8(member.type == MemberType::String ? StringBinaryType : PrimitiveBinaryType);
    }
    for (const Member& member : record.members) {
        if (member.type == MemberType::Int32)
            out.u8(Int32Primitive);
        if (member.type == MemberType::Boolean)
            out.u8(BooleanPrimitive);
    }
    out.i32(library_id);

    // Values are checked against their members as they are written; on a mismatch the
    // partial output is dropped with the exception.
    StringIds ids(options.share_equal_strings);
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        const Member& member = record.members[i];
        const Value& value = record.values[i];
        switch (member.type) {
        case MemberType::Int32:
            if (const auto* number = std::get_if<std::int32_t>(&value)) {
                out.i32(*number);
                break;
            }
            type_mismatch(member);
        case MemberType::Boolean:
            if (const auto* flag = std::get_if<bool>(&value)) {
                out.u8(*flag ? 1 : 0);
                break;
            }
            type_mismatch(member);
        case MemberType::String:
            if (const auto* text = std::get_if<std::string>(&value)) {
                // Checked before lookup(), so a refused text neither takes an id nor reaches the
                // buffer.
                check_text(*text, "value of member", member.name);
                // Nulls and numbers do not touch the id counter. With sharing on, "a", null, "a"
                // is written as a string record with id 3, a null record and a reference to 3.
                const auto [id, is_new] = ids.lookup(*text);
                out.u8(is_new ? BinaryObjectString : MemberReference);
                out.i32(id);
                if (is_new)
                    out.text(*text);
                break;
            }
            // A String member may hold a string or nothing; a number or a flag is a mismatch.
            if (!std::holds_alternative<std::monostate>(value))
                type_mismatch(member);
            out.u8(ObjectNull);
            break;
        }
    }
    out.u8(MessageEnd);
    return out.take();
}

DecodeResult DecodeResult::success(ClassRecord record, std::size_t size)
{
    DecodeResult result;
    result.m_record = std::move(record);
    result.m_size = size;
    return result;
}

DecodeResult DecodeResult::failure(std::string error)
{
    DecodeResult result;
    // An empty message is replaced so that a failure always carries a text.
    result.m_error = error.empty() ? "unreadable record" : std::move(error);
    return result;
}

// The result owns copies of all its texts, so the bytes need to last only for the call. A
// malformed stream and a failed allocation both come back as a failed result instead of an
// exception.
DecodeResult decode(std::span<const std::uint8_t> bytes)
{
    try {
        return Decoder(bytes).run();
    } catch (const Fault& fault) {
        return DecodeResult::failure(fault.text);
    } catch (const std::bad_alloc&) {
        return DecodeResult::failure("out of memory while decoding");
    }
}

} // namespace tavrosk::nrbf
