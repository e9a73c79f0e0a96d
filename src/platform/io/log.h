#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

// The debug log sink. Lines are observable behaviour (tests read them), so every line is kept
// in memory as well as written out.
class Log {
public:
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Writes to this file instead of stderr; returns false when it cannot be opened.
    bool open_file(const std::string& path);
    void set_echo(bool echo) { m_echo = echo; }

    void line(std::string_view text);
    const std::vector<std::string>& lines() const { return m_lines; }
    bool contains(std::string_view needle) const;
    void clear() { m_lines.clear(); }

private:
    std::vector<std::string> m_lines;
    std::FILE* m_file = nullptr;
    bool m_echo = true;
};

} // namespace tavrosk
