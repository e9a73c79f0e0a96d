// School service: a year of uploads of a network of students on SQLite, folded as the service
// folds the history, and the size of the database at the end (the goal: under 2 GB for 10,000
// students posting 20 reports a school day).
//   TAVROSK_BENCH_YEAR_STUDENTS (default 10000) and TAVROSK_BENCH_YEAR_DAYS (default 365) scale it;
//   TAVROSK_BENCH_YEAR_DIR places the database (default a folder under $TMPDIR, removed after).
// The uploads go straight to the storage in batches of the writer's size: what is measured is
// what the database keeps, not the network.
#include "server/exchange/history_folding.h"
#include "server/storage/storage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tavrosk::school;

std::size_t setting(const char* name, std::size_t fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// Weekdays outside the school holidays (January and July).
bool school_day(std::int64_t midnight)
{
    const std::time_t at = midnight;
    std::tm day {};
    gmtime_r(&at, &day);
    return day.tm_wday != 0 && day.tm_wday != 6 && day.tm_mon != 0 && day.tm_mon != 6;
}

void HistoryOfAYear(benchmark::State& state)
{
    const std::size_t students = setting("TAVROSK_BENCH_YEAR_STUDENTS", 10000);
    const std::size_t days = setting("TAVROSK_BENCH_YEAR_DAYS", 365);
    constexpr std::size_t kUploadsADay = 20;
    constexpr std::size_t kBatch = 256;
    constexpr std::int64_t kDay = 86400;
    const char* given_dir = std::getenv("TAVROSK_BENCH_YEAR_DIR");
    const std::filesystem::path dir = given_dir && *given_dir
        ? std::filesystem::path(given_dir)
        : std::filesystem::temp_directory_path() / ("tavrosk-history-year-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "school.db";
    std::filesystem::remove(file);

    for (auto _ : state) {
        std::size_t uploads = 0;
        std::size_t folded = 0;
        {
            const auto storage = open_storage("sqlite:" + file.string());
            std::vector<StudentInput> roster;
            for (std::size_t i = 0; i < students; ++i) {
                roster.push_back({ std::to_string(40000000 + i), {}, "Aluno " + std::to_string(i), {}, {}, {} });
            }
            storage->upsert_students(roster);
            std::vector<std::int64_t> ids;
            for (const StudentInput& input : roster) {
                ids.push_back(storage->student_by_matricula(input.matricula)->id);
            }
            // 1 January 2026, São Paulo midnight.
            const std::int64_t first = 20454 * kDay + 3 * 3600;
            std::vector<StoredReport> batch;
            for (std::size_t d = 0; d < days; ++d) {
                const std::int64_t midnight = first + static_cast<std::int64_t>(d) * kDay;
                if (school_day(midnight)) {
                    // From 08:00 to 21:00, each student's uploads spread over the day.
                    for (std::size_t n = 0; n < kUploadsADay; ++n) {
                        for (std::size_t s = 0; s < students; ++s) {
                            StoredReport report;
                            report.student_id = ids[s];
                            report.at = midnight + 8 * 3600 + static_cast<std::int64_t>(n) * 2340
                                + static_cast<std::int64_t>(s % 2000);
                            for (std::size_t f = 0; f < report.values.size(); ++f) {
                                // Seconds and points that grow over the year, as a child's do.
                                report.values[f] = static_cast<std::int32_t>(
                                    (s * 31 + f * 17) % 200 + (d * kUploadsADay + n) * (f % 5) / 4);
                            }
                            batch.push_back(report);
                            if (batch.size() == kBatch) {
                                storage->store_reports(batch);
                                uploads += batch.size();
                                batch.clear();
                            }
                        }
                    }
                    if (!batch.empty()) {
                        storage->store_reports(batch);
                        uploads += batch.size();
                        batch.clear();
                    }
                }
                // The service folds every hour; at the end of each day is as good for the size.
                const auto kept_whole = std::chrono::seconds(HistoryFolding::kKeptWhole).count();
                folded += storage->fold_history(midnight + kDay - kept_whole);
            }
        }
        std::uintmax_t bytes = 0;
        for (const char* suffix : { "", "-wal" }) {
            std::error_code ignored;
            const auto size = std::filesystem::file_size(file.string() + suffix, ignored);
            bytes += ignored ? 0 : size;
        }
        state.counters["students"] = static_cast<double>(students);
        state.counters["days"] = static_cast<double>(days);
        state.counters["uploads"] = static_cast<double>(uploads);
        state.counters["history_rows"] = static_cast<double>(uploads - folded);
        state.counters["db_MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["goal_MB"] = 2000;
    }
    if (!given_dir || !*given_dir) {
        std::filesystem::remove_all(dir);
    }
}
BENCHMARK(HistoryOfAYear)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
