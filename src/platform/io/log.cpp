#include "platform/io/log.h"

#include "platform/base/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrosk {

namespace {

// The file buffers live outside the Log objects, in fixed storage, so that a fatal signal
// handler can write them out with nothing but write(2): a crash still leaves its last lines
// in the file.
constexpr std::size_t buffer_size = 64 * 1024;
struct FileBuffer {
    std::atomic<int> fd { -1 }; // -1: the slot is free
    std::atomic<std::size_t> size { 0 };
    char bytes[buffer_size];
};
std::array<FileBuffer, 4> g_buffers;

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void drain(FileBuffer& b)
{
    int fd = b.fd.load();
    std::size_t size = b.size.load();
    if (fd < 0 || size == 0)
        return;
    write_all(fd, b.bytes, size);
    b.size.store(0);
}

void drain_all()
{
    for (auto& b : g_buffers)
        drain(b);
}

#ifndef __EMSCRIPTEN__
constexpr int fatal_signals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
struct sigaction g_previous[std::size(fatal_signals)];

void on_fatal_signal(int sig, siginfo_t* info, void*)
{
    drain_all();
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        if (fatal_signals[i] == sig)
            sigaction(sig, &g_previous[i], nullptr);
    // A fault happens again as the instruction reruns, now for the handler that was there
    // before (the default, or a sanitizer's report); a sent signal is sent again.
    if (info->si_code <= 0)
        raise(sig);
}

void install_fatal_handlers()
{
    // A stack overflow leaves no stack to run the handler on.
    static char alternate[64 * 1024];
    stack_t current {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ss {};
        ss.ss_sp = alternate;
        ss.ss_size = sizeof alternate;
        sigaltstack(&ss, nullptr);
    }
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
        struct sigaction action { };
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(fatal_signals[i], &action, &g_previous[i]);
    }
}
#endif

// Claims a buffer for a file; -1 when all are taken (the log then writes each line at once).
int claim_buffer(int fd)
{
    static bool hooked = [] {
        std::atexit(drain_all);
#ifndef __EMSCRIPTEN__
        install_fatal_handlers();
#endif
        return true;
    }();
    (void)hooked;
    for (std::size_t i = 0; i < g_buffers.size(); ++i) {
        int free = -1;
        if (g_buffers[i].fd.compare_exchange_strong(free, fd))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

Log::Log()
    : m_last_flush(std::chrono::steady_clock::now())
{
}

Log::~Log()
{
    flush();
    if (m_slot >= 0)
        g_buffers[static_cast<std::size_t>(m_slot)].fd.store(-1);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Log::open_file(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    flush();
    if (m_slot >= 0)
        g_buffers[static_cast<std::size_t>(m_slot)].fd.store(-1);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_slot = claim_buffer(fd);
    return true;
}

void Log::line(std::string_view text)
{
    // Lines carry outside text (replies, file names from the data folder); the log stays UTF-8.
    if (valid_utf8(text))
        m_lines.emplace_back(text);
    else
        m_lines.push_back(sanitize_utf8(text));
    std::string out = m_lines.back() + '\n';
    m_kept_bytes += m_lines.back().size();
    trim();
    if (!m_echo)
        return;
    if (m_fd < 0)
        write_all(STDERR_FILENO, out.data(), out.size());
    else
        append_to_file(out);
}

void Log::append_to_file(const std::string& text)
{
    if (m_slot < 0) {
        write_all(m_fd, text.data(), text.size());
        return;
    }
    FileBuffer& b = g_buffers[static_cast<std::size_t>(m_slot)];
    if (b.size.load() + text.size() > buffer_size)
        flush();
    if (text.size() > buffer_size) {
        write_all(m_fd, text.data(), text.size());
        return;
    }
    std::size_t at = b.size.load();
    std::memcpy(b.bytes + at, text.data(), text.size());
    b.size.store(at + text.size()); // only now may the signal handler write these bytes
}

void Log::flush()
{
    if (m_slot >= 0)
        drain(g_buffers[static_cast<std::size_t>(m_slot)]);
    m_last_flush = std::chrono::steady_clock::now();
}

void Log::flush_if_due()
{
    if (m_slot < 0 || g_buffers[static_cast<std::size_t>(m_slot)].size.load() == 0)
        return;
    if (std::chrono::steady_clock::now() - m_last_flush >= flush_interval)
        flush();
}

void Log::trim()
{
    if (m_keep_all)
        return;
    // The newest line always stays, however long it is.
    while (m_lines.size() > 1 && (m_lines.size() > m_max_lines || m_kept_bytes > m_max_bytes)) {
        m_kept_bytes -= m_lines.front().size();
        m_lines.pop_front();
        ++m_dropped;
    }
}

void Log::set_kept_lines(std::size_t lines, std::size_t bytes)
{
    m_max_lines = std::max<std::size_t>(lines, 1);
    m_max_bytes = bytes;
    trim();
}

void Log::clear()
{
    m_dropped += m_lines.size();
    m_lines.clear();
    m_kept_bytes = 0;
}

bool Log::contains_since(std::string_view needle, std::size_t first) const
{
    std::size_t skip = first > m_dropped ? first - m_dropped : 0;
    for (std::size_t i = skip; i < m_lines.size(); ++i)
        if (m_lines[i].find(needle) != std::string::npos)
            return true;
    return false;
}

} // namespace tavrosk
