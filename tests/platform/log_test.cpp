#include "platform/io/log.h"
#include "support/temp_content.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace tavrosk;

namespace {

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

TEST(LogTest, KeepsTheRecentLinesUnlessAskedForTheWholeRun)
{
    Log log;
    log.set_echo(false);
    log.set_kept_lines(100, 1 << 20);
    for (int i = 0; i < 1000; ++i)
        log.line("Timer: " + std::to_string(i));
    EXPECT_EQ(log.lines().size(), 100u);
    EXPECT_EQ(log.written(), 1000u);
    EXPECT_EQ(log.lines().front(), "Timer: 900");
    EXPECT_TRUE(log.contains("Timer: 999"));
    EXPECT_FALSE(log.contains("Timer: 899")) << "lines beyond the bound are gone";
    // A reader that has read up to a line looks only at those after it.
    std::size_t read_up_to = log.written();
    EXPECT_FALSE(log.contains_since("Timer: 999", read_up_to));
    log.line("Relatorio Salvo OK!");
    EXPECT_TRUE(log.contains_since("Salvo", read_up_to));

    // Long lines count against a byte bound too; the newest line stays whatever its length.
    log.set_kept_lines(100, 1000);
    log.line(std::string(5000, 'x'));
    EXPECT_EQ(log.lines().size(), 1u);

    Log whole;
    whole.set_echo(false);
    whole.keep_all(true);
    for (std::size_t i = 0; i < 3 * Log::default_kept_lines; ++i)
        whole.line("line " + std::to_string(i));
    EXPECT_EQ(whole.lines().size(), 3 * Log::default_kept_lines);
    EXPECT_TRUE(whole.contains("line 0"));
}

TEST(LogTest, AFileIsWrittenInBatchesAndCompletelyByTheEnd)
{
    test::TempDir dir;
    std::string path = dir.file("app.log");
    {
        Log log;
        ASSERT_TRUE(log.open_file(path));
        for (int i = 0; i < 50; ++i)
            log.line("Timer: " + std::to_string(i));
        EXPECT_EQ(read(path), "") << "no write per line";
        log.flush();
        EXPECT_EQ(read(path).size(), std::string("Timer: 0\n").size() * 10 + std::string("Timer: 10\n").size() * 40);
        log.line("the last line");
    }
    std::string all = read(path);
    EXPECT_EQ(all.substr(all.size() - 14), "the last line\n") << "closing the log writes the rest";

    // A full buffer goes out by itself, in order.
    Log log;
    ASSERT_TRUE(log.open_file(path));
    std::string big(1000, 'y');
    for (int i = 0; i < 100; ++i)
        log.line(big);
    EXPECT_GT(read(path).size(), all.size() + 50 * 1001);
}

TEST(LogTest, LinesStillReachTheFileOnExitAndOnAbort)
{
    test::TempDir dir;
    std::string path = dir.file("app.log");
    // Neither ends the way the owner of the log would: no destructor runs.
    EXPECT_EXIT(
        {
            Log log;
            log.open_file(path);
            log.line("before exit");
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_NE(read(path).find("before exit\n"), std::string::npos);
    EXPECT_DEATH(
        {
            Log log;
            log.open_file(path);
            log.line("before abort");
            std::abort();
        },
        "");
    EXPECT_NE(read(path).find("before abort\n"), std::string::npos);
}

} // namespace
