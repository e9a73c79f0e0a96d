/*
 * Names the profile file and converts between the model and the bytes stored in it; reading and
 * writing the file itself is left to the caller. Saving runs encode, which builds a record with
 * to_record, and loading runs decode_into, which ends in apply_record. Both directions walk
 * profile_fields, so that list alone decides which fields are stored, in what order and with which
 * type.
 */
#include "core/profile_store.h"

#include "platform/base/text.h"

namespace tavrosk::profile {

// Length is counted in characters, not bytes. A one-character number such as "7" falls through to
// the e-mail, and with no e-mail the id is empty.
std::string id_of(const DataModel& m)
{
    if (m.matricula && utf8_length(*m.matricula) >= 2)
        return *m.matricula;
    return m.email.value_or("");
}

bool safe_id(std::string_view id)
{
    if (id == "." || id == "..")
        return false;
    // The unsigned type matters: as signed chars, the bytes of accented letters would be negative
    // and fail the c < 0x20 test.
    for (unsigned char c : id)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Joins the parts without checking them, so safe_id has to be asked first. Id "1234" with the
// default projectName gives "userZB04_1234.dat" in data_dir.
std::string path_of(const std::string& data_dir, const DataModel& m, const std::string& id)
{
    return data_dir + "/" + m.projectName + id + ".dat";
}

static nrbf::MemberType type_of(const ModelField& f)
{
    if (std::holds_alternative<Text DataModel::*>(f.member))
        return nrbf::MemberType::String;
    if (std::holds_alternative<int DataModel::*>(f.member))
        return nrbf::MemberType::Int32;
    return nrbf::MemberType::Boolean;
}

nrbf::ClassRecord to_record(const DataModel& m)
{
    nrbf::ClassRecord r;
    r.library = library_name;
    r.class_name = record_class;
    const auto& fields = profile_fields();
    r.members.reserve(fields.size());
    r.values.reserve(fields.size());
    // Each pass adds one member and one value, which keeps the two lists aligned by index as
    // apply_record expects. A null text is stored as monostate, apart from an empty one, so the
    // difference survives a save and a load.
    for (const auto& f : fields) {
        r.members.push_back({ f.name, type_of(f) });
        std::visit(
            [&](auto member) {
                const auto& v = m.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Text>) {
                    if (v)
                        r.values.emplace_back(*v);
                    else
                        r.values.emplace_back(std::monostate {});
                } else {
                    r.values.emplace_back(v);
                }
            },
            f.member);
    }
    return r;
}

bool apply_record(const nrbf::ClassRecord& record, DataModel& m, std::string& error)
{
    // The record's class is the profile record whatever library wrote it.
    if (record.class_name != record_class) {
        error = "the file holds a \"" + record.class_name + "\", not a profile record";
        return false;
    }
    // Work happens on a copy, so a wrong type halfway through leaves m unchanged. Fields outside
    // profile_fields keep their present values.
    DataModel next = m;
    std::size_t position = 0;
    for (const auto& f : profile_fields()) {
        // Records list the members in this order; a search serves those that do not.
        const nrbf::Value* v = position < record.members.size() && record.members[position].name == f.name
            ? &record.values[position]
            : record.find(f.name);
        ++position;
        // A return inside the lambda leaves only the lambda; ok carries the failure out to the
        // loop.
        bool ok = std::visit(
            [&](auto member) {
                auto& out = next.*member;
                using T = std::decay_t<decltype(out)>;
                if constexpr (std::is_same_v<T, Text>) {
                    // A member the record lacks reads as the record type's default.
                    if (!v || std::holds_alternative<std::monostate>(*v))
                        out.reset();
                    else if (auto* s = std::get_if<std::string>(v))
                        out = *s;
                    else
                        return false;
                } else if constexpr (std::is_same_v<T, int>) {
                    // A missing number becomes 0 rather than the DataModel default: a record
                    // without games_total gives 0, not 4.
                    if (!v)
                        out = 0;
                    else if (auto* n = std::get_if<std::int32_t>(v))
                        out = *n;
                    else
                        return false;
                } else {
                    if (!v)
                        out = false;
                    else if (auto* b = std::get_if<bool>(v))
                        out = *b;
                    else
                        return false;
                }
                return true;
            },
            f.member);
        if (!ok) {
            error = "member \"" + f.name + "\" has the wrong type";
            return false;
        }
    }
    m = std::move(next);
    return true;
}

std::vector<std::uint8_t> encode(const DataModel& m)
{
    nrbf::EncodeOptions options;
    options.share_equal_strings = true; // as the platform writes texts made from one literal
    // Cleaning changes this record only; the model keeps its texts as they were.
    auto record = to_record(m);
    // Texts that are not valid UTF-8 cannot be written; they are stored cleaned.
    for (auto& v : record.values)
        if (auto* s = std::get_if<std::string>(&v); s && !valid_utf8(*s))
            *s = sanitize_utf8(*s);
    return nrbf::encode(record, options);
}

bool decode_into(std::span<const std::uint8_t> bytes, DataModel& m, std::string& error)
{
    auto result = nrbf::decode(bytes);
    if (!result) {
        error = result.error();
        return false;
    }
    return apply_record(result.record(), m, error);
}

} // namespace tavrosk::profile
