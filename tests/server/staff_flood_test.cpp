// The staff pages and the app's files against the real binary, as attackers would use them:
// sign-in tries sent at once, a flood of clients signing in, clients that ask for a large file and
// never read it. Each test counts what it claims: the tries checked, the service's memory, a
// page's latency while the flood goes on.
#include "fault_support.h"

#include "server/admin/demo_seed.h"
#include "server/staff/staff_auth.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrosk::test {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

constexpr const char* kTeacher = "professora@tavrosk.example";
constexpr const char* kCoordinator = "coordenacao@tavrosk.example";
constexpr const char* kPassword = "uma senha de teste";
constexpr std::size_t kMiB = 1024 * 1024;
#ifdef TAVROSK_SANITIZED
// The sanitizers' allocator keeps freed blocks a while and pads every one.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The name, scheduling policy and nice value of each of a process's threads.
struct ThreadPriority {
    std::string name;
    int policy = -1;
    int nice = 0;
};
std::vector<ThreadPriority> thread_priorities(int pid)
{
    std::vector<ThreadPriority> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue; // the thread ended meanwhile
        }
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> fields { std::istream_iterator<std::string>(rest), {} };
        if (fields.size() > 38) { // from the state on, the third field: nice is the 19th, policy the 41st
            threads.push_back(
                { stat.substr(open + 1, close - open - 1), std::stoi(fields[38]), std::stoi(fields[16]) });
        }
    }
    return threads;
}

class StaffFloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = "sqlite:" + (m_dir.path() / "school.db").string();
        const auto storage = open_storage(m_db);
        seed_demo(*storage, 6);
        const std::string hash = hash_password(kPassword);
        ASSERT_TRUE(storage->set_staff_password(kTeacher, hash));
        ASSERT_TRUE(storage->set_staff_password(kCoordinator, hash));
    }

    void start(const ServiceOptions& options = {}) { m_service = std::make_unique<ServiceProcess>(m_db, options); }

    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", m_service->port());
        c.set_connection_timeout(10s);
        c.set_read_timeout(10s);
        return c;
    }

    // The sign-in form's cookie and token, shared by every try of one browser.
    struct SignInForm {
        std::string cookie;
        std::string csrf;
    };
    SignInForm sign_in_form() const
    {
        auto c = client();
        const auto page = c.Get("/painel/entrar");
        EXPECT_TRUE(page && page->status == 200);
        std::smatch match;
        const std::string body = page ? page->body : "";
        std::regex_search(body, match, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\""));
        const std::string set = page ? page->get_header_value("Set-Cookie") : "";
        return { set.substr(0, set.find(';')), match.size() > 1 ? match[1].str() : "" };
    }

    // The status of one try through the proxy on this machine, for the client `address`; 0 when
    // no answer came in 10 s. `session` gets the cookie of a successful one.
    int try_sign_in(const SignInForm& form, const std::string& email, const std::string& password,
        const std::string& address, std::string* session = nullptr) const
    {
        auto c = client();
        const httplib::Headers headers = { { "Cookie", form.cookie }, { "X-Real-IP", address } };
        const auto reply = c.Post("/painel/entrar", headers,
            form_body({ { "csrf", form.csrf }, { "email", email }, { "senha", password } }),
            "application/x-www-form-urlencoded");
        if (!reply) {
            return 0;
        }
        if (session) {
            const std::string set = reply->get_header_value("Set-Cookie");
            *session = set.substr(0, set.find(';'));
        }
        return reply->status;
    }

    TempDir m_dir;
    std::string m_db;
    std::unique_ptr<ServiceProcess> m_service;
};

TEST_F(StaffFloodTest, TriesSentAtOnceForOneAccountAreCheckedAtMostFiveTimes)
{
    start();
    const SignInForm form = sign_in_form();
    const struct {
        const char* account;
        const char* address; // one untrusted client, as the proxy names it
        int tries;
        int right; // the try that sends the right password
    } cases[] = {
        { kTeacher, "203.0.113.1", 60, 40 },
        { kCoordinator, "203.0.113.2", 200, 100 },
    };
    for (const auto& c : cases) {
        std::vector<int> statuses(static_cast<std::size_t>(c.tries));
        std::latch ready(c.tries);
        std::vector<std::thread> tries;
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < c.tries; ++i) {
            tries.emplace_back([&, i] {
                ready.arrive_and_wait();
                statuses[static_cast<std::size_t>(i)]
                    = try_sign_in(form, c.account, i == c.right ? kPassword : "errada-errada", c.address);
            });
        }
        for (std::thread& t : tries) {
            t.join();
        }
        std::map<int, int> counted;
        for (const int status : statuses) {
            ++counted[status];
        }
        const int checked = counted[401] + counted[303];
        std::printf("%d tries at once: %d checked (%d wrong, %d signed in), %d refused by the limit, in %.0f ms\n",
            c.tries, checked, counted[401], counted[303], counted[429],
            Ms(std::chrono::steady_clock::now() - began).count());
        EXPECT_LE(counted[401], 5) << c.account;
        EXPECT_LE(counted[303], 1) << c.account;
        EXPECT_EQ(counted[401] + counted[303] + counted[429], c.tries) << "every try answered, none failed otherwise";
        EXPECT_GE(counted[429], c.tries - 6);
    }
}

TEST_F(StaffFloodTest, AFloodOfSignInsLeavesThePagesFastAndEveryTryAnswered)
{
    // The sanitizers' allocator holds freed blocks back up to its quarantine's size (256 MiB by
    // default), which the flood's tens of thousands of answers fill: held small, what is measured
    // is the service's own memory.
    ServiceOptions options;
    if (kSanitized) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.environment.emplace_back(
            "ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=32");
    }
    start(options);
    const SignInForm form = sign_in_form();
    std::string coordinator;
    ASSERT_EQ(try_sign_in(form, kCoordinator, kPassword, "192.0.2.1", &coordinator), 303);
    const auto page_ms = [&](httplib::Client& c) {
        const auto began = std::chrono::steady_clock::now();
        const auto reply = c.Get("/painel/filial?id=101", { { "Cookie", coordinator } });
        EXPECT_TRUE(reply && reply->status == 200);
        return Ms(std::chrono::steady_clock::now() - began).count();
    };
    auto pages = client();
    std::vector<double> at_rest;
    for (int i = 0; i < 50; ++i) {
        at_rest.push_back(page_ms(pages));
    }
    const std::size_t memory_at_rest = m_service->resident_bytes();

    // 150 clients, each with its own address, each try for another account, for 4 seconds.
    constexpr int kClients = 150;
    std::atomic<bool> flooding = true;
    std::vector<std::map<int, int>> outcomes(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const std::string address = "198.18." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
            for (int k = 0; flooding; ++k) {
                const std::string email = "flood" + std::to_string(i) + "-" + std::to_string(k) + "@x.example";
                ++outcomes[static_cast<std::size_t>(i)][try_sign_in(form, email, "errada-errada", address)];
            }
        });
    }
    std::vector<double> flooded;
    std::size_t memory_peak = 0;
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until) {
        flooded.push_back(page_ms(pages));
        memory_peak = std::max(memory_peak, m_service->resident_bytes());
        std::this_thread::sleep_for(20ms);
    }
    flooding = false;
    for (std::thread& t : clients) {
        t.join();
    }
    std::map<int, int> counted;
    for (const auto& outcome : outcomes) {
        for (const auto& [status, count] : outcome) {
            counted[status] += count;
        }
    }
    std::printf("flood: %d tries: %d checked, %d refused by the limit, %d refused as busy, %d unanswered\n"
                "branch page at rest: p50 %.1f ms, p99 %.1f ms; under the flood: p50 %.1f ms, p99 %.1f ms "
                "(%zu pages)\nmemory: %zu MiB at rest, %zu MiB at most under the flood\n",
        counted[401] + counted[429] + counted[503] + counted[0], counted[401], counted[429], counted[503], counted[0],
        percentile(at_rest, 0.5), percentile(at_rest, 0.99), percentile(flooded, 0.5), percentile(flooded, 0.99),
        flooded.size(), memory_at_rest / kMiB, memory_peak / kMiB);
    EXPECT_EQ(counted[0], 0) << "a try went unanswered";
    EXPECT_EQ(counted[401] + counted[429] + counted[503], [&] {
        int all = 0;
        for (const auto& [status, count] : counted) {
            all += count;
        }
        return all;
    }()) << "only a wrong password, the limit or a full queue answer a try";
    EXPECT_GT(counted[401], 20);
    // Pages never wait behind the hashing: the branch page stays far below the 2.8 s it took when
    // it did. Widened to what a loaded two-core machine gives under the sanitizers (0.54 s seen),
    // with room: a page waiting behind the hashing again still fails it.
    EXPECT_LT(percentile(flooded, 0.5), 1500.0);
    // Four checks at once, 64 MiB each, however many wait.
    EXPECT_LT(memory_peak, memory_at_rest + 4 * 64 * kMiB + (kSanitized ? 192 : 64) * kMiB);
    // The hashing yields to the pages: its threads alone run as batch work at the lowest priority.
    int hashing = 0;
    for (const ThreadPriority& thread : thread_priorities(m_service->pid())) {
        SCOPED_TRACE(thread.name);
        const bool passwords = thread.name == "passwords";
        hashing += passwords;
        EXPECT_EQ(thread.policy, passwords ? SCHED_BATCH : SCHED_OTHER);
        EXPECT_EQ(thread.nice, passwords ? 19 : 0);
    }
    EXPECT_GT(hashing, 0);
}

// A connection that asks for a file and never reads, with a small receive buffer so the service's
// writes stall at once.
int stalled_download(int port, const std::string& path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(StaffFloodTest, ClientsThatNeverReadALargeFileHoldLittleMemoryAndFreeItAtClose)
{
    const std::filesystem::path app = m_dir.path() / "app";
    std::filesystem::create_directory(app);
    std::ofstream(app / "index.html") << "<!DOCTYPE html><title>app</title>";
    std::string data(8 * kMiB, '\0');
    std::mt19937 random(29);
    std::generate(data.begin(), data.end(), [&] { return static_cast<char>(random()); });
    std::ofstream(app / "tavrosk.data", std::ios::binary) << data;
    start({ { "--app", app.string() } });

    const std::size_t before = m_service->resident_bytes();
    constexpr int kClients = 300;
    std::vector<int> stalled;
    for (int i = 0; i < kClients; ++i) {
        const int fd = stalled_download(m_service->port(), "/tavrosk.data");
        ASSERT_GE(fd, 0);
        stalled.push_back(fd);
    }
    // Meanwhile a client that reads gets the whole file.
    auto c = client();
    const auto whole = c.Get("/tavrosk.data");
    ASSERT_TRUE(whole && whole->status == 200);
    EXPECT_TRUE(whole->body == data);
    std::this_thread::sleep_for(1s);
    const std::size_t held = m_service->resident_bytes();
    for (const int fd : stalled) {
        ::close(fd);
    }
    std::size_t after = m_service->resident_bytes();
    for (int i = 0; i < 50 && after > before + 16 * kMiB; ++i) {
        std::this_thread::sleep_for(100ms);
        after = m_service->resident_bytes();
    }
    const double per_connection = static_cast<double>(held > before ? held - before : 0) / kClients / 1024.0;
    std::printf("%d stalled downloads of an 8 MiB file: %zu MiB before, %zu MiB held (%.0f KiB a connection), "
                "%zu MiB after they closed\n",
        kClients, before / kMiB, held / kMiB, per_connection, after / kMiB);
    // A whole file a connection would be 8 MiB each.
    EXPECT_LT(per_connection, kSanitized ? 2048.0 : 256.0);
    if (!kSanitized) {
        EXPECT_LT(after, before + 16 * kMiB);
    }
}

} // namespace
} // namespace tavrosk::test
