// Branch picker: filling the state list from a branch list of 10,000 rows, side by side with
// nlohmann-json parsing that reply in the same run. The counter fill_over_parse gives fill time /
// parse time; the goal is at most 3.

#include "platform/ui/widgets.h"
#include "screens/branch_list.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <string>

namespace {

constexpr int rows = 10000;

// A reply shaped like the branch service's: nine texts a row, 27 states, a few hundred cities,
// types in the mix the service has, rows in no particular order.
const std::string& reply()
{
    static const std::string text = [] {
        static const char* states[] = { "AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG",
            "PA", "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO" };
        static const char* types[] = { "Filial", "Franquia", "OVRA" };
        std::mt19937 rng(7);
        nlohmann::json list = nlohmann::json::array();
        for (int k = 0; k < rows; ++k) {
            std::string state = states[rng() % 27];
            std::string city = "Cidade " + state + " " + std::to_string(rng() % 12);
            list.push_back({ std::to_string(k), "COD-" + std::to_string(k),
                "Rua " + std::to_string(rng() % 900) + ", " + std::to_string(k),
                "(11) 3000-" + std::to_string(1000 + k % 9000), "unidade" + std::to_string(k) + "@tavrosk.example",
                state, city, "Unidade " + std::to_string(k), types[rng() % 3] });
        }
        return list.dump();
    }();
    return text;
}

const nlohmann::json& parsed()
{
    static const nlohmann::json rows_json = nlohmann::json::parse(reply());
    return rows_json;
}

// The state list as the sign-in fills it: options, then the selection to 1 and back to 0.
void fill_states(tavrosk::Dropdown& list, std::vector<std::string>& work)
{
    tavrosk::branch_list::fill_options(parsed(), {}, tavrosk::branch_list::state_entry, "Selecione uma UF", list, work);
    list.set_value(1);
    list.set_value(0);
}

void BM_ParseReply(benchmark::State& state)
{
    const std::string& text = reply();
    for (auto _ : state) {
        auto json = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseReply)->Unit(benchmark::kMillisecond);

void BM_FillStateList(benchmark::State& state)
{
    tavrosk::Dropdown list;
    std::vector<std::string> work;
    for (auto _ : state) {
        fill_states(list, work);
        benchmark::DoNotOptimize(list.options.data());
    }
    state.counters["options"] = static_cast<double>(list.options.size());
}
BENCHMARK(BM_FillStateList)->Unit(benchmark::kMillisecond);

// Both in each iteration, so the ratio compares them under the same conditions.
void BM_FillOverParse(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    tavrosk::Dropdown list;
    std::vector<std::string> work;
    const std::string& text = reply();
    parsed();
    double parse_s = 0, fill_s = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        auto json = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(json);
        auto t1 = clock::now();
        fill_states(list, work);
        auto t2 = clock::now();
        parse_s += std::chrono::duration<double>(t1 - t0).count();
        fill_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["fill_over_parse"] = fill_s / parse_s;
}
BENCHMARK(BM_FillOverParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
