// Small words that change with the name or pronoun after them, and captions
// of languages that name the owner after the thing.
#include <gtest/gtest.h>

#include "astro/draw/possessive.h"
#include "astro/draw/word_joins.h"
#include "astro/language_texts.h"

namespace {

// Changes stand beside lookalikes that must stay: "si il" elides but "si Ilona" does not, "y
// hijos" changes but "y hielo" does not, and the y inside "muy" is no conjunction. The IT and UK
// rows must come back untouched.
TEST(WordJoins, FrenchElidesAndSpanishChangesItsConjunctions) {
    const struct {
        const char *Country, *Text, *Want;
    } cases[] = {
        {"FR", "le Soleil de Anna", "le Soleil d'Anna"},
        {"FR", "De Élodie vient la chaleur", "D'Élodie vient la chaleur"},
        {"FR", "la Lune de Hélène", "la Lune d'Hélène"},
        {"FR", "un sentiment de honte", "un sentiment de honte"},
        {"FR", "parce que elle sait", "parce qu'elle sait"},
        {"FR", "lorsque Anna parle, si il doute", "lorsqu'Anna parle, s'il doute"},
        {"FR", "jusque à la fin", "jusqu'à la fin"},
        {"FR", "le monde de Lars", "le monde de Lars"},
        {"FR", "si Ilona", "si Ilona"},
        {"SP", "Juan y Isabel", "Juan e Isabel"},
        {"SP", "Y Inés sabe", "E Inés sabe"},
        {"SP", "pareja y hijos y hielo", "pareja e hijos y hielo"},
        {"SP", "siete o ocho, Ana o Olga", "siete u ocho, Ana u Olga"},
        {"SP", "muy Isabel", "muy Isabel"},
        {"IT", "il Sole di Anna e Ines", "il Sole di Anna e Ines"},
        {"UK", "de Anna y Isabel", "de Anna y Isabel"},
    };
    for (const auto& c : cases) {
        std::string text = c.Text;
        // Works in place, hence the copy. Hélène is among the names passed and loses the e of "de"
        // before it, while the h of "honte" keeps it.
        ApplyWordJoins(c.Country, text, {"Hélène", "Anna"});
        EXPECT_EQ(text, c.Want) << c.Country << ": " << c.Text;
    }
}

// Only the country varies between instances, so differences between the captions below come from
// it.
class CaptionLanguage : public TLanguageTexts {
public:
    explicit CaptionLanguage(std::string country) : country_(std::move(country)) {}
    std::string GetText(int id) const override { return id == 969 ? "" : std::string(); }
    std::string Country() const override { return country_; }

private:
    std::string country_;
};

// Captions and titles put the owner after the thing in French, Italian,
// Spanish and Portuguese: "Vénus d'Anna trigone Mars de Lars".
TEST(WordJoins, CaptionsNameTheOwnerAfterTheThing) {
    // Unknown keys come back as they are, so a code split at the wrong place shows up in the
    // caption. In "VEX+MAZ" X stands for the first owner and Z for the second.
    const TDictionaryLookup dict = [](const std::string& key) -> std::string {
        if (key == "VE") return "Vénus";
        if (key == "MA") return "Mars";
        if (key == "+") return " trigone ";
        return key;
    };
    const struct {
        const char *Country, *Want;
    } cases[] = {{"FR", "Vénus d'Anna trigone Mars de Lars"},
                 {"IT", "Vénus di Anna trigone Mars di Lars"},
                 {"SP", "Vénus de Anna trigone Mars de Lars"},
                 {"BR", "Vénus de Anna trigone Mars de Lars"}};
    for (const auto& c : cases)
        EXPECT_EQ(CodeToCaption("VEX+MAZ", "Anna", "Lars", CaptionLanguage(c.Country), dict), c.Want)
            << c.Country;
    // %X gives way to the name and the join follows: "de Anna" becomes "d'Anna", while the Italian
    // "di Anna" stays.
    EXPECT_EQ(NameWithOwnedText("FR", "Anna", "Thème de %X", CaptionLanguage("FR")), "Thème d'Anna");
    EXPECT_EQ(NameWithOwnedText("IT", "Anna", "Tema di %X", CaptionLanguage("IT")), "Tema di Anna");
}

}  // namespace
