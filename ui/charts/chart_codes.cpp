/*
 * Turns scores, signs and bar numbers into keys for the text table. Percentages are rounded to
 * whole numbers first, and both the range check and the band choice work on the rounded value. A
 * score out of range yields an empty string instead of the nearest band, and the longer codes are
 * then built without that part or left empty.
 */
#include "ui/charts/chart_codes.h"

#include <cmath>

// nearbyint follows the current floating-point rounding mode, by default to nearest with halves to
// even: 50.5 gives 50, 51.5 gives 52.
int RoundHalfEven(double x) { return int(std::nearbyint(x)); }

namespace {

// The class letter of a 0..100 score by the bands of the compatibility graph.
char BandLetter(int s) {
    if (s >= 66) return 'A';
    if (s >= 51) return 'B';
    if (s >= 41) return 'C';
    if (s >= 26) return 'D';
    return 'E';
}

bool InPercentRange(int s) { return s >= 0 && s <= 100; }

}  // namespace

std::string OverallScoreCode(char kind, double percent) {
    const int s = RoundHalfEven(percent);
    if (!InPercentRange(s)) return {};
    return std::string("8") + kind + BandLetter(s);
}

std::string AreaClass(double harmonyPercent, double tensionPercent) {
    // Rounded once, after halving: 80 and 51 give 65.5, then 66, so "XA".
    const int s = RoundHalfEven((harmonyPercent + tensionPercent) / 2);
    if (!InPercentRange(s)) return {};
    return std::string("X") + BandLetter(s);
}

std::string LevelDigits(double percent) {
    const int s = RoundHalfEven(percent);
    if (!InPercentRange(s)) return {};
    if (s < 35) return "01";
    if (s <= 67) return "23";
    return "45";
}

TSymbolCodes PlanetSymbolCodes(int scoreRow, double harmonyPercent, double tensionPercent) {
    // Text needs only the mean in range, Level needs both values: 120 and 60 average 90, which
    // sets Text but leaves Level empty.
    TSymbolCodes codes;
    const std::string cls = AreaClass(harmonyPercent, tensionPercent);
    if (!cls.empty()) codes.Text = std::to_string(scoreRow) + cls;
    const std::string h = LevelDigits(harmonyPercent), t = LevelDigits(tensionPercent);
    if (!h.empty() && !t.empty()) codes.Level = h + t;
    return codes;
}

TCentreCodes CentreButtonCodes(const std::string& point, const std::string& sign1, const std::string& sign2) {
    return {point + sign1 + "/" + point + sign2, point + sign2 + "/" + point + sign1};
}

std::string CompatibilityBarPoint(int bar) {
    static const char* const points[] = {"", "VE", "MA", "SU", "ME", "MO", "DS", "MC"};
    return bar >= 1 && bar <= 7 ? points[bar] : "";
}

int CompatibilityBarRow(int bar) {
    static const int rows[] = {0, 4, 5, 1, 3, 2, 6, 7};
    return bar >= 1 && bar <= 7 ? rows[bar] : 0;
}

std::string GroupScoreClass(bool element, double score) {
    if (score < 0 || score > 68) return {};
    // Four equal steps, then A up to 68: 16 is C for an element but D for a modality.
    const double step = element ? 8 : 10;
    static const char letters[] = "EDCB";
    for (int k = 0; k < 4; ++k)
        if (score < step * (k + 1)) return std::string(1, letters[k]);
    return "A";
}

TGroupCodes GroupBarCodes(bool element, int cType, int score, double otherPercent) {
    static const char* const modality = "CSM";
    static const char* const elements = "AFWE";
    const int groups = element ? 4 : 3;
    std::string letter;
    if (cType >= 1 && cType <= groups) letter = (element ? elements : modality)[cType - 1];
    TGroupCodes codes;
    codes.First = "X" + letter + GroupScoreClass(element, score);
    // Element type 2 with score 17 and the other partner at 40 gives "XFC" and "XFCZA"; without a
    // valid other score both codes are equal.
    const std::string other = GroupScoreClass(element, RoundHalfEven(otherPercent));
    codes.Second = codes.First + (other.empty() ? "" : "Z" + other);
    return codes;
}
