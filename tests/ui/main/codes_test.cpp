// Interpretation codes read back: the decoder's fields and the captions.
#include <gtest/gtest.h>

#include <map>

#include "astro/draw/possessive.h"
#include "astro/language_texts.h"
#include "ui/interp/main_window.h"

namespace {

// The inner braces of a row fill the members of cResult in their declared order; the loop then
// compares the six fields by name.
struct DecodeCase {
    const char* code;
    cResult expected;
};

// An X after the first point gives Cross, and both names come back with a trailing blank. A sign
// straight after the first point gives Asps and empty names. The other rows are Norm, with the own
// name alone and no blank. SUX05Z has no sign, so its aspect is "in ".
TEST(CodeDecoder, SplitsEachKindOfCode) {
    const DecodeCase cases[] = {
        {"SUX+MOZ", {"SU", "MO", "+", "Cross", "Anna ", "Bo "}},
        {"VEX-MAZ/F", {"VE", "MA", "-", "Cross", "Anna ", "Bo "}},
        {"SUX05Z", {"SU", "05", "in ", "Cross", "Anna ", "Bo "}},
        {"SU+MO", {"SU", "MO", "+", "Asps", "", ""}},
        {"MO+SU", {"MO", "SU", "+", "Asps", "", ""}},
        {"SUAR", {"SU", "AR", "", "Norm", "Anna", ""}},
        {"SU07/D", {"SU", "07", "", "Norm", "Anna", ""}},
        {"S", {"S", "", "", "Norm", "Anna", ""}},
        {"", {"", "", "", "Norm", "Anna", ""}},
        {"SUX", {"SU", "", "in ", "Cross", "Anna ", "Bo "}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        const cResult r = DecodeInterpretationCode(c.code, "Anna", "Bo");
        EXPECT_EQ(r.Point1, c.expected.Point1);
        EXPECT_EQ(r.Point2, c.expected.Point2);
        EXPECT_EQ(r.Aspect, c.expected.Aspect);
        EXPECT_EQ(r.Kind, c.expected.Kind);
        EXPECT_EQ(r.OwnName, c.expected.OwnName);
        EXPECT_EQ(r.PartnerName, c.expected.PartnerName);
    }
}

// The added blank counts towards the limit: 48 letters and a blank just fit in 49, while the
// partner's 50 letters and a blank are cut from 51.
TEST(CodeDecoder, CrossNamesKeepAtMost49Characters) {
    const std::string longName(48, 'x');
    const cResult r = DecodeInterpretationCode("SUX+MOZ", longName, longName + "yz");
    EXPECT_EQ(r.OwnName, longName + " ");
    EXPECT_EQ(r.PartnerName.size(), 49u);
}

class EnglishPossessive : public TLanguageTexts {
public:
    std::string GetText(int id) const override { return id == 969 ? "'s" : std::string(); }
    std::string Country() const override { return "UK"; }
};

TEST(CodeToCaption, JoinsDictionaryWordsAndNames) {
    // Blanks around a joining word belong to the word itself, so the minus sign, missing here,
    // joins Sun and Moon without any.
    const std::map<std::string, std::string> words = {
        {"SU", "Sun"}, {"MO", "Moon"}, {"+", " in harmony with "}, {"IN", " in "}, {"05", "5th house"}};
    auto dict = [&](const std::string& key) {
        auto it = words.find(key);
        return it == words.end() ? key : it->second;
    };
    // A slash empties the caption of a code for two people, although the decoder still splits
    // VEX-MAZ/F into its fields.
    const struct {
        const char* code;
        const char* caption;
    } cases[] = {
        {"SU+MO", "Sun in harmony with Moon"},
        {"SU05", "Sun in 5th house"},
        {"SU-MO", "Sun-Moon"},  // a key the dictionary lacks stands for itself
        {"SUX+MOZ", "Anna's Sun in harmony with Bo's Moon"},
        {"SUX05Z", "Anna's Sun in Bo's 5th house"},
        {"SUX+MOZ/", ""},
        {"SUX05Z/FM", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CodeToCaption(c.code, "Anna", "Bo", EnglishPossessive(), dict), c.caption);
    }
}

}  // namespace
