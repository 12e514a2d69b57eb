#pragma once
// Interpretation codes of the chart graphs: what a click on a compatibility
// bar or on an element or modality bar looks up in the text table.

#include <string>

// x rounded to a whole number, halves to the even neighbour.
int RoundHalfEven(double x);

// The overall harmony ('P') or tension ('N') score 0..100 as "8PA".."8PE" or
// "8NA".."8NE"; empty for a score outside 0..100.
std::string OverallScoreCode(char kind, double percent);

// The class "XA".."XE" of the mean of a partner's harmony and tension in one
// area; empty outside 0..100.
std::string AreaClass(double harmonyPercent, double tensionPercent);
// "01" below 35, "23" for 35..67, "45" for 68..100 (rounded); empty otherwise.
std::string LevelDigits(double percent);
// The planet-symbol codes of an area row: text code row + class ("4XA") and
// level code harmony digits + tension digits ("4523").
struct TSymbolCodes {
    std::string Text, Level;
};
TSymbolCodes PlanetSymbolCodes(int scoreRow, double harmonyPercent, double tensionPercent);

// The centre button: point code P with its sign codes S1 and S2 of the two
// charts: text code P S1 "/" P S2 and the reversed code P S2 "/" P S1.
struct TCentreCodes {
    std::string Text, Reversed;
};
TCentreCodes CentreButtonCodes(const std::string& point, const std::string& sign1, const std::string& sign2);

// The point code and score row of a compatibility bar 1..7 (empty, 0 outside).
std::string CompatibilityBarPoint(int bar);
int CompatibilityBarRow(int bar);

// A class letter "A".."E" of an element (element true) or modality score;
// empty above 68 or below 0.
std::string GroupScoreClass(bool element, double score);
// The two codes of an element or modality bar click: "X" + letter + class,
// then that + "Z" + the other partner's class ("XFC", "XFCZA").
struct TGroupCodes {
    std::string First, Second;
};
TGroupCodes GroupBarCodes(bool element, int cType, int score, double otherPercent);
