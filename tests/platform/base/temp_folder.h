/*
 * Gives each test a private directory under the system's temporary path, reads and writes raw
 * bytes in it by relative name, and deletes the tree when the object goes.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

// A fresh folder for one test, removed with everything in it afterwards.
class TTempFolder {
public:
    TTempFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "zid-base-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempFolder() {
        std::error_code ec;
        // Owner rights are added back first so the tree can be emptied; the error code keeps the
        // destructor from throwing.
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(FPath, ec);
    }
    // A copy would delete the same folder twice.
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // The folder with a trailing "/", or a name inside it.
    std::string Path(const std::string& name = {}) const { return FPath + "/" + name; }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    // A file that cannot be opened reads as an empty string.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string FPath;
};
