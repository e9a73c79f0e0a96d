// Profile record codec: our encode/decode of one 99-member profile record in memory, side by
// side with the platform's own serializer (the Mono peer's `bench` command) in the same run.
// The counter ratio_vs_peer gives ours / peer; the goal is at least 50.

#include "core/data_model.h"
#include "core/profile_store.h"
#include "platform/io/nrbf.h"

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

// The macro must expand to a string literal, since the compiler joins it to the path that follows
// it.
const std::string student_json = TAVROSK_FIXTURES_DIR "/profiles/student.json";
const std::string peer_program = TAVROSK_PROFILE_PEER;
// Both sides are compared as rates, so this count need not match our own number of iterations.
constexpr int peer_runs = 10000;

// The app's own profile record, with the values of the peer's student.json (members it leaves
// out at the platform's defaults: null, 0, false).
ClassRecord student_record()
{
    std::ifstream in(student_json);
    // Parsing throws if the file can't be opened or isn't valid JSON, and nothing here catches it,
    // so a bad fixture ends the program instead of timing a blank record.
    const nlohmann::json json = nlohmann::json::parse(in);
    tavrosk::DataModel model;
    for (const auto& field : tavrosk::profile_fields()) {
        const auto it = json.find(field.name);
        const bool present = it != json.end() && !it->is_null();
        std::visit(
            [&](auto member) {
                // The lambda is instantiated for each member type the field variant can hold; T is
                // the type of the model member being filled.
                auto& value = model.*member;
                using T = std::decay_t<decltype(value)>;
                // Text can be null, so an absent or null entry becomes nullopt; for other types it
                // becomes T {}, such as 0 or false.
                if constexpr (std::is_same_v<T, tavrosk::Text>)
                    value = present ? tavrosk::Text(it->get<std::string>()) : std::nullopt;
                else
                    value = present ? it->get<T>() : T {};
            },
            field.member);
    }
    return tavrosk::profile::to_record(model);
}

struct PeerFigures {
    double serialize = 0; // records per second
    double deserialize = 0;
    // Times add, rates don't: at 20000 writes and 30000 reads a second, one record takes 50 + 33.3
    // microseconds, giving 12000 round trips a second.
    double both() const { return 1.0 / (1.0 / serialize + 1.0 / deserialize); }
};

// Filled by main before any benchmark runs; the benchmarks only read it, as the divisor of their
// ratios.
PeerFigures g_peer;

// Runs the peer's `bench student.json N` and reads its "serialize:" and "deserialize:" lines.
bool run_peer(PeerFigures& figures)
{
    // The quotes keep paths with spaces whole, and the empty standard input stops the peer from
    // waiting on the terminal.
    const std::string command = "'" TAVROSK_MONO "' '" + peer_program + "' bench '" + student_json + "' "
        + std::to_string(peer_runs) + " </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string output;
    char buffer[1024];
    // Read to the end before closing, so the peer never writes into a closed pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // A nonzero exit status discards the output, even if figures were already printed.
    if (pclose(pipe) != 0)
        return false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string label;
        double rate = 0;
        // Lines that don't begin with a word and then a number are skipped; text after the number
        // is ignored.
        if (!(words >> label >> rate))
            continue;
        if (label == "serialize:")
            figures.serialize = rate;
        if (label == "deserialize:")
            figures.deserialize = rate;
    }
    std::cout << "peer (" << peer_runs << " runs): serialize " << figures.serialize << " records/s, deserialize "
              << figures.deserialize << " records/s\n";
    // A missing line leaves its rate at 0, which would later be a divisor, so both must be
    // positive.
    return figures.serialize > 0 && figures.deserialize > 0;
}

// Records per second over the timed loop, beside the peer's figure and the ratio of the two.
void report(benchmark::State& state, std::chrono::steady_clock::time_point start, double peer_rate)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Wall-clock time since the caller's start, so setup must come before start is taken.
    const double ours = static_cast<double>(state.iterations()) / elapsed.count();
    state.counters["records_per_s"] = ours;
    state.counters["peer_records_per_s"] = peer_rate;
    // With a peer at 12000 records a second, ours must reach 600000 for a ratio of 50.
    state.counters["ratio_vs_peer"] = ours / peer_rate;
}

void BM_EncodeDecodeProfile(benchmark::State& state)
{
    const ClassRecord record = student_record();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = encode(record);
        DecodeResult result = decode(bytes);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            // SkipWithError marks the run as failed but doesn't leave the loop by itself.
            break;
        }
        // Keeps the compiler from dropping a decode whose result is otherwise unused.
        benchmark::DoNotOptimize(result.record().values.data());
    }
    report(state, start, g_peer.both());
}

void BM_EncodeProfile(benchmark::State& state)
{
    const ClassRecord record = student_record();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = encode(record);
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, start, g_peer.serialize);
}

void BM_DecodeProfile(benchmark::State& state)
{
    // Encoded once outside the timed loop, so that only decoding is measured.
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

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever remains is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Runs ahead of the benchmarks because each report divides by these rates; this step is why
    // main is written out here.
    if (!run_peer(g_peer)) {
        std::cerr << "nrbf_bench: the peer's bench did not run (" << peer_program << "); no ratio can be reported\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
