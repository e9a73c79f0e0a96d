#include "platform/io/log.h"

#include "platform/base/text.h"

namespace tavrosk {

Log::Log() = default;

Log::~Log()
{
    if (m_file)
        std::fclose(m_file);
}

bool Log::open_file(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return false;
    if (m_file)
        std::fclose(m_file);
    m_file = file;
    return true;
}

void Log::line(std::string_view text)
{
    // Lines carry outside text (replies, file names from the data folder); the log stays UTF-8.
    if (valid_utf8(text))
        m_lines.emplace_back(text);
    else
        m_lines.push_back(sanitize_utf8(text));
    const std::string& kept = m_lines.back();
    if (!m_echo)
        return;
    std::FILE* out = m_file ? m_file : stderr;
    std::fwrite(kept.data(), 1, kept.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

bool Log::contains(std::string_view needle) const
{
    for (const auto& l : m_lines)
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}

} // namespace tavrosk
