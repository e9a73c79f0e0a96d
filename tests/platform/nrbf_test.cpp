/*
 * Checks decode and encode against files recorded from the platform's serializer, streams
 * assembled byte by byte, records that encode must refuse, and random or damaged data. The
 * recorded files are decoded and compared with their JSON twins, and the same JSON is encoded and
 * compared with the files' bytes. For the malformed, variant and string-sharing cases Stream lays
 * out the bytes, so what they state does not depend on encode. The random tests feed encode's
 * output back to decode and decode damaged copies of recorded files. The tests share no mutable
 * state, so their order does not matter.
 */
#include "platform/io/nrbf.h"
#include "platform/nrbf_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>

namespace tavrosk::nrbf {
namespace {

using testing::fixtures_dir;
using testing::json_from_values;
using testing::numbered;
using testing::peer_library;
using testing::player_data_class;
using testing::player_data_members;
using testing::read_file;
using testing::read_json;
using testing::record_from_json;

using Bytes = std::vector<std::uint8_t>;

// ---- fixtures written by the platform's serializer ----

struct FixtureCase {
    const char* name; // file stem
    bool share_strings; // how the platform wrote the texts
    std::size_t record_size; // bytes up to the end record
};

// Test output names the fixture instead of dumping the struct's bytes.
void PrintTo(const FixtureCase& fixture, std::ostream* out) { *out << fixture.name << ".dat"; }

// Each stem names a pair in the fixtures directory, such as student.dat and student.json.
// record_size is the length of the record itself, so for a file with a tail it is smaller than the
// file.
const FixtureCase fixture_cases[] = {
    { "defaults", false, 1648 }, { "student", false, 1702 }, { "email-only", false, 1676 },
    { "shared-strings", true, 1646 },
    { "trailing-bytes", false, 1671 }, // rewritten in place: a stale tail follows the end record
    { "app-defaults", true, 1641 }, // the app's own library name
};

class NrbfFixture : public ::testing::TestWithParam<FixtureCase> { };

TEST_P(NrbfFixture, DecodesToItsJsonValues)
{
    const FixtureCase& fixture = GetParam();
    const Bytes bytes = read_file(fixtures_dir / (std::string(fixture.name) + ".dat"));
    const nlohmann::json json = read_json(fixtures_dir / (std::string(fixture.name) + ".json"));
    ASSERT_FALSE(bytes.empty());

    const DecodeResult result = decode(bytes);
    ASSERT_TRUE(result) << result.error();
    const ClassRecord& record = result.record();
    EXPECT_EQ(record.library, json.value("__library", peer_library));
    EXPECT_EQ(record.class_name, player_data_class);
    // size() includes the one-byte end record but not what follows it, so trailing-bytes.dat gives
    // 1671 although the file is longer.
    EXPECT_EQ(result.size(), fixture.record_size);

    const std::vector<Member> expected_members = player_data_members();
    ASSERT_EQ(expected_members.size(), 99U);
    ASSERT_EQ(record.members.size(), expected_members.size());
    // Order matters as well as content, because the stream stores values without names and matches
    // them to members by position.
    for (std::size_t i = 0; i < expected_members.size(); ++i) {
        EXPECT_EQ(record.members[i].name, expected_members[i].name) << "member " << i;
        EXPECT_EQ(record.members[i].type, expected_members[i].type) << record.members[i].name;
    }
    EXPECT_EQ(json_from_values(record), json_from_values(record_from_json(json, expected_members)));
}

TEST_P(NrbfFixture, EncodeReproducesThePlatformBytes)
{
    const FixtureCase& fixture = GetParam();
    const Bytes bytes = read_file(fixtures_dir / (std::string(fixture.name) + ".dat"));
    const nlohmann::json json = read_json(fixtures_dir / (std::string(fixture.name) + ".json"));
    // Guards the range at the end of the test: a short or missing file would put its second
    // iterator past the end of `bytes`.
    ASSERT_GE(bytes.size(), fixture.record_size);

    const Bytes encoded = encode(
        record_from_json(json, player_data_members()), EncodeOptions { .share_equal_strings = fixture.share_strings });
    EXPECT_EQ(encoded, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(fixture.record_size)));
}

// Every prefix of a record lacks at least its end record, so each one must be refused.
TEST_P(NrbfFixture, EveryTruncationIsAnError)
{
    const FixtureCase& fixture = GetParam();
    const Bytes bytes = read_file(fixtures_dir / (std::string(fixture.name) + ".dat"));
    ASSERT_GE(bytes.size(), fixture.record_size);
    // Runs from the empty input to the record without its last byte; for student that is 0 to 1701
    // bytes. A stale tail stays out, because a prefix that reaches it holds a complete record and
    // decodes.
    for (std::size_t length = 0; length < fixture.record_size; ++length) {
        const DecodeResult result = decode(std::span(bytes.data(), length));
        ASSERT_FALSE(result) << "prefix of " << length << " bytes decoded";
        ASSERT_FALSE(result.error().empty());
    }
}

// gtest accepts only letters, digits and underscores in these names, so email-only becomes
// email_only. The stems must still differ after the change.
INSTANTIATE_TEST_SUITE_P(Profiles, NrbfFixture, ::testing::ValuesIn(fixture_cases), [](const auto& param_info) {
    std::string name = param_info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

TEST(NrbfFixtureDetails, DefaultsKeepTheDocumentedOffsets)
{
    const Bytes bytes = read_file(fixtures_dir / "defaults.dat");
    const DecodeResult result = decode(bytes);
    ASSERT_TRUE(result) << result.error();
    const ClassRecord& record = result.record();
    // find returns nullptr for a name the class lacks, whereas a null text is present and holds
    // monostate, and an empty text is a third state. The ASSERT guards the dereference on the next
    // line.
    ASSERT_NE(record.find("email"), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(*record.find("email")));
    EXPECT_EQ(*record.find("matricula"), Value { std::string() });
    EXPECT_EQ(*record.find("games_total"), Value { 4 });
    EXPECT_EQ(record.find("no_such_member"), nullptr);
}

// ---- hand-made streams ----

// Builds streams piece by piece so that each case states the bytes it is about.
class Stream {
public:
    Stream& u8(std::uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    // Lowest byte first, as the format stores integers: 7 becomes 07 00 00 00 and -1 becomes FF FF
    // FF FF. The cast to unsigned keeps the sign out of the shift.
    Stream& i32(std::int32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
        }
        return *this;
    }
    Stream& raw(std::initializer_list<std::uint8_t> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    // The length goes out in groups of 7 bits, lowest group first, with the top bit set while more
    // follow: 200 becomes C8 01, and 1048576 becomes 80 80 40. It counts UTF-8 bytes, not
    // characters. This writes the shortest form; longer or broken prefixes are spelled out with
    // raw.
    Stream& text(std::string_view value)
    {
        auto length = static_cast<std::uint32_t>(value.size());
        for (; length >= 0x80; length >>= 7)
            u8(static_cast<std::uint8_t>(length | 0x80));
        u8(static_cast<std::uint8_t>(length));
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        return *this;
    }
    // 17 bytes: the record code and four integers. The root must equal the id of the class record,
    // so a test that numbers its class 12 passes 12 here too; major is a parameter so that a
    // version other than 1.0 can be written.
    Stream& header(std::int32_t root = 1, std::int32_t major = 1)
    {
        return u8(0x00).i32(root).i32(-1).i32(major).i32(0);
    }
    Stream& library(std::int32_t id = 2, std::string_view name = "lib") { return u8(0x0C).i32(id).text(name); }
    Stream& string(std::int32_t id, std::string_view value) { return u8(0x06).i32(id).text(value); }
    Stream& null() { return u8(0x0A); }
    Stream& ref(std::int32_t id) { return u8(0x09).i32(id); }
    Stream& end() { return u8(0x0B); }

    // Class "C" with members s (string), n (int32), b (bool), t (string) in library 2.
    Stream& standard_class(std::int32_t id = 1, std::int32_t library_id = 2)
    {
        u8(0x05).i32(id).text("C").i32(4).text("s").text("n").text("b").text("t");
        // One type byte per member comes first: 01 for a string, 00 for a primitive. Then come the
        // extra bytes, which strings do not have: 08 makes n an Int32 and 01 makes b a Boolean.
        // The library id closes the record.
        return raw({ 0x01, 0x00, 0x00, 0x01 }).raw({ 0x08, 0x01 }).i32(library_id);
    }
    // Header, library and class: the values of s, n, b, t follow.
    Stream& standard_start() { return header().library().standard_class(); }

    // The reference lives no longer than the Stream, so a caller that chains from a temporary has
    // to copy the result into a Bytes within the same statement.
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// An empty error_part reverses the case: decode must then succeed.
struct MalformedCase {
    const char* name;
    Bytes bytes;
    const char* error_part; // the error text must contain this
};

// Rows keep the stream well-formed up to the point they are about, since an earlier mistake would
// hide the intended error. Where a stream stops right after that point, the row also fixes the
// order of checks: the one with root 5 ends at the class record, so the root has to be compared
// before any value is read.
std::vector<MalformedCase> malformed_cases()
{
    const Stream good_values = Stream().standard_start().string(3, "x").i32(7).u8(1).null().end();
    // In the length rows FF FF FF FF 0F decodes to 4294967295, above the int32 limit, and 40
    // announces 64 bytes where 3 follow. Among the UTF-8 rows, C3 28 lacks a continuation byte, C0
    // AF spells '/' in two bytes instead of one, ED A0 80 is the surrogate U+D800, F4 90 80 80 is
    // U+110000, and E2 82 is a three-byte character without its last byte.
    return {
        { "empty", {}, "input ends inside the serialization header" },
        { "library record first", Stream().library().bytes(),
            "does not start with a serialization header but with BinaryLibrary (0x0C)" },
        { "unknown version", Stream().header(1, 2).bytes(), "unsupported format version 2.0" },
        { "array after header", Stream().header().u8(0x07).bytes(),
            "expected a library or class record, found BinaryArray (0x07)" },
        { "unknown record type", Stream().header().u8(0xFF).bytes(), "found unknown code 0xFF" },
        { "class with id record", Stream().header().library().u8(0x01).bytes(), "found ClassWithId (0x01)" },
        { "library name past end", Stream().header().u8(0x0C).i32(2).u8(0x40).raw({ 'a', 'b', 'c' }).bytes(),
            "library name is 64 bytes long but only 3 bytes follow" },
        { "length prefix of 6 bytes",
            Stream().header().u8(0x0C).i32(2).raw({ 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }).bytes(),
            "length prefix of the library name is longer than 5 bytes" },
        { "length prefix above int32", Stream().header().u8(0x0C).i32(2).raw({ 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }).bytes(),
            "length prefix of the library name exceeds 2147483647" },
        { "length prefix cut off", Stream().header().u8(0x0C).i32(2).raw({ 0x80, 0x80 }).bytes(),
            "input ends inside the library name" },
        { "duplicate library id", Stream().header().library().library().bytes(), "library id 2 is defined twice" },
        { "huge member count", Stream().header().library().u8(0x05).i32(1).text("C").i32(0x7FFFFFFF).text("s").bytes(),
            "member count 2147483647 does not fit" },
        { "negative member count", Stream().header().library().u8(0x05).i32(1).text("C").i32(-1).bytes(),
            "member count -1 does not fit" },
        { "member name not utf-8",
            Stream()
                .header()
                .library()
                .u8(0x05)
                .i32(1)
                .text("C")
                .i32(2)
                .text("s")
                .text("\xC3\x28")
                .raw({ 1, 1 })
                .i32(2)
                .bytes(),
            "name of member 2 is not valid UTF-8" },
        { "object member",
            Stream()
                .header()
                .library()
                .u8(0x05)
                .i32(1)
                .text("C")
                .i32(2)
                .text("s")
                .text("t")
                .raw({ 0x01, 0x02 })
                .bytes(),
            "member 't' has binary type Object (0x02)" },
        { "unknown binary type",
            Stream().header().library().u8(0x05).i32(1).text("C").i32(1).text("s").raw({ 0x09 }).bytes(),
            "member 's' has binary type unknown code 0x09" },
        { "byte member",
            Stream()
                .header()
                .library()
                .u8(0x05)
                .i32(1)
                .text("C")
                .i32(2)
                .text("n")
                .text("b")
                .raw({ 0x00, 0x00, 0x08, 0x02 })
                .i32(2)
                .bytes(),
            "member 'b' has primitive type Byte (0x02); only Int32 and Boolean" },
        { "unknown primitive type",
            Stream().header().library().u8(0x05).i32(1).text("C").i32(1).text("n").raw({ 0x00, 0x04 }).i32(2).bytes(),
            "member 'n' has primitive type unknown code 0x04" },
        { "unknown class library", Stream().header().library().standard_class(1, 7).bytes(),
            "names library id 7, which no library record defines" },
        { "root is not the class", Stream().header(5).library().standard_class().bytes(),
            "the header names object 5 as the root" },
        { "string value past end", Stream().standard_start().u8(0x06).i32(3).u8(0x10).raw({ 'a' }).bytes(),
            "value of member 's' is 16 bytes long but only 1 bytes follow" },
        { "int value cut off", Stream().standard_start().null().raw({ 1, 2 }).bytes(),
            "input ends inside the value of member 'n'" },
        { "primitive record for a string", Stream().standard_start().u8(0x08).bytes(),
            "value of member 's' must be a string, null or member reference record, found MemberPrimitiveTyped "
            "(0x08)" },
        { "null multiple 256", Stream().standard_start().raw({ 0x0D, 0x01 }).bytes(),
            "ObjectNullMultiple256 (0x0D) record, which is only valid inside arrays" },
        { "null multiple", Stream().standard_start().u8(0x0E).i32(1).bytes(),
            "ObjectNullMultiple (0x0E) record, which is only valid inside arrays" },
        { "value not utf-8", Stream().standard_start().string(3, "\xC3\x28").bytes(),
            "value of member 's' is not valid UTF-8" },
        { "overlong utf-8", Stream().standard_start().string(3, "\xC0\xAF").bytes(), "is not valid UTF-8" },
        { "surrogate in utf-8", Stream().standard_start().string(3, "\xED\xA0\x80").bytes(), "is not valid UTF-8" },
        { "utf-8 above U+10FFFF", Stream().standard_start().string(3, "\xF4\x90\x80\x80").bytes(),
            "is not valid UTF-8" },
        { "utf-8 sequence cut", Stream().standard_start().string(3, "ab\xE2\x82").bytes(), "is not valid UTF-8" },
        { "unresolved reference", Stream().standard_start().null().i32(0).u8(0).ref(9).end().bytes(),
            "member 't' refers to object 9, which the stream does not define" },
        { "reference to the class", Stream().standard_start().ref(1).i32(0).u8(0).null().end().bytes(),
            "member 's' refers to object 1, which is not a string" },
        { "duplicate string id", Stream().standard_start().string(3, "a").i32(0).u8(0).string(3, "b").end().bytes(),
            "object id 3 is defined twice" },
        { "string with the class id", Stream().standard_start().string(1, "a").i32(0).u8(0).null().end().bytes(),
            "object id 1 is defined twice" },
        { "no end record", Stream().standard_start().string(3, "x").i32(7).u8(1).null().bytes(),
            "input ends before the end record" },
        { "second class after values",
            Stream().standard_start().string(3, "x").i32(7).u8(1).null().standard_class(4).end().bytes(),
            "expected a string or the end record after the class record, found ClassWithMembersAndTypes (0x05)" },
        { "trailing string cut", Stream().standard_start().null().i32(0).u8(0).ref(4).u8(0x06).i32(4).bytes(),
            "input ends inside the string record" },
        { "header only", Stream().header().bytes(), "input ends inside the record type" },
        { "good values for reference", good_values.bytes(), "" }, // sanity: the builder makes valid streams
    };
}

TEST(NrbfMalformed, EachCaseGivesItsError)
{
    for (const MalformedCase& test_case : malformed_cases()) {
        SCOPED_TRACE(test_case.name);
        const DecodeResult result = decode(test_case.bytes);
        if (*test_case.error_part == 0) {
            EXPECT_TRUE(result) << result.error();
            continue;
        }
        // This ASSERT ends the test at the first stream that decodes by mistake, so later rows are
        // not tried; the EXPECT lines let the loop go on.
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(test_case.error_part), std::string::npos) << result.error();
        EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
    }
}

TEST(NrbfMalformed, ReferencesCannotExpandWithoutBound)
{
    // One 1 MiB string referred to by 20 members: 20 MiB of text from 1 MiB of input.
    constexpr int members = 21;
    // Of the 21 members, m0 holds the string and m1 to m20 refer to it. Each reference costs 5
    // bytes, so the input stays near 1 MiB, and a limit on the input size alone would not catch
    // the growth.
    Stream stream;
    stream.header().library().u8(0x05).i32(1).text("C").i32(members);
    for (int i = 0; i < members; ++i)
        stream.text(numbered("m", i));
    // The format lists all names before the type bytes, so the two cannot share a loop. Strings
    // have no extra type bytes, so the library id follows at once.
    for (int i = 0; i < members; ++i)
        stream.u8(0x01);
    stream.i32(2).string(3, std::string(std::size_t { 1 } << 20, 'x'));
    for (int i = 1; i < members; ++i)
        stream.ref(3);
    stream.end();
    const DecodeResult result = decode(stream.bytes());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("more than 16 MiB"), std::string::npos) << result.error();
}

// ---- forms the platform reads besides the one it writes ----

struct VariantCase {
    const char* name;
    Bytes bytes;
    Value s; // expected values of the standard class's members
    std::int32_t n;
    bool b;
    Value t;
};

TEST(NrbfVariants, AcceptedFormsDecodeToTheirValues)
{
    const std::string long_text(200, 'z'); // a 2-byte length prefix
    // 80 00 is a two-byte prefix for length 0 and gives the empty text, not null. A flag byte of 2
    // counts as true. A reference may come before its string, which then follows the class's
    // values, and the string with id 9 is accepted although no member uses it. What follows the
    // end record is not parsed: 06 FF 00 would otherwise be the start of a broken string record.
    const VariantCase cases[] = {
        { "plain", Stream().standard_start().string(3, "x").i32(-5).u8(1).null().end().bytes(), "x", -5, true, {} },
        { "backward reference", Stream().standard_start().string(3, "x").i32(0).u8(0).ref(3).end().bytes(), "x", 0,
            false, "x" },
        { "forward reference to a later string record",
            Stream().standard_start().ref(4).i32(1).u8(0).null().string(4, "later").end().bytes(), "later", 1, false,
            {} },
        { "unreferenced string before the end",
            Stream().standard_start().null().i32(1).u8(0).null().string(9, "spare").end().bytes(), {}, 1, false, {} },
        { "bytes after the end record",
            Stream().standard_start().null().i32(2).u8(0).null().end().raw({ 0x06, 0xFF, 0x00 }).bytes(), {}, 2, false,
            {} },
        { "non-zero bool byte", Stream().standard_start().null().i32(0).u8(2).null().end().bytes(), {}, 0, true, {} },
        { "non-minimal length prefix",
            Stream().standard_start().u8(0x06).i32(3).raw({ 0x80, 0x00 }).i32(0).u8(0).null().end().bytes(), "", 0,
            false, {} },
        { "two-byte length prefix", Stream().standard_start().string(3, long_text).i32(0).u8(0).null().end().bytes(),
            long_text, 0, false, {} },
        { "non-ASCII text", Stream().standard_start().string(3, "joão €😀").i32(0).u8(0).null().end().bytes(), "joão €😀",
            0, false, {} },
        { "extremes of int32",
            Stream().standard_start().null().i32(std::numeric_limits<std::int32_t>::min()).u8(0).null().end().bytes(),
            {}, std::numeric_limits<std::int32_t>::min(), false, {} },
        { "class in a second library",
            Stream()
                .header()
                .library(2, "a")
                .library(7, "Bibliothèque, Version=1.2.3.4")
                .standard_class(1, 7)
                .null()
                .i32(0)
                .u8(0)
                .null()
                .end()
                .bytes(),
            {}, 0, false, {} },
        { "other root id",
            Stream().header(12).library().standard_class(12).null().i32(0).u8(0).ref(13).string(13, "r").end().bytes(),
            {}, 0, false, "r" },
    };
    for (const VariantCase& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const DecodeResult result = decode(test_case.bytes);
        ASSERT_TRUE(result) << result.error();
        const ClassRecord& record = result.record();
        ASSERT_EQ(record.values.size(), 4U);
        EXPECT_EQ(record.class_name, "C");
        EXPECT_EQ(record.values[0], test_case.s);
        // Wrapping n in a Value compares the stored type too: an Int32 0 does not equal a false.
        EXPECT_EQ(record.values[1], Value { test_case.n });
        EXPECT_EQ(record.values[2], Value { test_case.b });
        EXPECT_EQ(record.values[3], test_case.t);
    }
}

// Two libraries are defined and the class names id 7, so picking the first one would give "a"
// instead. The three bytes after the end record must not be counted in size().
TEST(NrbfVariants, ReportsLibraryOfTheClassAndRecordSize)
{
    const Bytes bytes = Stream()
                            .header()
                            .library(2, "a")
                            .library(7, "Bibliothèque")
                            .standard_class(1, 7)
                            .null()
                            .i32(0)
                            .u8(0)
                            .null()
                            .end()
                            .raw({ 1, 2, 3 })
                            .bytes();
    const DecodeResult result = decode(bytes);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.record().library, "Bibliothèque");
    EXPECT_EQ(result.size(), bytes.size() - 3);
}

// ---- encoding ----

ClassRecord texts_record(std::vector<Value> texts)
{
    // `texts` is moved from in this line, so the loop counts record.values. It adds t0, t1 and so
    // on until members and values have equal length, which encode demands.
    ClassRecord record { "lib", "C", {}, std::move(texts) };
    for (std::size_t i = 0; i < record.values.size(); ++i)
        record.members.push_back({ numbered("t", i), MemberType::String });
    return record;
}

// The platform's writer counts every lookup of a string object except a repeat of the one
// looked up last; these sequences are what the peer wrote for such texts.
TEST(NrbfEncode, SharedStringsTakeThePlatformObjectIds)
{
    struct Case {
        std::vector<Value> texts;
        Stream values;
    };
    // In the first row a takes 3 and b takes 4. The next a differs from the last lookup, so it
    // uses up 5 while the stream refers to 3, and c gets 6. In the second row the repeated a
    // follows directly and uses nothing, so c gets 5. The fourth row shows that a null neither
    // counts nor breaks a repeat: b gets 4. In the last row the empty text is shared like the
    // others.
    const Case cases[] = {
        { { "a", "b", "a", "c" }, Stream().string(3, "a").string(4, "b").ref(3).string(6, "c") },
        { { "a", "a", "b", "c" }, Stream().string(3, "a").ref(3).string(4, "b").string(5, "c") },
        { { "a", "b", "b", "c" }, Stream().string(3, "a").string(4, "b").ref(4).string(5, "c") },
        { { "a", {}, "a", "b" }, Stream().string(3, "a").null().ref(3).string(4, "b") },
        { { "", "b", "", "c" }, Stream().string(3, "").string(4, "b").ref(3).string(6, "c") },
    };
    for (const Case& test_case : cases) {
        const ClassRecord record = texts_record(test_case.texts);
        const Bytes encoded = encode(record, { .share_equal_strings = true });
        const Bytes& expected = test_case.values.bytes();
        ASSERT_GT(encoded.size(), expected.size());
        // The final byte is the end record, so the values are the stretch just before it. The
        // first row's values take 7 + 7 + 5 + 7 = 26 bytes: the last 27 bytes of the output
        // without the very last one.
        EXPECT_EQ(Bytes(encoded.end() - static_cast<long>(expected.size()) - 1, encoded.end() - 1), expected);

        const DecodeResult decoded = decode(encoded);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded.record().values, test_case.texts);
    }
}

TEST(NrbfEncode, EqualTextsAreSeparateRecordsWithoutSharing)
{
    // Without options encode does not share: the texts get the new ids 3, 4 and 5, and the null
    // between them takes none.
    const Bytes encoded = encode(texts_record({ "a", "a", {}, "a" }));
    const Bytes expected = Stream().string(3, "a").string(4, "a").null().string(5, "a").bytes();
    EXPECT_EQ(Bytes(encoded.end() - static_cast<long>(expected.size()) - 1, encoded.end() - 1), expected);
}

TEST(NrbfEncode, RefusesRecordsItCouldNotReadBack)
{
    struct Case {
        const char* name;
        ClassRecord record;
    };
    // Each record breaks one rule: as many values as members, a value of the member's own type,
    // null for texts only, or UTF-8 in names and texts. The last one has no members, so its
    // library name is the sole thing left to refuse.
    const Case cases[] = {
        { "fewer values than members",
            { "lib", "C", { { "a", MemberType::Int32 }, { "b", MemberType::Int32 } }, { 1 } } },
        { "text for an int32", { "lib", "C", { { "a", MemberType::Int32 } }, { std::string("1") } } },
        { "null for a bool", { "lib", "C", { { "a", MemberType::Boolean } }, { Value {} } } },
        { "int32 for a text", { "lib", "C", { { "a", MemberType::String } }, { 1 } } },
        { "value not utf-8", { "lib", "C", { { "a", MemberType::String } }, { std::string("\xFF") } } },
        { "member name not utf-8", { "lib", "C", { { "\xC3", MemberType::Int32 } }, { 1 } } },
        { "library not utf-8", { "\xE2\x82", "C", {}, {} } },
    };
    for (const Case& test_case : cases) {
        EXPECT_THROW(encode(test_case.record), std::invalid_argument) << test_case.name;
    }
}

// ---- random streams ----

TEST(NrbfRandom, RandomRecordsRoundTrip)
{
    // The fixed seed repeats the same run on one standard library; another library's distributions
    // may draw different numbers from it.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        ClassRecord record { numbered("lib ", round), numbered("Class+", round), {}, {} };
        const int count = std::uniform_int_distribution(0, 40)(random);
        for (int i = 0; i < count; ++i) {
            // Relies on the three member types having the values 0 to 2. Another value would match
            // no case below, add no value and leave the record with more members than values,
            // which encode refuses.
            const auto type = static_cast<MemberType>(std::uniform_int_distribution(0, 2)(random));
            record.members.push_back({ numbered("m", i), type });
            switch (type) {
            case MemberType::String: {
                // On average a quarter of the texts are null and a quarter are the word "same",
                // which gives the sharing pass equal strings to refer to. The rest repeat one
                // letter 0 to 300 times, so their lengths fall on both sides of the 127-byte limit
                // for a one-byte prefix.
                const int pick = std::uniform_int_distribution(0, 3)(random);
                if (pick == 0)
                    record.values.emplace_back();
                else if (pick == 1)
                    record.values.emplace_back(std::string("same"));
                else
                    record.values.emplace_back(
                        std::string(std::uniform_int_distribution(0, 300)(random), 'a' + i % 26));
                break;
            }
            case MemberType::Int32:
                record.values.emplace_back(static_cast<std::int32_t>(random()));
                break;
            case MemberType::Boolean:
                record.values.emplace_back(random() % 2 == 0);
                break;
            }
        }
        // The same record goes through both forms: sharing changes the bytes but must not change
        // the values read back.
        for (const bool share : { false, true }) {
            const DecodeResult result = decode(encode(record, { .share_equal_strings = share }));
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result.record().library, record.library);
            EXPECT_EQ(result.record().class_name, record.class_name);
            ASSERT_EQ(result.record().members.size(), record.members.size());
            for (std::size_t i = 0; i < record.members.size(); ++i) {
                EXPECT_EQ(result.record().members[i].name, record.members[i].name);
                EXPECT_EQ(result.record().members[i].type, record.members[i].type);
            }
            EXPECT_EQ(result.record().values, record.values);
        }
    }
}

// Flipped bytes must give a record or an error, never a crash or a runaway allocation
// (the sanitizer build runs this too).
TEST(NrbfRandom, ByteFlipsNeverCrash)
{
    // One generator serves both files, so a change to the rounds of the first also changes the
    // damage done to the second.
    std::mt19937 random(7);
    for (const char* name : { "student.dat", "shared-strings.dat" }) {
        const Bytes original = read_file(fixtures_dir / name);
        ASSERT_FALSE(original.empty());
        int failures = 0;
        for (int round = 0; round < 20000; ++round) {
            // Start from the intact file in each round, or the damage would pile up over the
            // rounds.
            Bytes bytes = original;
            const int flips = std::uniform_int_distribution(1, 4)(random);
            for (int i = 0; i < flips; ++i) {
                const auto at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
                // A whole byte is replaced, possibly by its old value or at a spot already hit, so
                // a round can leave the input intact. That is one reason why both outcomes are
                // allowed below.
                bytes[at] = static_cast<std::uint8_t>(random());
            }
            // Every eighth round, 2500 of 20000, also cuts the input to a random length, from
            // nothing to the full size.
            if (round % 8 == 0)
                bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
            const DecodeResult result = decode(bytes);
            if (!result) {
                ++failures;
                ASSERT_FALSE(result.error().empty());
            } else {
                // A damaged stream that still decodes must keep two rules: one value for each
                // member, and a size within the input.
                ASSERT_EQ(result.record().values.size(), result.record().members.size());
                ASSERT_LE(result.size(), bytes.size());
            }
        }
        // Without a single failure the damage would not have reached decode's checks, and the
        // rounds would show little.
        EXPECT_GT(failures, 0) << name;
    }
}

} // namespace
} // namespace tavrosk::nrbf
