/*
 * Reads, replaces, lists and removes files with std::filesystem and plain POSIX calls, and reports
 * failure through return values. The functions share no state. The filesystem queries take an
 * error_code, so a missing or unreadable path gives false or a shorter list instead of an
 * exception. write_atomic() works on a hidden temporary file beside the target and unlinks it when
 * a later step fails.
 */
#include "platform/io/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrosk::files {

namespace fs = std::filesystem;

bool exists(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// False means an error or that nothing was there. An empty directory is removed as well.
bool remove(const std::string& path)
{
    std::error_code ec;
    return fs::remove(path, ec);
}

bool make_dirs(const std::string& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // Checks the outcome, because create_directories() also returns false when the folder already
    // exists.
    return fs::is_directory(path, ec);
}

std::optional<std::vector<std::uint8_t>> read_all(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Read straight into the result, sized from the file: a scene loads on every screen change,
    // and small reads through a buffer cost more than the parse that follows.
    struct stat st { };
    // Just a first guess, 0 when the size is unknown: the loop reads on until the end of the file.
    std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // The spare byte leaves room for the read that reports the end: a 100-byte file fills 100 of
    // 101 bytes, and the next read returns 0 without a resize.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t used = 0;
    for (;;) {
        // A full buffer must grow before reading, since a read of 0 bytes returns 0 and would pass
        // for the end of the file. From size 0, the buffer goes from 1 byte to 16386.
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2 + 16384);
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(used);
    return bytes;
}

// Uses errno, so it has to run before close() or unlink(), which may change it.
static bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

bool write_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error)
{
    fs::path target(path);
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // rename() cannot cross file systems, hence the target's own folder. "save/a.json" gives
    // "save/.a.json.XXXXXX", and mkstemp() writes the real ending over the X's.
    std::string tmp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return fail(error, "cannot create " + tmp);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(error, "cannot write " + tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        // write() may take fewer bytes than offered; the next round goes on from here.
        done += static_cast<std::size_t>(n);
    }
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // incomplete data. mkstemp() creates the file for its owner alone, so the mode is widened
    // here.
    if (::fsync(fd) != 0 || ::fchmod(fd, 0644) != 0) {
        fail(error, "cannot flush " + tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        fail(error, "cannot replace " + path);
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the target is already replaced, so the call returns true even if the folder
    // cannot be opened or flushed.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::vector<std::string> list(const std::string& folder, std::string_view suffix)
{
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error midway ends the walk with
    // the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec))
            continue;
        std::string name = it->path().filename().string();
        // The size test keeps the subtraction from wrapping around on short names. An empty suffix
        // matches every name.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end(),
        [](const std::string& a, const std::string& b) { return fs::path(a).filename() < fs::path(b).filename(); });
    return out;
}

std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

} // namespace tavrosk::files
