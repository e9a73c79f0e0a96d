#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrosk {

// The persistent data folder as the app sees it. A write counts as done only once it is durable
// on the platform: on the desktop once the file and its folder are flushed to disk; in a browser
// once the folder has been synced to IndexedDB, which comes later. settled() tells whether every
// write so far has reached that point, so that the next step of a save can wait for it.
class Storage {
public:
    virtual ~Storage() = default;

    virtual bool exists(const std::string& path) const = 0;
    virtual bool remove(const std::string& path) = 0;
    virtual bool make_dirs(const std::string& path) = 0;
    // The whole file; nullopt when it cannot be opened or read.
    virtual std::optional<std::vector<std::uint8_t>> read_all(const std::string& path) const = 0;
    // Replaces the file whole: a crash leaves the old content or the new, never a mix. Reads see
    // the new content at once; it is durable when settled() next holds.
    virtual bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) = 0;
    // The paths of the regular files in folder whose names end in suffix, sorted by name.
    virtual std::vector<std::string> list(const std::string& folder, std::string_view suffix) const = 0;

    // Takes the file as this app's own while it runs, as a profile is taken when its student is
    // opened: false, with why, when another holder has it (a second tab of one browser). Taking
    // another file lets the last one go.
    virtual bool claim(const std::string& path, std::string& error)
    {
        (void)path;
        (void)error;
        return true;
    }

    // Every write and removal so far is durable (or has failed, see sync_error).
    virtual bool settled() const { return true; }
    // Why the last sync failed; empty when it did not.
    virtual std::string sync_error() const { return {}; }
};

// Files on a POSIX file system: writes are flushed (fsync) before they return, so they settle
// at once.
class PosixStorage : public Storage {
public:
    bool exists(const std::string& path) const override;
    bool remove(const std::string& path) override;
    bool make_dirs(const std::string& path) override;
    std::optional<std::vector<std::uint8_t>> read_all(const std::string& path) const override;
    bool write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) override;
    std::vector<std::string> list(const std::string& folder, std::string_view suffix) const override;
};

} // namespace tavrosk
