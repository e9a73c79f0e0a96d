#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

// File operations of the persistent data folder. Each one opens, works and closes within the call.
namespace files {

bool exists(const std::string& path);
bool remove(const std::string& path);
bool make_dirs(const std::string& path);

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_all(const std::string& path);

// Writes through a temporary file in the same folder that is flushed to disk and then renamed
// over the target, so a crash mid-write leaves either the old or the new content, never a mix.
// On failure returns false and fills error.
bool write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error = nullptr);

// The paths of the regular files in folder whose names end in suffix, sorted by name.
std::vector<std::string> list(const std::string& folder, std::string_view suffix);

std::string file_name(const std::string& path);

} // namespace files
} // namespace tavrosk
