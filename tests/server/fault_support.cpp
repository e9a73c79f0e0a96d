/*
 * Runs the school service as a child process, puts its storage under faults and checks that no
 * report it acknowledged went missing. The storage under test is either a private PostgreSQL
 * server or a folder whose space can be cut off and given back. Worker threads upload numbered
 * reports over HTTP and record how each one ended; the check then downloads each student's report
 * and compares it with those records. Students have to be added before the load starts, and the
 * load stopped before the check. The processes, the mount and the threads each belong to an object
 * whose destructor ends them.
 */
#include "fault_support.h"

#include "server/storage/postgres_storage.h"
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrosk::test {
using namespace tavrosk::school;

namespace {

using namespace std::chrono_literals;

// Binds to port 0, which the zeroed address already holds, so the kernel picks an unused port, and
// getsockname reads it back. The socket is closed before returning so that the server can bind the
// port itself.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    const int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Quotes a path for the shell commands below; the text must not hold a single quote itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The report a download reply holds, or nullopt for "no report" and anything unreadable.
std::optional<Report> report_of(const std::string& reply)
{
    // With exceptions off, unparsable text gives a discarded value, which the is_array() test
    // turns away.
    const auto json = nlohmann::json::parse(reply, nullptr, false);
    if (!json.is_array() || json.empty() || !json[0].is_object() || json[0].empty()) {
        return std::nullopt;
    }
    Report report {};
    const auto fields = report_fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto member = json[0].find(fields[i].download_name);
        // One missing or non-string field voids the whole report, so a partly filled reply never
        // counts as stored.
        if (member == json[0].end() || !member->is_string()) {
            return std::nullopt;
        }
        report[i] = std::stoi(member->get<std::string>());
    }
    return report;
}

// Upload seq goes to a student of its thread's share, the shares taken in turn.
std::size_t student_of(std::size_t seq, std::size_t threads, std::size_t students)
{
    // With 4 threads and 12 students, thread 1 sends uploads 1, 5, 9, 13 to students 1, 5, 9, 1. A
    // student therefore belongs to one thread, which waits for each answer before sending the next
    // upload, so a higher seq is always the later one. UploadLoad::check() depends on that order.
    return seq % threads + threads * ((seq / threads) % (students / threads));
}

} // namespace

std::string school_binary() { return std::string(TAVROSK_BINARY_DIR) + "/server/tavrosk-school"; }

// Sends one request and returns the status and body, or nullopt when there is no complete,
// well-formed reply. The caller can then tell a refusal, which is a reply, from a service that
// died or stalled.
std::optional<HttpReply> http_request(int port, const std::string& method, const std::string& path,
    const std::string& form_body, std::chrono::milliseconds timeout)
{
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (method == "POST") {
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + std::to_string(form_body.size()) + "\r\n";
    }
    request += "\r\n" + form_body;
    // The service closes the connection after its reply.
    const auto answer = loopback_exchange(port, request, { .timeout = timeout });
    if (!answer) {
        return std::nullopt;
    }
    const std::string& raw = *answer;
    const std::size_t head_end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.") || raw.size() < 12 || head_end == std::string::npos) {
        return std::nullopt;
    }
    // In "HTTP/1.1 200" the status starts at offset 9, and the size test above ensures its three
    // digits are there.
    HttpReply reply { std::atoi(raw.c_str() + 9), raw.substr(head_end + 4) };
    std::string head = raw.substr(0, head_end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t length = head.find("\r\ncontent-length:");
    // Header names are matched in lower case because HTTP ignores their case; 17 is the length of
    // the searched text. A body shorter than announced means the connection broke midway, and that
    // counts as no answer.
    if (length != std::string::npos && reply.body.size() < std::stoul(head.substr(length + 17))) {
        return std::nullopt;
    }
    return reply;
}

// Starts the service on a port the kernel chooses and returns only once it has announced that
// port; otherwise it throws with the service's error output.
ServiceProcess::ServiceProcess(const std::string& db, const ServiceOptions& options)
{
    const std::string binary = school_binary();
    // The load's checks read every student back, again and again, from this one address: no
    // limit on those reads.
    std::vector<std::string> args = { binary, "serve", "--db", db, "--listen", "127.0.0.1:0", "--threads", "64",
        "--misses-per-address", "1000000", "--misses-per-student", "1000000" };
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // These pointers lead into the strings of args, so args must not change from here until
        // execv. The closing null marks the end of the list.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec shuts both pipe ends in the service, while the dup2 copy on its standard
    // output does not inherit the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string errors = (m_dir.path() / "stderr.log").string();
    // A service held to its open-file limit fills its table on purpose; UndefinedBehaviorSanitizer
    // needs a free descriptor (a pipe) to read a vtable it has not seen, and without one reports a
    // sound object as having an invalid vptr. Only that check is set aside, and only then.
    std::string ubsan = std::getenv("UBSAN_OPTIONS") ? std::getenv("UBSAN_OPTIONS") : "";
    if (options.max_files > 0) {
        const auto suppressions = m_dir.path() / "ubsan.supp";
        std::ofstream(suppressions) << "vptr_check:*\n";
        ubsan += (ubsan.empty() ? "" : ":") + std::string("suppressions=") + suppressions.string();
    }
    m_pid = fork();
    if (m_pid == 0) {
        // A file size limit (the stand-in for a full disk where no tmpfs can be mounted) then
        // fails the service's writes instead of killing it; the disposition outlives exec.
        signal(SIGXFSZ, SIG_IGN);
        dup2(out[1], STDOUT_FILENO);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        if (options.max_files > 0) {
            const rlimit files { options.max_files, options.max_files };
            setrlimit(RLIMIT_NOFILE, &files);
            setenv("UBSAN_OPTIONS", ubsan.c_str(), 1);
        }
        // Applied last, so a caller's UBSAN_OPTIONS entry replaces the value built above.
        for (const auto& [name, value] : options.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        execv(argv[0], argv.data());
        // Leaves the forked copy without running the test program's exit handlers or flushing its
        // buffered output a second time.
        _exit(127);
    }
    // The parent must drop its write end, or a service that dies early would never give end of
    // file and the loop below would wait out the full 30 seconds.
    close(out[1]);
    // The first line names the port once the service listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting { out[0], POLLIN, 0 };
        // The short poll brings the loop back to its deadline every 100 ms even when the service
        // stays silent.
        if (poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(out[0], &c, 1) != 1) {
            break;
        }
        line += c;
    }
    close(out[0]); // a later "stopped" line gets EPIPE, which nobody needs
    const std::size_t colon = line.rfind(':');
    if (!line.starts_with("listening on ") || colon == std::string::npos) {
        // The destructor does not run for an object whose constructor throws, so the child has to
        // be killed and reaped here.
        kill_now();
        throw std::runtime_error("tavrosk-school did not start: " + line + " " + this->errors());
    }
    m_port = std::atoi(line.c_str() + colon + 1);
}

// Asks for an orderly end and allows about 5 seconds, 100 waits of 50 ms, before killing. After
// kill_now() the pid is -1 and there is nothing left to do.
ServiceProcess::~ServiceProcess()
{
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    kill_now();
}

// Reads the kernel's figure for the process: "VmRSS: 2048 kB" gives 2097152. The result is 0 when
// the process is gone or the line is absent.
std::size_t ServiceProcess::resident_bytes() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stoul(line.substr(6)) * 1024; // in kB
        }
    }
    return 0;
}

void ServiceProcess::kill_now()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Reaping makes sure the process has really ended, with its files and port released,
        // before the caller goes on. Setting the pid to -1 keeps a later call from signalling a
        // reused number.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

std::string ServiceProcess::errors() const
{
    std::ifstream in(m_dir.path() / "stderr.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates a database cluster in its own folder and starts it. Without the PostgreSQL programs it
// only sets the skip reason and starts nothing; a failing step throws.
OwnPostgres::OwnPostgres()
    : m_bin("/usr/lib/postgresql/15/bin")
{
    if (access((m_bin + "/initdb").c_str(), X_OK) != 0) {
        m_skip_reason = "PostgreSQL 15 is not installed (" + m_bin + ")";
        return;
    }
    if (getuid() == 0) {
        // The server refuses to run as root.
        m_as_server = "runuser -u postgres -- ";
        // initdb creates the data folder as the postgres user, so that user must own the parent
        // first.
        give_to_server(m_dir.path());
    }
    const int port = free_port();
    const std::string data = (m_dir.path() / "data").string();
    if (run(m_as_server + m_bin + "/initdb -D " + quoted(data) + " -U postgres -A trust -E UTF8 --locale=C --no-sync")
        != 0) {
        throw std::runtime_error("initdb failed");
    }
    // Appended settings win, because PostgreSQL takes the last value given for a parameter. With
    // fsync off, commits outlive a crash of the server but not one of the machine.
    std::ofstream conf(data + "/postgresql.conf", std::ios::app);
    conf << "listen_addresses = '127.0.0.1'\nport = " << port << "\nunix_socket_directories = '"
         << m_dir.path().string() << "'\nmax_connections = 200\nsynchronous_commit = on\nfsync = off\n";
    // Closing flushes the settings to disk before the server reads them.
    conf.close();
    start();
    m_url = "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
}

OwnPostgres::~OwnPostgres()
{
    if (m_running) {
        stop("immediate");
    }
}

// Returns 0 on success. The command's output is appended to commands.log in the object's folder.
int OwnPostgres::run(const std::string& command) const
{
    return std::system((command + " >>" + quoted((m_dir.path() / "commands.log").string()) + " 2>&1").c_str());
}

// Waits up to 60 seconds for the server to accept connections. The data folder and port stay the
// same across stop() and start(), so the URL remains valid after a restart.
void OwnPostgres::start()
{
    const std::string data = (m_dir.path() / "data").string();
    if (run(m_as_server + m_bin + "/pg_ctl -D " + quoted(data) + " -l " + quoted(data + "/../server.log")
            + " -w -t 60 start")
        != 0) {
        throw std::runtime_error("pg_ctl start failed");
    }
    m_running = true;
}

// The mode goes to pg_ctl: "immediate" ends the server without a clean shutdown, so the next start
// has to recover from the write-ahead log.
void OwnPostgres::stop(const char* mode)
{
    const std::string data = (m_dir.path() / "data").string();
    run(m_as_server + m_bin + "/pg_ctl -D " + quoted(data) + " -m " + mode + " -w -t 60 stop");
    m_running = false;
}

void OwnPostgres::give_to_server(const std::filesystem::path& folder) const
{
    // Needed only when the commands run as another user; the owner of the folder itself changes,
    // not that of files already inside it.
    if (!m_as_server.empty()) {
        run("chown postgres:postgres " + quoted(folder.string()));
    }
}

// Prefers a real tmpfs of the given size. When mounting is refused or not wanted, it keeps the
// reason, and fill() and release() work through a file size limit on the writer instead.
SmallDisk::SmallDisk(std::size_t megabytes, bool mount)
{
    if (!mount) {
        m_why_not_mounted = "asked for a file size limit";
        return;
    }
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0777";
    if (::mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_why_not_mounted = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted) {
        // A lazy unmount succeeds even while a process still has files open there.
        umount2(m_dir.path().c_str(), MNT_DETACH);
    }
}

// Makes further growth fail for the writer: on a tmpfs by using up the space, otherwise by capping
// its file size. The pid matters only in the second case.
void SmallDisk::fill(int writer_pid)
{
    if (!m_mounted) {
        // The database file's own size: its -wal, which SQLite keeps at its largest and writes
        // from the start again, may be larger, and a limit at that size let commits go on.
        rlim_t largest = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path())) {
            const std::string name = entry.path().filename().string();
            const bool journal = name.ends_with("-wal") || name.ends_with("-shm");
            if (entry.is_regular_file() && !journal) {
                largest = std::max<rlim_t>(largest, entry.file_size());
            }
        }
        // Only the soft limit drops. With a 40960-byte database file, writes past offset 40960 in
        // any file now fail, including those to a larger -wal. The service sees an error instead
        // of being killed because it was started with SIGXFSZ ignored.
        const rlimit limit { largest, RLIM_INFINITY };
        if (prlimit(writer_pid, RLIMIT_FSIZE, &limit, nullptr) != 0) {
            throw std::runtime_error(std::string("prlimit: ") + std::strerror(errno));
        }
        return;
    }
    const std::string path = (m_dir.path() / "filler").string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::vector<char> block(64 * 1024, 'x');
    // Halving the block from 64 KiB down to one byte closes the gap a larger block leaves, so not
    // even a small write finds room afterwards.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) { }
    }
    close(fd);
}

void SmallDisk::release(int writer_pid)
{
    if (!m_mounted) {
        const rlimit none { RLIM_INFINITY, RLIM_INFINITY };
        prlimit(writer_pid, RLIMIT_FSIZE, &none, nullptr);
        return;
    }
    std::filesystem::remove(m_dir.path() / "filler");
}

std::string fault_matricula(std::size_t student) { return "fault" + std::to_string(student); }

// Writes straight to the storage rather than through the service. Students are numbered from 0
// with the same matriculas that UploadLoad builds, and a conflict throws, since the load needs
// these students to be its own.
void add_fault_students(const std::string& db, std::size_t count)
{
    std::vector<StudentInput> students;
    for (std::size_t i = 0; i < count; ++i) {
        students.push_back({ fault_matricula(i), std::nullopt, "Aluno " + std::to_string(i), std::nullopt, std::nullopt,
            std::nullopt });
    }
    const auto storage = open_storage(db);
    const auto result = storage->upsert_students(students);
    if (!result.conflicts.empty()) {
        throw std::runtime_error("fault students clash: " + result.conflicts.front().second);
    }
}

UploadLoad::UploadLoad(int port, Settings settings)
    : m_settings(settings)
    , m_port(port)
    , m_outcome(settings.max_uploads)
    , m_begun(settings.threads)
    , m_done(settings.threads)
{
    // Gives each thread an equal share: 10 students on 4 threads become 8. It must happen before
    // the threads start, since they read it, and there must be at least as many students as
    // threads because student_of() divides by the share.
    m_settings.students -= m_settings.students % m_settings.threads;
    for (std::size_t t = 0; t < m_settings.threads; ++t) {
        m_threads.emplace_back([this, t] { run(t); });
    }
}

UploadLoad::~UploadLoad() { stop(); }

// Uploads under way run to their end, so each one begun has its outcome recorded when this
// returns. Calling it again, as the destructor does, finds no thread left to join.
void UploadLoad::stop()
{
    m_stop = true;
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void UploadLoad::run(std::size_t thread)
{
    // Each thread steps through its own sequence numbers, so no two threads write the same outcome
    // slot.
    for (std::size_t seq = thread; seq < m_settings.max_uploads && !m_stop; seq += m_settings.threads) {
        const std::size_t student = student_of(seq, m_settings.threads, m_settings.students);
        // Counted before sending, and counted as done only after the outcome is recorded;
        // wait_for_begun() relies on this order.
        ++m_begun[thread];
        const auto reply = http_request(m_port, "POST", kUploadPath,
            form_body(upload_form(
                fault_matricula(m_settings.first_student + student), "", sample_report(static_cast<int>(seq)))));
        // No answer leaves open whether the report was stored. Any reply without the success text
        // is a refusal, whatever its status.
        Outcome outcome = Outcome::NoAnswer;
        if (reply) {
            outcome = reply->body.find("relatório salvo!") != std::string::npos ? Outcome::Stored : Outcome::Refused;
        }
        if (outcome == Outcome::Refused) {
            const std::lock_guard lock(m_refusal_mutex);
            if (m_first_refusal.empty()) {
                m_first_refusal = std::to_string(reply->status) + " " + reply->body;
                std::replace(m_first_refusal.begin(), m_first_refusal.end(), '\n', ' ');
            }
        }
        m_outcome[seq] = outcome;
        ++m_counts[static_cast<int>(outcome)];
        ++m_done[thread];
        if (outcome != Outcome::Stored) {
            // Keeps a failing service from using up the remaining uploads in a burst of quick
            // errors.
            std::this_thread::sleep_for(m_settings.pause_after_error);
        }
    }
}

std::size_t UploadLoad::count(Outcome outcome) const { return m_counts[static_cast<int>(outcome)]; }

std::string UploadLoad::first_refusal() const
{
    const std::lock_guard lock(m_refusal_mutex);
    return m_first_refusal;
}

// Counts from the start of the load, so to wait for 10 new outcomes pass the current count plus
// 10.
bool UploadLoad::wait_for(Outcome outcome, std::size_t n, std::chrono::milliseconds within) const
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (count(outcome) < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Takes a snapshot of the uploads begun and waits until each thread has finished that many: a
// thread at 7 begun and 6 done is waited for until 7. Later uploads are not waited for, and all
// threads share one deadline. After a change to the disk or server, outcomes from before it are
// then out of the way.
bool UploadLoad::wait_for_begun(std::chrono::milliseconds within) const
{
    std::vector<std::size_t> begun;
    for (const auto& n : m_begun) {
        begun.push_back(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (std::size_t t = 0; t < begun.size(); ++t) {
        while (m_done[t] < begun[t]) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    return true;
}

// Call after stop(): an upload made meanwhile could be read back without being in the lists built
// here. The port may be that of a service started after the load.
UploadLoad::Check UploadLoad::check(int port) const
{
    // The uploads of each student, in the order they were made.
    std::vector<std::vector<std::size_t>> uploads(m_settings.students);
    for (std::size_t seq = 0; seq < m_outcome.size(); ++seq) {
        if (m_outcome[seq] != Outcome::NotSent) {
            uploads[student_of(seq, m_settings.threads, m_settings.students)].push_back(seq);
        }
    }
    Check result;
    for (std::size_t student = 0; student < uploads.size(); ++student) {
        if (uploads[student].empty()) {
            continue;
        }
        const auto reply = http_request(
            port, "POST", kDownloadPath, form_body(download_form(fault_matricula(m_settings.first_student + student))));
        if (!reply) {
            result.first_fault = "no answer to a download";
            // The counts gathered so far are returned incomplete, with the fault text to show it.
            return result;
        }
        const auto stored = report_of(reply->body);
        // Which upload the stored report is: its first value is seq * 1000, the rest follow.
        std::optional<std::size_t> stored_seq;
        for (const std::size_t seq : uploads[student]) {
            if (stored && *stored == sample_report(static_cast<int>(seq))) {
                stored_seq = seq;
            }
        }
        if (stored && !stored_seq && result.first_fault.empty()) {
            result.first_fault = fault_matricula(m_settings.first_student + student)
                + " holds a report none of its uploads sent: " + reply->body;
        }
        for (const std::size_t seq : uploads[student]) {
            const bool answered_stored = m_outcome[seq] == Outcome::Stored;
            result.answered_stored += answered_stored ? 1 : 0;
            // A newer report replaces an older one, so holding a later upload accounts for the
            // earlier ones. If uploads 1, 13 and 25 were all answered stored and the service holds
            // 13, then 1 and 13 are present and 25 is lost. With no readable report, all three are
            // lost.
            if (answered_stored && stored_seq && seq <= *stored_seq) {
                ++result.present;
            } else if (answered_stored) {
                ++result.lost;
                if (result.first_fault.empty()) {
                    result.first_fault = "upload " + std::to_string(seq) + " of "
                        + fault_matricula(m_settings.first_student + student)
                        + " was answered stored but the service holds " + reply->body.substr(0, 80);
                }
            }
            // A report can be saved and its reply still get lost, so this is counted apart and
            // sets no fault.
            if (!answered_stored && stored_seq == seq) {
                ++result.stored_without_success;
            }
        }
    }
    return result;
}

} // namespace tavrosk::test
