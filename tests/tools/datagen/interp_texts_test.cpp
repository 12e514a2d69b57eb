// The English interpretation texts hold a text for every code the
// interpretation window, the report and the graphs can ask for.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct TText {
    std::string Title, MTitle, Body, FirstLine;
};

std::map<std::string, TText> ReadTexts() {
    std::ifstream in(std::string(ZID_SOURCE_DIR) + "/data/interp/UK.txt");
    EXPECT_TRUE(in.good());
    std::map<std::string, TText> texts;
    std::string line, code;
    while (std::getline(in, line)) {
        if (line.rfind("@@ ", 0) == 0) {
            const auto tab = line.find('\t', 3);
            code = line.substr(3, tab - 3);
            const auto tab2 = line.find('\t', tab + 1);
            TText text{line.substr(tab + 1, tab2 - tab - 1), line.substr(tab2 + 1), "", ""};
            EXPECT_TRUE(texts.emplace(code, text).second) << code;
        } else if (!code.empty()) {
            if (texts[code].Body.empty()) texts[code].FirstLine = line;
            texts[code].Body += line;
        }
    }
    return texts;
}

const std::vector<std::string> Points = {"SU", "MO", "ME", "VE", "MA", "JU", "SA", "UR",
                                         "NE", "PL", "NN", "SN", "AS", "MC", "DS", "IC"};
const std::vector<std::string> Signs = {"AR", "TA", "GE", "CN", "LE", "VI",
                                        "LI", "SC", "SG", "CP", "AQ", "PI"};

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

TEST(InterpretationTexts, EveryCodeTheBuildersProduceHasAText) {
    const auto texts = ReadTexts();
    std::vector<std::string> missing;
    auto need = [&](const std::string& code) {
        const auto it = texts.find(code);
        if (it == texts.end() || it->second.Body.empty()) missing.push_back(code);
    };
    auto needEither = [&](const std::string& a, const std::string& b) {
        if (!texts.count(a) && !texts.count(b)) missing.push_back(a + " or " + b);
    };
    // Placements, house positions and overlays of the topic points.
    for (const std::string p : {"SU", "MO", "ME", "VE", "MA"}) {
        for (const auto& s : Signs) need(p + s);
        for (int h = 1; h <= 12; ++h) need(p + Two(h));
    }
    for (const std::string p : {"SU", "MO", "ME", "VE", "MA", "AS", "JU", "SA"})
        for (int h = 1; h <= 12; ++h) need(p + "X" + Two(h) + "Z");
    for (const std::string p : {"SU", "MO", "ME", "VE", "MA", "AS", "JU", "SA"}) need(p + "X99Z");
    for (const auto& s : Signs) need("DS" + s);
    for (int h = 1; h <= 12; ++h) need("DR" + Two(h));
    for (int i = 0; i < 12; ++i) need(Points[size_t(i)] + "07/D");
    // Natal aspects of the topic points with either tone, in either order.
    for (const std::string p : {"SU", "MO", "ME", "VE", "MA", "AS", "DR"})
        for (int i = 0; i < 11; ++i)
            for (const std::string t : {"+", "-"})
                if (Points[size_t(i)] != p) needEither(p + t + Points[size_t(i)], Points[size_t(i)] + t + p);
    // Cross aspects of every point the builders and the report walk.
    for (const auto& p : Points)
        for (const auto& q : Points)
            for (const std::string t : {"+", "-"}) need(p + "X" + t + q + "Z");
    // Keyword texts of the %PS and %DR markers.
    for (int i = 0; i < 14; ++i)
        for (const auto& s : Signs) need(Points[size_t(i)] + s + "/K");
    for (const auto& s : Signs) need("DR" + s + "/K");
    // Sign pairs of one point in both charts (mutual texts, graph centre buttons).
    for (const std::string p : {"SU", "MO", "ME", "VE", "MA", "DS", "MC"})
        for (const auto& a : Signs)
            for (const auto& b : Signs) needEither(p + a + "/" + p + b, p + b + "/" + p + a);
    // Pair texts.
    for (int i = 0; i < 14; ++i)
        for (int j = 0; j < 14; ++j)
            needEither(Points[size_t(i)] + "/" + Points[size_t(j)],
                       Points[size_t(j)] + "/" + Points[size_t(i)]);
    // Fixed texts, the compatibility graph's levels and the element and modality classes.
    for (int n = 1; n <= 54; ++n) need("Q" + Two(n));
    for (const std::string c : {"A", "B", "C", "D", "E"}) {
        need("8P" + c);
        need("8N" + c);
        for (int row = 1; row <= 7; ++row) need(std::to_string(row) + "X" + c);
        for (const std::string q : {"C", "S", "M", "A", "F", "W", "E"}) {
            need("X" + q + c);
            for (const std::string z : {"A", "B", "C", "D", "E"}) need("X" + q + c + "Z" + z);
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
    // The graph's cross-aspect lists show codes with a title only.
    for (const auto& [code, text] : texts)
        if (code.size() > 2 && code.substr(code.size() - 2) == "/G") {
            EXPECT_FALSE(text.Title.empty()) << code;
        }
}

// The window and the report print Title and MTitle above a text, so its first
// line must not say them again; mark-up words stand apart from the words they mark.
TEST(InterpretationTexts, NoTextRepeatsItsHeading) {
    std::vector<std::string> repeated, glued;
    for (const auto& [code, text] : ReadTexts()) {
        auto startsWith = [&](const std::string& head) {
            return !head.empty() && text.FirstLine.find(head) != std::string::npos &&
                   text.FirstLine.size() < head.size() + 24;
        };
        // A code without "/" (or with "/D") is headed by the report itself; only
        // other "/" codes may carry their own bold heading in the first line.
        const bool headed = code.find('/') == std::string::npos || code.find("/D") != std::string::npos;
        const bool boldLine = text.FirstLine.find("BoldStart") != std::string::npos &&
                              text.FirstLine.find("BoldEnd") != std::string::npos;
        if (startsWith(text.Title) || startsWith(text.MTitle) || (headed && boldLine))
            repeated.push_back(code);
        for (const std::string mark : {"BoldStart", "BoldEnd"})
            for (auto at = text.Body.find(mark); at != std::string::npos; at = text.Body.find(mark, at + 1)) {
                const auto end = at + mark.size();
                if ((at > 0 && text.Body[at - 1] != ' ') || (end < text.Body.size() && text.Body[end] != ' '))
                    glued.push_back(code);
            }
    }
    EXPECT_TRUE(repeated.empty()) << repeated.size() << " texts repeat their heading, first "
                                  << repeated.front();
    EXPECT_TRUE(glued.empty()) << glued.size() << " texts glue mark-up to words, first " << glued.front();
}
