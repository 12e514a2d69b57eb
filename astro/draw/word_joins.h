#pragma once
// Small words that change with the word after them, where that word is a
// name or a pronoun only the expansion of a text knows: French elides "de",
// "que", "lorsque", "puisque", "jusque" before a vowel ("d'Anna", "qu'elle")
// and "si" before "il"; Spanish writes "e" for "y" before an i sound ("Juan e
// Isabel") and "u" for "o" before an o sound. Languages that name the owner
// after the thing ("le Soleil d'Anna", "il Sole di Anna") build captions with
// OwnerAfterNoun.

#include <string>
#include <vector>

// Applies the joins of the language to an expanded text (UTF-8); names are the
// first names put in, before which French also elides ahead of a mute "h".
void ApplyWordJoins(const std::string& country, std::string& text, const std::vector<std::string>& names);

// "de Lars", "d'Anna" (French), "di Anna" (Italian), "de Ana" (Spanish,
// Portuguese); empty for a language that puts a possessive ending on the name.
std::string OwnerAfterNoun(const std::string& country, const std::string& first);
