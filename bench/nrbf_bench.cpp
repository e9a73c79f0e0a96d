// Profile record codec: our encode/decode of one 99-member profile record in memory, side by
// side with the platform's own serializer (the Mono peer's `bench` command) in the same run.
// The counter ratio_vs_peer gives ours / peer; the goal is at least 50.

#include "platform/nrbf.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tavrosk::nrbf;

const std::string shared_dir = TAVROSK_SHARED_DIR;
const std::string student_json = shared_dir + "/fixtures/profiles/student.json";
const std::string peer_program = shared_dir + "/tools/nrbf-peer/nrbf-peer";
constexpr int peer_runs = 10000;

// The profile record's members: a run with first == 0 is one member named by its prefix,
// otherwise prefix + each character from first to last.
struct MemberRun {
    const char* prefix;
    char first;
    char last;
    MemberType type;
};

constexpr MemberRun profile_runs[] = {
    {"matricula", 0, 0, MemberType::String},         {"email", 0, 0, MemberType::String},
    {"planetas_visitados", 0, 0, MemberType::Int32}, {"m1_p", '1', '5', MemberType::Boolean},
    {"m2_p", '1', '5', MemberType::Boolean},         {"m3_p", '1', '6', MemberType::Boolean},
    {"m4_p", '1', '5', MemberType::Boolean},         {"localidade", 0, 0, MemberType::Int32},
    {"ww_selo", '1', '4', MemberType::Boolean},      {"my_photo", 0, 0, MemberType::String},
    {"ultima_rotacao", 0, 0, MemberType::Int32},     {"PlayerCards_Array", 0, 0, MemberType::String},
    {"games_feitas", 0, 0, MemberType::Int32},       {"games_total", 0, 0, MemberType::Int32},
    {"games_tempo", 'A', 'H', MemberType::Int32},    {"games_pontos", 'A', 'H', MemberType::Int32},
    {"ar_feitas", 0, 0, MemberType::Int32},          {"ar_total", 0, 0, MemberType::Int32},
    {"ar_tempo", 'A', 'C', MemberType::Int32},       {"cp_feitas", 0, 0, MemberType::Int32},
    {"cp_total", 0, 0, MemberType::Int32},           {"cp_tempo", 'A', 'U', MemberType::Int32},
    {"cp_pontos", 'A', 'U', MemberType::Int32},
};

ClassRecord student_record() {
    std::ifstream in(student_json);
    const nlohmann::json json = nlohmann::json::parse(in);
    ClassRecord record{"nrbf-peer, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null",
                       "FunctionsClass+PlayerData", {}, {}};
    for (const MemberRun& run : profile_runs) {
        for (char c = run.first; c <= run.last; ++c) {
            std::string name = run.prefix;
            if (run.first != 0) name += c;
            const auto it = json.find(name);
            const bool present = it != json.end() && !it->is_null();
            switch (run.type) {
            case MemberType::String:
                if (present) {
                    record.values.emplace_back(it->get<std::string>());
                } else {
                    record.values.emplace_back();
                }
                break;
            case MemberType::Int32: record.values.emplace_back(std::in_place_type<std::int32_t>, present ? it->get<std::int32_t>() : 0); break;
            case MemberType::Boolean: record.values.emplace_back(std::in_place_type<bool>, present && it->get<bool>()); break;
            }
            record.members.push_back({std::move(name), run.type});
        }
    }
    return record;
}

struct PeerFigures {
    double serialize = 0;   // records per second
    double deserialize = 0;
    double both() const { return 1.0 / (1.0 / serialize + 1.0 / deserialize); }
};

PeerFigures g_peer;

// Runs `nrbf-peer bench student.json N` and reads its "serialize:" and "deserialize:" lines.
bool run_peer(PeerFigures& figures) {
    const std::string command = "'" + peer_program + "' bench '" + student_json + "' " +
                                std::to_string(peer_runs) + " </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string output;
    char buffer[1024];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    if (pclose(pipe) != 0) return false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string label;
        double rate = 0;
        if (!(words >> label >> rate)) continue;
        if (label == "serialize:") figures.serialize = rate;
        if (label == "deserialize:") figures.deserialize = rate;
    }
    std::cout << "peer (" << peer_runs << " runs): serialize " << figures.serialize
              << " records/s, deserialize " << figures.deserialize << " records/s\n";
    return figures.serialize > 0 && figures.deserialize > 0;
}

// Records per second over the timed loop, beside the peer's figure and the ratio of the two.
void report(benchmark::State& state, std::chrono::steady_clock::time_point start, double peer_rate) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double ours = static_cast<double>(state.iterations()) / elapsed.count();
    state.counters["records_per_s"] = ours;
    state.counters["peer_records_per_s"] = peer_rate;
    state.counters["ratio_vs_peer"] = ours / peer_rate;
}

void BM_EncodeDecodeProfile(benchmark::State& state) {
    const ClassRecord record = student_record();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = encode(record);
        DecodeResult result = decode(bytes);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(result.record().values.data());
    }
    report(state, start, g_peer.both());
}

void BM_EncodeProfile(benchmark::State& state) {
    const ClassRecord record = student_record();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = encode(record);
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, start, g_peer.serialize);
}

void BM_DecodeProfile(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = encode(student_record());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        DecodeResult result = decode(bytes);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(result.record().values.data());
    }
    report(state, start, g_peer.deserialize);
}

BENCHMARK(BM_EncodeDecodeProfile);
BENCHMARK(BM_EncodeProfile);
BENCHMARK(BM_DecodeProfile);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!run_peer(g_peer)) {
        std::cerr << "nrbf_bench: the peer's bench did not run (" << peer_program
                  << "); no ratio can be reported\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
