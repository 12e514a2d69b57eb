/*
 * Lists and sorts the source's files before touching the target, then copies them one by one and
 * collects failures as text.
 */
#include "ui/main/data_backup.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TFolderCopyResult CopyFolderFiles(const std::string& source, const std::string& target) {
    TFolderCopyResult result;
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    // A missing source is no failure. After another listing error, the files found so far are
    // still copied.
    if (error && error != std::errc::no_such_file_or_directory)
        result.Failures.push_back(source + ": " + error.message());
    // Returns before the target is created, so an empty source leaves no new folder behind.
    if (files.empty()) return result;
    std::sort(files.begin(), files.end());
    error.clear();
    fs::create_directories(target, error);
    if (error) {
        result.Failures.push_back(target + ": " + error.message());
        return result;
    }
    for (const fs::path& file : files) {
        // A fresh error code for each file lets the loop go on after a failure.
        std::error_code copyError;
        fs::copy_file(file, fs::path(target) / file.filename(), fs::copy_options::overwrite_existing,
                      copyError);
        if (copyError)
            result.Failures.push_back(file.filename().string() + ": " + copyError.message());
        else
            ++result.Copied;
    }
    return result;
}
