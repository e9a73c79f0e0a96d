#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tavrosk {

// The debug log sink. Lines are observable behaviour (the driver and tests read them), so the
// recent ones are kept in memory as well as written out; a run that must read back every line
// (the scripted driver) asks for the whole run with keep_all.
//
// A log file is written in batches: a line waits in a buffer until the buffer fills, until
// flush_if_due finds it older than flush_interval (the engine calls it after every frame), or
// until the log closes, the process exits or a fatal signal arrives. Lines to stderr go out at
// once, each in one write, so that they interleave whole with other diagnostics.
class Log {
public:
    static constexpr std::size_t default_kept_lines = 2000;
    static constexpr std::size_t default_kept_bytes = 1 << 20;
    static constexpr std::chrono::milliseconds flush_interval { 500 };

    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Writes to this file instead of stderr; returns false when it cannot be opened.
    bool open_file(const std::string& path);
    void set_echo(bool echo) { m_echo = echo; }

    void line(std::string_view text);
    // The lines kept, oldest first: the most recent ones (about kept_lines of them, and fewer
    // when they are long), or all since the start with keep_all.
    const std::deque<std::string>& lines() const { return m_lines; }
    bool contains(std::string_view needle) const { return contains_since(needle, 0); }
    // Lines are numbered from 0 for the whole run; whether one numbered from `first` on (and
    // still kept) contains needle. With written(), a waiting reader scans each line once.
    bool contains_since(std::string_view needle, std::size_t first) const;
    std::size_t written() const { return m_dropped + m_lines.size(); }
    void clear();

    void keep_all(bool all) { m_keep_all = all; }
    void set_kept_lines(std::size_t lines, std::size_t bytes);

    // Writes out what the file buffer holds.
    void flush();
    void flush_if_due();

private:
    void trim();
    void append_to_file(const std::string& text);

    std::deque<std::string> m_lines;
    std::size_t m_dropped = 0; // lines no longer kept
    std::size_t m_kept_bytes = 0;
    std::size_t m_max_lines = default_kept_lines;
    std::size_t m_max_bytes = default_kept_bytes;
    bool m_keep_all = false;
    bool m_echo = true;
    int m_fd = -1; // the log file; -1: stderr
    int m_slot = -1; // where the fatal signal handler finds this log's buffer
    std::chrono::steady_clock::time_point m_last_flush;
};

} // namespace tavrosk
