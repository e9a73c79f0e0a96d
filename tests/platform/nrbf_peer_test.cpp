// Round trips through the platform's own serializer (the Mono peer), both ways. The peer
// must run: a machine without mono fails here rather than skipping.

#include "platform/io/nrbf.h"
#include "platform/nrbf_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>

namespace tavrosk::nrbf {
namespace {

using testing::json_from_values;
using testing::numbered;
using testing::peer_command;
using testing::player_data_members;
using testing::read_file;
using testing::record_from_json;
using testing::shell_quoted;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// exit_code stays -1 when the shell could not be started or did not exit normally, for example
// after a signal; otherwise it is the command's own status.
struct PeerRun {
    int exit_code;
    std::string out;
    std::string err;
};

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer. m_dir is set
        // once that has worked, which leaves it empty for TearDown after a failure.
        std::string pattern = (fs::temp_directory_path() / "profile-peer-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }

    // Runs the command through the shell and waits for it. popen carries one stream back, so
    // stdout comes through the pipe while stderr goes to peer.err, which the next run overwrites;
    // stdin is /dev/null so that the child cannot wait on the terminal.
    PeerRun peer(const std::vector<std::string>& args)
    {
        const fs::path err_file = m_dir / "peer.err";
        const std::string command = peer_command(args) + " 2>" + shell_quoted(err_file.string()) + " </dev/null";
        PeerRun run { -1, {}, {} };
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        // Drain the pipe to its end before pclose: a child with more output than the pipe holds
        // would otherwise block or be cut off.
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.out.append(buffer, n);
        const int status = pclose(pipe);
        // pclose returns a wait status, not an exit code, so the code has to be unpacked from it.
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const Bytes err = read_file(err_file);
        run.err.assign(err.begin(), err.end());
        return run;
    }

    fs::path m_dir;
};

// Texts that exercise the length prefix (over 127 UTF-8 bytes, 1- to 4-byte characters) and,
// drawn from a small pool, equal texts that the peer can share.
std::string random_text(std::mt19937& random)
{
    // The index drawn below runs from 0 to 7, so it must change with this list. The pieces average
    // 2 bytes, so about 64 of the possible 90 pass the 127-byte mark.
    static const char* pieces[] = { "a", "ç", "ã", "€", "😀", " ", "Z", "ö" };
    std::string text;
    const int length = std::uniform_int_distribution(0, 90)(random);
    for (int i = 0; i < length; ++i)
        text += pieces[std::uniform_int_distribution(0, 7)(random)];
    return text;
}

// `texts` picks the pool entry of each text member in turn (-1: null); past its end, picks are
// random.
nlohmann::json random_profile(
    std::mt19937& random, const std::vector<std::string>& pool, const std::vector<int>& texts = {})
{
    nlohmann::json json = nlohmann::json::object();
    std::size_t text_index = 0;
    for (const Member& member : player_data_members()) {
        switch (member.type) {
        case MemberType::String: {
            // pool.size(), one past the last entry, stands for null. The draw is made even when
            // `texts` overrides it, so a pattern does not shift the random numbers used by later
            // members.
            auto pick = std::uniform_int_distribution<std::size_t>(0, pool.size())(random);
            if (text_index < texts.size()) {
                pick = texts[text_index] < 0 ? pool.size() : static_cast<std::size_t>(texts[text_index]);
            }
            // Counts text members only, so a pattern such as { 3, -1, 3, 0 } applies to the first
            // four strings whatever numbers or flags lie between them.
            ++text_index;
            json[member.name] = pick == pool.size() ? nlohmann::json(nullptr) : nlohmann::json(pool[pick]);
            break;
        }
        case MemberType::Int32: {
            const int kind = std::uniform_int_distribution(0, 5)(random);
            std::int32_t value = static_cast<std::int32_t>(random());
            if (kind == 0)
                value = std::numeric_limits<std::int32_t>::min();
            if (kind == 1)
                value = std::numeric_limits<std::int32_t>::max();
            if (kind == 2)
                value = -std::uniform_int_distribution(1, 1000)(random);
            json[member.name] = value;
            break;
        }
        case MemberType::Boolean:
            json[member.name] = random() % 2 == 0;
            break;
        }
    }
    return json;
}

std::vector<std::string> random_pool(std::mt19937& random)
{
    // The patterns in the peer tests index these four entries: 0 is the empty text, 3 the long
    // one. The phrase below is 19 bytes, so the loop ends after seven copies, at 133 bytes, which
    // needs a two-byte length prefix.
    std::vector<std::string> pool = { "", random_text(random), random_text(random) };
    std::string long_text;
    while (long_text.size() <= 127)
        long_text += "joão.silva€😀 ";
    pool.push_back(long_text);
    return pool;
}

TEST_F(PeerTest, PeerReadsWhatWeWrite)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(numbered("round ", round));
        const nlohmann::json json = random_profile(random, random_pool(random));
        const ClassRecord record = record_from_json(
            json, player_data_members(), "Tavrosk, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null");
        const fs::path file = m_dir / (numbered("ours", round) + ".dat");
        {
            // The inner scope closes the stream, and so flushes the file, before the peer opens
            // it. Odd rounds share equal strings, even rounds repeat them.
            const Bytes bytes = encode(record, { .share_equal_strings = round % 2 == 1 });
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const PeerRun run = peer({ "read", file.string() });
        ASSERT_EQ(run.exit_code, 0) << "peer could not read our record: " << run.err;
        EXPECT_EQ(nlohmann::json::parse(run.out), json_from_values(record));
    }
}

TEST_F(PeerTest, WeReadAndReproduceWhatThePeerWrites)
{
    // Orders of equal texts that move the platform's object id counter differently.
    const std::vector<std::vector<int>> text_patterns
        = { { 0, 1, 0, 2 }, { 1, 1, 2, 3 }, { 3, -1, 3, 0 }, { 2, 0, 0, 2 }, { 0, 0, 0, 0 }, { -1, -1, 1, 2 }, {}, {} };
    std::mt19937 random(99);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(numbered("round ", round));
        // Rounds 0 to 7 take each pattern once with sharing. Rounds 8 to 11 reuse the first four
        // patterns, with sharing on in 8 and 10 and off in 9 and 11.
        const bool share = round < 8 || round % 2 == 0;
        const auto& pattern = text_patterns[static_cast<std::size_t>(round) % text_patterns.size()];
        nlohmann::json json = random_profile(random, random_pool(random), pattern);
        json["__share_strings"] = share;
        if (round == 3)
            json["__library"] = "Outro Módulo, Version=2.1.0.0, Culture=neutral, PublicKeyToken=null";
        const fs::path in = m_dir / (numbered("peer", round) + ".json");
        const fs::path out = m_dir / (numbered("peer", round) + ".dat");
        // The temporary stream is destroyed at the end of this statement, so the JSON is complete
        // on disk before the peer starts.
        std::ofstream(in) << json.dump();
        const PeerRun run = peer({ "write", out.string(), in.string() });
        ASSERT_EQ(run.exit_code, 0) << "peer could not write: " << run.err;
        const Bytes bytes = read_file(out);

        const DecodeResult result = decode(bytes);
        ASSERT_TRUE(result) << result.error();
        const ClassRecord expected = record_from_json(json, player_data_members());
        EXPECT_EQ(result.record().library, expected.library);
        EXPECT_EQ(json_from_values(result.record()), json_from_values(expected));
        EXPECT_EQ(result.size(), bytes.size());

        // Same values, same sharing: the same bytes, object ids included.
        EXPECT_EQ(encode(expected, { .share_equal_strings = share }), bytes);
    }
}

} // namespace
} // namespace tavrosk::nrbf
