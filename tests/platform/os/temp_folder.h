/*
 * mkdtemp creates the folder on construction, operator/ forms paths inside it, and destruction
 * deletes the tree.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A unique scratch folder, removed with everything in it.
class TTempFolder {
public:
    TTempFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "zidos.XXXXXX").string();
        path_ = mkdtemp(templ.data());
    }
    ~TTempFolder() {
        std::error_code ec;
        // Restores access first, as a folder left read-only could not be emptied; error codes
        // prevent exceptions.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
