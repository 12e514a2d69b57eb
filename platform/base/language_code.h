#pragma once
// The program's two-letter language codes ("DK", "GE", "GR", "HU", "UK", ...)
// and the rules of the languages they name: the ISO language the toolkit and
// the case mapping know them by, and capitals by the language's rules.

#include <string>
#include <string_view>

// The ISO 639 language of a program language code, with its region where
// the program's language is a region's ("pt_BR"); "en" for English and for
// an unknown code.
std::string IsoLanguageOf(std::string_view languageCode);

// The text in capitals by the rules of the language: every letter of every
// script keeps its accents ("SABINE JÜRGENS", "NAGY GÁBOR"), and Greek
// capitals drop the tonos as Greek typography writes them ("ΝΙΚΟΣ").
std::string UpperCaseIn(std::string_view utf8, std::string_view languageCode);
