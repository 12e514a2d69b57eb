/*
 * Splits an interpretation code into points, tone and kind by character position, then adds the
 * names of the two charts concerned. The member functions choose those charts and look codes up
 * among the entries, building on the free functions. The pointer to the current main window is
 * also kept here.
 */
#include "ui/interp/main_window.h"

#include "astro/horoscope.h"
#include "ui/interp/interp_codes.h"

cResult DecodeCodeParts(const std::string& code) {
    cResult r;
    r.Point1 = code.substr(0, 2);
    const bool hasTone = code.find_first_of("+-") != std::string::npos;
    // Cross is tested first because a code such as SUX+MO holds a tone as well. The tone at index
    // 3 puts the second point at index 4, giving MO; SUX05Z has none there, so 05 is read from
    // index 3.
    if (code.find('X') != std::string::npos) {
        r.Kind = "Cross";
        if (code.size() > 3 && (code[3] == '+' || code[3] == '-')) {
            r.Aspect = code.substr(3, 1);
            r.Point2 = code.substr(4, 2);
        } else {
            r.Aspect = "in ";
            r.Point2 = code.size() > 3 ? code.substr(3, 2) : "";
        }
    } else if (hasTone) {
        r.Kind = "Asps";
        r.Aspect = code.size() > 2 ? code.substr(2, 1) : "";
        r.Point2 = code.size() > 3 ? code.substr(3, 2) : "";
    } else {
        r.Kind = "Norm";
        r.Point2 = code.size() > 2 ? code.substr(2, 2) : "";
    }
    return r;
}

cResult DecodeInterpretationCode(const std::string& code, const std::string& ownName,
                                 const std::string& partnerName) {
    cResult r = DecodeCodeParts(code);
    const auto withBlank = [](const std::string& name) { return (name + " ").substr(0, 49); };
    if (r.Kind == "Cross") {
        r.OwnName = withBlank(ownName);
        r.PartnerName = withBlank(partnerName);
    } else if (r.Kind == "Norm") {
        r.OwnName = ownName;
    }
    return r;
}

cResult TInterpMainWindow::DecodeInterpretationCode(const std::string& code, int partner) const {
    if (partner != 2) partner = 1;
    const THoroscope* own = Chart(partner);
    // A linked partner chart wins over the couple's other slot; 3 - partner turns 1 into 2 and 2
    // into 1.
    const THoroscope* other = own && own->Partner() ? own->Partner() : Chart(3 - partner);
    return ::DecodeInterpretationCode(code, own ? own->FirstName() : "", other ? other->FirstName() : "");
}

bool TInterpMainWindow::HasInterpretation(std::string& code) const {
    const TInterpEntries* entries = InterpretationEntries();
    if (!entries) return false;
    if (entries->Contains(code)) return true;
    const cResult r = DecodeCodeParts(code);
    if (r.Kind != "Asps") return false;
    // SU+MO is retried as MO+SU; the caller's code changes only when that form is listed.
    const std::string reversed = r.Point2 + r.Aspect + r.Point1;
    if (!entries->Contains(reversed)) return false;
    code = reversed;
    return true;
}

namespace {
TInterpMainWindow* mainWindow = nullptr;
}

TInterpMainWindow* MainWindow() { return mainWindow; }
// The window is not owned here, so null must be set before it is destroyed.
void SetMainWindow(TInterpMainWindow* window) { mainWindow = window; }
