/*
 * Cuts an interpretation code into pieces by position, looks each one up and joins the results
 * without adding spaces between them. An X anywhere makes it a cross code, whose third character
 * is skipped.
 */
#include "ui/main/code_decoder.h"

namespace {

// Characters from..from+count-1 (1-based); shorter or empty past the end.
std::string Chars(const std::string& s, std::size_t from, std::size_t count) {
    if (from < 1 || from > s.size()) return {};
    return s.substr(from - 1, count);
}

bool HasTone(const std::string& code) { return code.find_first_of("+-") != std::string::npos; }
bool IsCross(const std::string& code) { return code.find('X') != std::string::npos; }

}  // namespace

std::string CodeToCaption(const std::string& code, const std::string& first, const std::string& second,
                          const std::string& own,
                          const std::function<std::string(const std::string&)>& dict) {
    std::string a, b, c;
    if (!IsCross(code)) {
        // "AA+BB" gives the texts of AA, + and BB, while "AABB" has no tone and takes the text of
        // "IN" in the middle.
        a = dict(Chars(code, 1, 2));
        if (HasTone(code)) {
            b = dict(Chars(code, 3, 1));
            c = dict(Chars(code, 4, 2));
        } else {
            b = dict("IN");
            c = dict(Chars(code, 3, 2));
        }
    } else if (code.size() <= 7) {
        a = first + own + " " + dict(Chars(code, 1, 2));
        if (HasTone(code)) {
            // "AAX+BB" is read as AA, + and BB; "AAXBB" as AA, "IN" and BB.
            b = dict(Chars(code, 4, 1));
            c = second + own + " " + dict(Chars(code, 5, 2));
        } else {
            b = dict("IN");
            c = second + own + " " + dict(Chars(code, 4, 2));
        }
    }
    return a + b + c;
}
