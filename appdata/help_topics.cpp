/*
 * Locates help pages on disk by searching their text, with no index kept between calls.
 * HelpFolderOf chooses the folder, and FindHelpTopic reads the pages in it until one contains the
 * anchor of the context. Contexts of zero or below go straight to the contents page.
 */
#include "appdata/help_topics.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr const char* ContentsPage = "index.html";

// A file that cannot be opened reads as empty text, so the search simply passes over it.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string HelpFolderOf(const std::string& programFolder, const std::string& language) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "Help/";
    std::error_code error;
    const std::string own = folder + language + "/";
    if (language.size() == 2 && std::filesystem::is_regular_file(own + ContentsPage, error)) return own;
    return folder;
}

THelpTopic FindHelpTopic(const std::string& helpFolder, int context) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder(helpFolder);
    if (!fs::is_regular_file(folder / ContentsPage, error)) return {};
    if (context > 0) {
        std::vector<fs::path> pages;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".html") pages.push_back(entry.path());
        // Directory order is unspecified; sorting makes the first page by path win whenever two
        // carry the same id.
        std::sort(pages.begin(), pages.end());
        const std::string anchor = "context-" + std::to_string(context);
        // The closing quote belongs to the marker: without it context 12 would also match
        // "context-120".
        const std::string marker = "id=\"" + anchor + "\"";
        for (const fs::path& page : pages)
            if (ReadText(page).find(marker) != std::string::npos) return {page.string(), anchor};
    }
    return {(folder / ContentsPage).string(), ""};
}
