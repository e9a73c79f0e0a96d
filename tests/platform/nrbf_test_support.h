#pragma once

// Shared by the codec tests: the profile record's member list (the shape the fixtures and the
// peer use), the mapping between the peer's JSON form and a ClassRecord, and the command line
// that runs the peer (tools/profile-peer).

#include "platform/io/nrbf.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrosk::nrbf::testing {

inline const std::string peer_library = "profile-peer, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
inline const std::string player_data_class = "FunctionsClass+PlayerData";
inline const std::filesystem::path fixtures_dir = TAVROSK_FIXTURES_DIR "/profiles";

// Single-quoted for the shell, whatever the text holds.
inline std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The shell command that runs the peer with these arguments.
inline std::string peer_command(const std::vector<std::string>& args)
{
    std::string command = shell_quoted(TAVROSK_MONO) + ' ' + shell_quoted(TAVROSK_PROFILE_PEER);
    for (const std::string& arg : args) {
        command += ' ';
        command += shell_quoted(arg);
    }
    return command;
}

// A run of members sharing a prefix: "games_tempo" 'A'..'H' gives games_tempoA ... games_tempoH;
// first == 0 is a single member named by the prefix.
struct MemberRun {
    const char* prefix;
    char first;
    char last;
    MemberType type;
};

inline std::vector<Member> player_data_members()
{
    using enum MemberType;
    static const MemberRun runs[] = {
        { "matricula", 0, 0, String },
        { "email", 0, 0, String },
        { "planetas_visitados", 0, 0, Int32 },
        { "m1_p", '1', '5', Boolean },
        { "m2_p", '1', '5', Boolean },
        { "m3_p", '1', '6', Boolean },
        { "m4_p", '1', '5', Boolean },
        { "localidade", 0, 0, Int32 },
        { "ww_selo", '1', '4', Boolean },
        { "my_photo", 0, 0, String },
        { "ultima_rotacao", 0, 0, Int32 },
        { "PlayerCards_Array", 0, 0, String },
        { "games_feitas", 0, 0, Int32 },
        { "games_total", 0, 0, Int32 },
        { "games_tempo", 'A', 'H', Int32 },
        { "games_pontos", 'A', 'H', Int32 },
        { "ar_feitas", 0, 0, Int32 },
        { "ar_total", 0, 0, Int32 },
        { "ar_tempo", 'A', 'C', Int32 },
        { "cp_feitas", 0, 0, Int32 },
        { "cp_total", 0, 0, Int32 },
        { "cp_tempo", 'A', 'U', Int32 },
        { "cp_pontos", 'A', 'U', Int32 },
    };
    std::vector<Member> members;
    for (const MemberRun& run : runs) {
        if (run.first == 0) {
            members.push_back({ run.prefix, run.type });
            continue;
        }
        for (char c = run.first; c <= run.last; ++c)
            members.push_back({ run.prefix + std::string(1, c), run.type });
    }
    return members;
}

// The peer's JSON form: members by name, absent ones at their defaults; keys starting with
// "__" are the peer's options and are not members.
inline ClassRecord record_from_json(
    const nlohmann::json& object, std::vector<Member> members, std::string library = peer_library)
{
    ClassRecord record { object.value("__library", std::move(library)), player_data_class, std::move(members), {} };
    for (const Member& member : record.members) {
        const auto it = object.find(member.name);
        const bool present = it != object.end() && !it->is_null();
        switch (member.type) {
        case MemberType::String:
            if (present) {
                record.values.emplace_back(it->get<std::string>());
            } else {
                record.values.emplace_back();
            }
            break;
        case MemberType::Int32:
            record.values.emplace_back(std::in_place_type<std::int32_t>, present ? it->get<std::int32_t>() : 0);
            break;
        case MemberType::Boolean:
            record.values.emplace_back(std::in_place_type<bool>, present && it->get<bool>());
            break;
        }
    }
    return record;
}

inline nlohmann::json json_from_values(const ClassRecord& record)
{
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t i = 0; i < record.members.size(); ++i) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    object[record.members[i].name] = nullptr;
                } else {
                    object[record.members[i].name] = value;
                }
            },
            record.values[i]);
    }
    return object;
}

// prefix + n, spelled out because g++ 12 warns falsely (-Wrestrict) on "text" + std::string.
inline std::string numbered(std::string prefix, std::size_t n)
{
    prefix += std::to_string(n);
    return prefix;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline nlohmann::json read_json(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

} // namespace tavrosk::nrbf::testing
