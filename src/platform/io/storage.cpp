/*
 * Implements the storage interface on a POSIX file system by passing each call to the matching
 * function in files, with no state of its own; settled() and sync_error() keep the base class
 * answers, as no sync stays pending.
 */
#include "platform/io/storage.h"

#include "platform/io/files.h"

namespace tavrosk {

bool PosixStorage::exists(const std::string& path) const { return files::exists(path); }

bool PosixStorage::remove(const std::string& path) { return files::remove(path); }

bool PosixStorage::make_dirs(const std::string& path) { return files::make_dirs(path); }

std::optional<std::vector<std::uint8_t>> PosixStorage::read_all(const std::string& path) const
{
    return files::read_all(path);
}

bool PosixStorage::write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    return files::write_atomic(path, bytes, &error);
}

std::vector<std::string> PosixStorage::list(const std::string& folder, std::string_view suffix) const
{
    return files::list(folder, suffix);
}

} // namespace tavrosk
