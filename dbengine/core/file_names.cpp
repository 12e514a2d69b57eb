/*
 * Turns file names as callers spell them into names that exist on disk, and cuts names into
 * folder, base name and extension. ResolveFileName walks a path and asks the disk about its
 * components; the two existence tests at the end pass their name through it before calling stat,
 * so they accept the same spellings. The splitting functions work on the text alone. Nothing is
 * cached, so a later call sees the folders as they are then.
 */
#include "dbengine/core/file_names.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "dbengine/core/utils.h"

namespace fs = std::filesystem;

std::string UpperName(std::string_view name)
{
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Folds ASCII letters only: other bytes, such as those of accented letters in UTF-8, must match
// exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::string ResolveFileName(std::string_view name)
{
    std::string text = TrimText(name);
    std::replace(text.begin(), text.end(), '\\', FolderDelim);
    if (text.empty())
        return text;
    std::string result = text[0] == FolderDelim ? "/" : "";
    size_t at = text[0] == FolderDelim ? 1 : 0;
    bool resolving = true;
    while (at <= text.size()) {
        size_t end = text.find(FolderDelim, at);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(at, end - at);
        if (!part.empty()) {
            std::string candidate = result + part;
            std::error_code ec;
            // An exact spelling wins without a folder scan, even where another entry differs only
            // in case.
            if (resolving && !fs::exists(candidate, ec)) {
                std::string found;
                for (const auto& entry : fs::directory_iterator(result.empty() ? "." : result, ec)) {
                    std::string n = entry.path().filename().string();
                    // When several entries differ only in case, the smallest in byte order is
                    // taken, whatever order the folder lists them in: DATA finds Data before data.
                    if (SameName(n, part) && (found.empty() || n < found))
                        found = n;
                }
                // Nothing can exist below a component that has no match, so the later ones are no
                // longer looked up.
                if (found.empty())
                    resolving = false;
                else
                    part = found;
            }
            result += part;
        }
        if (end < text.size())
            result += FolderDelim;
        at = end + 1;
    }
    return result;
}

std::string FolderOf(std::string_view name)
{
    size_t p = name.find_last_of("/\\");
    return p == std::string_view::npos ? std::string() : std::string(name.substr(0, p + 1));
}

std::string NameOf(std::string_view name)
{
    size_t p = name.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

std::string ExtensionOf(std::string_view name)
{
    // Searching the base name only keeps a dot in a folder out of it: data.v1/orders has no
    // extension.
    std::string n = NameOf(name);
    size_t p = n.rfind('.');
    return p == std::string::npos ? std::string() : n.substr(p);
}

std::string WithoutExtension(std::string_view name)
{
    std::string ext = ExtensionOf(name);
    return std::string(name.substr(0, name.size() - ext.size()));
}

std::string FolderWithDelim(std::string_view folder)
{
    std::string f = TrimText(folder);
    std::replace(f.begin(), f.end(), '\\', FolderDelim);
    if (!f.empty() && f.back() != FolderDelim)
        f += FolderDelim;
    return f;
}

std::string FolderWithoutDelim(std::string_view folder)
{
    std::string f(folder);
    // Stops at one character, so the root folder stays a separator instead of becoming empty.
    while (f.size() > 1 && (f.back() == FolderDelim || f.back() == '\\'))
        f.pop_back();
    return f;
}

bool IsExistingFile(std::string_view name)
{
    struct stat st;
    return ::stat(ResolveFileName(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExistingFolder(std::string_view name)
{
    struct stat st;
    return ::stat(ResolveFileName(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
