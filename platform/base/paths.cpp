/*
 * Turns file names with either separator and any letter case into names that exist on a
 * case-sensitive disk, and splits, joins and tests such names. ResolvePath does the central work:
 * FileExists, DirectoryExists, ForceDirectories and DeleteFile pass their name through it before
 * they touch the disk, while the Extract and Change functions work on the text alone. The program
 * folder comes from an override behind a mutex, or else from the executable's own path.
 */
#include "platform/base/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/base/string_utils.h"
#include "platform/os/file_layer.h"

namespace {

std::mutex programFolderLock;
std::string programFolderOverride;

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

size_t LastDelimiter(std::string_view name) {
    for (size_t i = name.size(); i > 0; --i)
        if (IsDelimiter(name[i - 1])) return i - 1;
    return std::string_view::npos;
}

// lstat does not follow links, so a dangling symbolic link counts as present here and keeps its
// spelling, although FileExists, which uses stat, reports it missing.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `component` without regard to case;
// empty when there is none.
std::string FindEntry(const std::string& folder, const std::string& component) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string wanted = FoldCase(component);
    std::string best;
    while (dirent* e = readdir(dir)) {
        std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        // readdir promises no order, so keeping the smallest name makes the result repeatable: of
        // "A.ini" and "a.ini" the first is returned.
        if (FoldCase(entry) == wanted && (best.empty() || entry < best)) best = entry;
    }
    closedir(dir);
    return best;
}

std::string ExecutableFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "./";
        // readlink cuts a long target short without an error, so a result that fills the buffer
        // may be incomplete; it is read again into one twice the size.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            return exe.substr(0, exe.rfind('/') + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string ProgramFolder() {
    {
        std::lock_guard<std::mutex> guard(programFolderLock);
        if (!programFolderOverride.empty()) return programFolderOverride;
    }
    // Initialised once, on the first call that finds no override, even when several threads arrive
    // together; so it needs no lock of its own.
    static const std::string folder = ExecutableFolder();
    return folder;
}

void SetProgramFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(programFolderLock);
    programFolderOverride =
        folder.empty() ? std::string() : IncludeTrailingPathDelimiter(ToNativePath(folder));
}

std::string ToNativePath(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string ResolvePath(std::string_view name) {
    std::string native = ToNativePath(name);
    if (native.empty() || Exists(native)) return native;
    std::string result;
    size_t i = 0;
    if (native[0] == '/') {
        result = "/";
        while (i < native.size() && native[i] == '/') ++i;
    }
    bool resolving = true;
    while (i < native.size()) {
        size_t end = native.find('/', i);
        if (end == std::string::npos) end = native.size();
        std::string component = native.substr(i, end - i);
        // With "data/ZAZED.INI" on disk, "Data\zazed.ini" first becomes "data", then
        // "data/ZAZED.INI". Each lookup needs the corrected folder before it, which is why the
        // result is built from left to right.
        if (resolving && component != "." && component != ".." && !Exists(result + component)) {
            std::string found = FindEntry(result, component);
            if (found.empty())
                resolving = false;
            else
                component = found;
        }
        result += component;
        i = end;
        if (i < native.size()) {
            result += '/';
            while (i < native.size() && native[i] == '/') ++i;
        }
    }
    return result;
}

std::string ExtractFilePath(std::string_view name) {
    size_t d = LastDelimiter(name);
    return d == std::string_view::npos ? std::string() : std::string(name.substr(0, d + 1));
}

std::string ExtractFileName(std::string_view name) {
    size_t d = LastDelimiter(name);
    return std::string(d == std::string_view::npos ? name : name.substr(d + 1));
}

std::string ExtractFileExt(std::string_view name) {
    std::string file = ExtractFileName(name);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(dot);
}

std::string ChangeFileExt(std::string_view name, std::string_view ext) {
    size_t d = LastDelimiter(name);
    size_t start = d == std::string_view::npos ? 0 : d + 1;
    size_t dot = name.rfind('.');
    // A dot before the last separator belongs to a folder: "my.dir/file" with ".ini" gives
    // "my.dir/file.ini", not "my.ini".
    std::string base(dot == std::string_view::npos || dot < start ? name : name.substr(0, dot));
    return base + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view name) {
    if (name.empty() || IsDelimiter(name.back())) return std::string(name);
    return std::string(name) + PathDelim;
}

// Stops at one character, so the root "/" stays as it is.
std::string ExcludeTrailingPathDelimiter(std::string_view name) {
    std::string s(name);
    while (s.size() > 1 && IsDelimiter(s.back())) s.pop_back();
    return s;
}

bool FileExists(std::string_view name) {
    if (name.empty()) return false;
    struct stat st {};
    return stat(ResolvePath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view name) {
    if (name.empty()) return false;
    struct stat st {};
    return stat(ResolvePath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view name) {
    std::string path = ExcludeTrailingPathDelimiter(ResolvePath(name));
    if (path.empty()) return false;
    // Starts at 1 to pass over a leading "/", and runs up to the size so that the last component
    // is made too: "a/b" creates "a", then "a/b".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string prefix = path.substr(0, i);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so only this check tells
    // whether a folder is really there.
    return DirectoryExists(path);
}

bool DeleteFile(std::string_view name) {
    if (name.empty()) return false;
    std::string path = ResolvePath(name);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return FileLayer().Remove(path);
}
