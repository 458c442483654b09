#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tt::test {

// A private folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string &tag = "tt-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Whole-file helpers for fixtures.
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &bytes);
// The names of the entries of folder; none when it can't be read.
std::set<std::string> namesIn(const std::filesystem::path &folder);

} // namespace tt::test
