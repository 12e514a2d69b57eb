#pragma once
// Matching a typed town name against the names of a state's towns. Names are
// compared folded: upper-case plain letters, accents dropped and other
// scripts transliterated, punctuation as blanks ("São Paulo", "Sao-Paulo"
// and "SAO PAULO" are one name; Greek as it is spoken today, Θεσσαλονίκη
// as Thessaloniki; "St", "St." and "Ste" as Saint). A name that folds equal to no town is
// never taken for another town: the closest names are offered instead.

#include <memory>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

class TPlaceNameFolder {
public:
    TPlaceNameFolder();
    ~TPlaceNameFolder();
    std::string operator()(const std::string& name) const;

private:
    std::unique_ptr<icu::Transliterator> plain_;
};

// A folded name with the words ST, STE and SAINTE as SAINT.
std::string SaintsSpelledOut(const std::string& folded);

// The edit distance of two folded names (bytes; folded names are ASCII).
std::size_t NameDistance(const std::string& a, const std::string& b);

// How far a name is from what was typed, both folded: the typed text may be
// the beginning of the name. Smaller is closer; 0 is the same name.
std::size_t NameCloseness(const std::string& typed, const std::string& name);

// The indices of the names closest to the typed one (folded), best first,
// at most count of them and none farther than a guess can be.
std::vector<std::size_t> ClosestNames(const std::string& typed, const std::vector<std::string>& foldedNames,
                                      std::size_t count);
