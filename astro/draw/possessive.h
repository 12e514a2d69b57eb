#pragma once
// A name's possessive and the captions built with it, by the rules of the
// language: one place for the chart page, the interpretation window's list,
// the main window's list, the report and the text expander.

#include <functional>
#include <string>

class TLanguageTexts;

// A first name with the language's possessive ending (text 969), trailing
// blanks dropped: "Anna's", "Annas". Swedish leaves a name ending in "s", "x" or "z"
// alone ("Janos"); Danish and German put only an apostrophe after a name
// ending in a hissing sound ("Lars'", "Felix'", "Fritz'", "Strauß'");
// English after a name ending in "s" ("Lars'"), "'s" after x and z ("Felix's").
// Norwegian writes like Danish; Dutch "Anna's" after a vowel, "Peters" after a
// consonant, "Lars'" after a hissing sound; Finnish "Annan", "Larsin", "Mikon".
std::string PossessiveOfName(const std::string& country, const std::string& first,
                             const TLanguageTexts& language);

// A name followed by a text that begins with the possessive ending (text 969),
// as the chart page's "s horoskop" (text 999): the name's possessive and the
// rest of the text ("Lars' horoskop"). A text holding "%X" has the name put
// there ("Thème de %X": "Thème d'Anna"). Any other text follows the name
// unchanged.
std::string NameWithOwnedText(const std::string& country, const std::string& first, const std::string& text,
                              const TLanguageTexts& language);

using TDictionaryLookup = std::function<std::string(const std::string&)>;

// The caption of an interpretation code, A + B + C of the dictionary's words:
// first and second are the names of the charts the first and second point of
// a cross code belong to. After a name's possessive a point or house takes its
// owned form where the dictionary has one (key + "G": "Annas Sol", not "Annas
// Solen"). Languages that name the owner after the thing write "Vénus d'Anna".
// Cross codes of more than seven characters have no caption.
std::string CodeToCaption(const std::string& code, const std::string& first, const std::string& second,
                          const TLanguageTexts& language, const TDictionaryLookup& dict);
