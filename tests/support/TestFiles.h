// Files and folders for tests: a temporary folder removed with everything
// in it, and whole-file reads and writes of raw bytes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace velt::test {

// Makes a fresh folder under the system's temporary directory on construction and deletes the
// whole tree on destruction, so files placed there through File last no longer than the object.
// The free functions take any path; reads and writes use binary mode so that line endings pass
// unchanged.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("veltplg-test-" + std::to_string(rd()));
            // False means the name is taken, so another number is tried; a folder that was already
            // there is not adopted and later deleted.
            if (std::filesystem::create_directory(candidate)) {
                m_path = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form does not throw filesystem_error, which would end the program if it
        // left a destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &Path() const { return m_path; }
    std::string File(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline void WriteBytes(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The names in a folder, sorted: what a save left behind.
inline std::vector<std::string> Listing(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so comparisons need the sort.
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadBytes(const std::string &path) {
    std::string out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads the same as an empty one.
    if (f == nullptr) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace velt::test
