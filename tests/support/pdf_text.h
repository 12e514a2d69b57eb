/*
 * Runs poppler's command-line tools through the shell and parses what they print. Reading gives
 * one flat list of words in output order, each tagged with its page, and the footer and search
 * helpers scan that list without starting a process. A tool that prints nothing shows up as an
 * empty list or a count of -1, not as an error.
 */
#pragma once
// The words of a PDF file with their boxes in millimetres, from poppler's
// pdftotext -bbox-layout, and the file's page count.

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

struct TPdfWord {
    int Page = 0;  // 1-based
    std::string Text;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // mm from the page's top-left corner
};

inline std::string RunCommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // The exit status is dropped, so callers judge success by the output alone.
        pclose(pipe);
    }
    return out;
}

inline std::string UnescapeXml(std::string text) {
    // &amp; must come last: "&amp;lt;" then ends as the literal "&lt;" instead of being decoded
    // twice into "<".
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                                            {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (auto [from, to] : entities)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string(from).size(), to);
    return text;
}

inline std::vector<TPdfWord> ReadPdfWords(const std::string& path) {
    const std::string xml = RunCommandOutput("pdftotext -bbox-layout '" + path + "' - 2>/dev/null");
    std::vector<TPdfWord> words;
    // Page tags and words share one pattern so that matches come in document order and each word
    // gets the number of pages opened so far.
    const std::regex token(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    // PDF points to millimetres: 72 points are 25.4 mm, so x = 144 becomes 50.8.
    constexpr double mm = 25.4 / 72;
    int page = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), token); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m.str(0) == "<page ") {
            ++page;
            continue;
        }
        words.push_back(TPdfWord{page, UnescapeXml(m.str(5)), std::stod(m.str(1)) * mm,
                                 std::stod(m.str(2)) * mm, std::stod(m.str(3)) * mm,
                                 std::stod(m.str(4)) * mm});
    }
    return words;
}

inline int PdfPageCount(const std::string& path) {
    const std::string info = RunCommandOutput("pdfinfo '" + path + "' 2>/dev/null");
    std::smatch m;
    return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m.str(1)) : -1;
}

// The word right of the first "Page" on a page: the page footer's number.
inline std::string PdfFooterNumber(const std::vector<TPdfWord>& words, int page) {
    // A label ending at 20 mm takes a word that starts between 20 and 23 mm and overlaps it
    // vertically; a "Page" without such a neighbour is passed over for the next one.
    for (const TPdfWord& label : words)
        if (label.Page == page && label.Text == "Page")
            for (const TPdfWord& w : words)
                if (w.Page == page && w.Left > label.Right && w.Left < label.Right + 3 &&
                    w.Top < label.Bottom && w.Bottom > label.Top)
                    return w.Text;
    return "";
}

// The words on a page whose text equals the given one.
inline std::vector<TPdfWord> FindPdfWords(const std::vector<TPdfWord>& words, const std::string& text,
                                          int page = 0) {
    // Page 0 searches the whole document; the match is exact, including case.
    std::vector<TPdfWord> found;
    for (const TPdfWord& w : words)
        if (w.Text == text && (page == 0 || w.Page == page)) found.push_back(w);
    return found;
}
