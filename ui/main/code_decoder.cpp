#include "ui/main/code_decoder.h"

namespace {

// Characters from..from+count-1 (1-based); shorter or empty past the end.
std::string Chars(const std::string& s, std::size_t from, std::size_t count) {
    if (from < 1 || from > s.size()) return {};
    return s.substr(from - 1, count);
}

bool HasTone(const std::string& code) { return code.find_first_of("+-") != std::string::npos; }
bool IsCross(const std::string& code) { return code.find('X') != std::string::npos; }

// A name with one blank after it, at most 49 characters.
std::string NameWithBlank(const std::string& name) { return (name + " ").substr(0, 49); }

}  // namespace

cResult DecodeInterpretationCode(const std::string& code, const std::string& ownName,
                                 const std::string& partnerName) {
    cResult r;
    r.Point1 = Chars(code, 1, 2);
    if (IsCross(code)) {
        if (HasTone(code)) {
            r.Aspect = Chars(code, 4, 1);
            r.Point2 = Chars(code, 5, 2);
        } else {
            r.Aspect = "in ";
            r.Point2 = Chars(code, 4, 2);
        }
        r.OwnName = NameWithBlank(ownName);
        r.PartnerName = NameWithBlank(partnerName);
        r.Kind = "Cross";
    } else if (HasTone(code)) {
        r.Aspect = Chars(code, 3, 1);
        r.Point2 = Chars(code, 4, 2);
        r.Kind = "Asps";
    } else {
        r.Point2 = Chars(code, 3, 2);
        r.Kind = "Norm";
        r.OwnName = ownName;
    }
    return r;
}

std::string CodeToCaption(const std::string& code, const std::string& first, const std::string& second,
                          const std::string& own,
                          const std::function<std::string(const std::string&)>& dict) {
    std::string a, b, c;
    if (!IsCross(code)) {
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
            b = dict(Chars(code, 4, 1));
            c = second + own + " " + dict(Chars(code, 5, 2));
        } else {
            b = dict("IN");
            c = second + own + " " + dict(Chars(code, 4, 2));
        }
    }
    return a + b + c;
}
