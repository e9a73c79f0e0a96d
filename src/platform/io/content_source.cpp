/*
 * Serves content from a folder on disk, joining the folder and the relative name for each call.
 */
#include "platform/io/content_source.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tavrosk {

std::optional<std::string> FolderContent::read(const std::string& relative) const
{
    std::ifstream in(m_folder + "/" + relative, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // For an empty file this sets failbit on text, not on in, so the result is an empty string and
    // not nullopt.
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

bool FolderContent::has(const std::string& relative) const
{
    return ::access((m_folder + "/" + relative).c_str(), R_OK) == 0;
}

} // namespace tavrosk
