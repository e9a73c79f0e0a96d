#pragma once

#include <optional>
#include <string>

namespace tavrosk {

// Where the content comes from (scenes, prefabs, lessons, the build list, and the names of the
// pictures and sounds): the content folder on the desktop, the build's own files in a browser.
// A scene loads in two steps: fetch() its file, which a browser may first have to download,
// then build it from read().
class ContentSource {
public:
    enum class Fetch { Ready, Pending, Missing };

    virtual ~ContentSource() = default;
    // The file's text; nullopt when it is not there (or not yet fetched).
    virtual std::optional<std::string> read(const std::string& relative) const = 0;
    // Whether the content has this file (a picture or a sound that a backend will load).
    virtual bool has(const std::string& relative) const = 0;
    // Starts bringing the file in, or tells how far that has come; safe to call every frame.
    virtual Fetch fetch(const std::string& relative) { return has(relative) ? Fetch::Ready : Fetch::Missing; }
};

// The content folder on a local file system.
class FolderContent final : public ContentSource {
public:
    explicit FolderContent(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    std::optional<std::string> read(const std::string& relative) const override;
    bool has(const std::string& relative) const override;

private:
    std::string m_folder;
};

} // namespace tavrosk
