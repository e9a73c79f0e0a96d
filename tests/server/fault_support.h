#pragma once

// What the fault tests drive: the real `tavrosk-school` binary as a child process, a PostgreSQL
// cluster of the test's own, plain HTTP/1.1 over sockets (so the tests hold for any transport the
// service uses), and a load of report uploads whose outcomes are kept one by one.
#include "server/exchange/report.h"
#include "server_test_support.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrosk::test {
using namespace tavrosk::school;

struct HttpReply {
    int status = 0;
    std::string body;
};

// One request on a connection of its own ("Connection: close"); nullopt when the service cannot
// be reached or does not answer in time, or the reply is cut short.
std::optional<HttpReply> http_request(int port, const std::string& method, const std::string& path,
    const std::string& form_body = {}, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The service's binary in this build.
std::string school_binary();

struct ServiceOptions {
    std::vector<std::string> args; // more options of serve
    std::size_t max_files = 0; // the service's open-file limit (soft and hard); 0: inherited
    std::vector<std::pair<std::string, std::string>> environment = {}; // set for the service alone
};

// `tavrosk-school serve` on a loopback port the system picks, with the demo tokens.
class ServiceProcess {
public:
    explicit ServiceProcess(const std::string& db, const ServiceOptions& options = {});
    ~ServiceProcess(); // SIGTERM, then SIGKILL if it does not stop
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return m_port; }
    int pid() const { return m_pid; }
    void kill_now(); // SIGKILL, then reaps it
    // What the service wrote to stderr (its log), for checks and failure messages.
    std::string errors() const;
    // Its resident memory now, in bytes.
    std::size_t resident_bytes() const;

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

// A PostgreSQL cluster of the test's own in a temp folder, on a free loopback port, that the test
// may stop and start. Commits wait for their WAL write (synchronous_commit on), so stopping it
// "immediate" (a crash) loses nothing a commit acknowledged. Run as root, the server runs as the
// postgres user. url() is empty where PostgreSQL is not installed.
class OwnPostgres {
public:
    OwnPostgres();
    ~OwnPostgres();
    OwnPostgres(const OwnPostgres&) = delete;
    OwnPostgres& operator=(const OwnPostgres&) = delete;

    const std::string& url() const { return m_url; }
    const std::string& skip_reason() const { return m_skip_reason; }
    void stop(const char* mode = "immediate");
    void start();
    // A folder the server may write to (for a tablespace).
    void give_to_server(const std::filesystem::path& folder) const;

private:
    int run(const std::string& command) const;

    TempDir m_dir;
    std::string m_bin;
    std::string m_as_server; // prefix that runs a command as the server's user
    std::string m_url;
    std::string m_skip_reason;
    bool m_running = false;
};

// A small disk for a database: a tmpfs of the given size mounted on a fresh folder where the
// machine lets the test mount one (or `mount` is false), else a plain folder where "full" is a
// file size limit on the process that writes there: its writes past the size of the largest file
// in the folder fail, as they would on a full disk.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t megabytes, bool mount = true);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // Why there is no tmpfs (empty when there is).
    const std::string& why_not_mounted() const { return m_why_not_mounted; }
    const std::filesystem::path& path() const { return m_dir.path(); }
    // Takes every free byte (a filler file on the tmpfs, else the writer's file size limit);
    // release() gives them back.
    void fill(int writer_pid);
    void release(int writer_pid);

private:
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_why_not_mounted;
};

// Students "fault0" ... "fault<count-1>", added in one transaction.
void add_fault_students(const std::string& db, std::size_t count);

enum class Outcome : std::uint8_t { NotSent, Stored, Refused, NoAnswer };

// Uploads from several threads at once until stop() or the last upload. Each thread owns the
// students t, t+T, t+2T,
// ... and uploads to them in turn, so the uploads of one student never overlap; each upload
// carries values of its own (sample_report(seq)), so what is stored tells which upload it was.
class UploadLoad {
public:
    struct Settings {
        std::size_t threads = 16;
        std::size_t first_student = 0; // the load's students are fault<first> ... fault<first+students-1>
        std::size_t students = 1000;
        // Uploads in all; with no more uploads than students, every upload has a student of its own.
        std::size_t max_uploads = 1000;
        std::chrono::milliseconds pause_after_error { 0 };
    };

    UploadLoad(int port, Settings settings);
    ~UploadLoad();
    UploadLoad(const UploadLoad&) = delete;
    UploadLoad& operator=(const UploadLoad&) = delete;

    // No upload starts after this; those on their way go on. stop() also waits for them.
    void request_stop() { m_stop = true; }
    void stop();
    std::size_t count(Outcome outcome) const;
    // The body of the first reply that was not "stored" (empty when none).
    std::string first_refusal() const;
    // Blocks until `count` uploads have had the outcome (true), or `within` ran out (false).
    bool wait_for(Outcome outcome, std::size_t count, std::chrono::milliseconds within) const;
    // Blocks until every upload begun before the call has been answered (true), or `within` ran
    // out (false): what follows sees only uploads begun after it.
    bool wait_for_begun(std::chrono::milliseconds within) const;

    struct Check {
        std::size_t answered_stored = 0; // uploads answered "relatório salvo!"
        std::size_t present = 0; // of those, found afterwards (or overwritten by a later upload)
        std::size_t lost = 0;
        std::size_t stored_without_success = 0; // uploads answered otherwise (or not at all) whose report is there
        std::string first_fault;
    };
    // Downloads every student's report through the service on `port` and compares it with what
    // the uploads were answered (call after stop()).
    Check check(int port) const;

private:
    void run(std::size_t thread);

    Settings m_settings;
    int m_port;
    std::atomic<bool> m_stop { false };
    std::atomic<std::size_t> m_counts[4] {};
    // Per upload (seq): its student and outcome. Written by the thread that owns the student.
    std::vector<std::atomic<Outcome>> m_outcome;
    // Per thread: uploads it has begun, and of those, answered (or given up on).
    std::vector<std::atomic<std::size_t>> m_begun;
    std::vector<std::atomic<std::size_t>> m_done;
    mutable std::mutex m_refusal_mutex;
    std::string m_first_refusal;
    std::vector<std::thread> m_threads;
};

std::string fault_matricula(std::size_t student);

} // namespace tavrosk::test
