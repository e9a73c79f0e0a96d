/*
 * Gives tests a content folder on disk that lasts as long as a TempDir object. write_content fills
 * such a folder with one JSON file per scene and a build list naming them, so the TempDir must
 * outlive whatever reads the files.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace tavrosk::test {

// A throwaway folder, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        m_path
            = std::filesystem::temp_directory_path() / ("tavrosk-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload reports failure without throwing, as an exception leaving a
        // destructor would end the program.
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path() const { return m_path.string(); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    void write(const std::string& name, const std::string& text) const
    {
        auto p = m_path / name;
        // Names may hold subfolders, as "scenes/x.json" does.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

private:
    std::filesystem::path m_path;
};

// A content folder made of the given scenes, listed in the build list in the given order.
inline void write_content(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& scenes)
{
    std::string list;
    for (const auto& [name, json] : scenes) {
        list += name + "\n";
        dir.write("scenes/" + name + ".json", json);
    }
    dir.write("build-list.txt", list);
}

} // namespace tavrosk::test
