#include <gtest/gtest.h>

#include "platform/base/code_page.h"
#include "platform/base/exceptions.h"

namespace {

struct TCodePageCase {
    TCodePage CodePage;
    std::string Bytes;
    std::string Utf8;
};

TEST(CodePage, ConvertsLettersOfEachLanguageBothWays) {
    const TCodePageCase cases[] = {
        {cpWestern,
         "K\xF8"
         "benhavn \x80 \xE9t\xE9",
         "København € été"},
        {cpCentralEuropean,
         "\xC1rv\xED"
         "zt\xFB"
         "r\xF5 t\xFC"
         "k\xF6rf\xFA"
         "r\xF3g\xE9p",
         "Árvíztűrő tükörfúrógép"},
        {cpGreek, "\xC1\xE8\xDE\xED\xE1", "Αθήνα"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        EXPECT_EQ(CodePageToUtf8(c.Bytes, c.CodePage), c.Utf8);
        EXPECT_EQ(Utf8ToCodePage(c.Utf8, c.CodePage), c.Bytes);
        EXPECT_TRUE(Utf8FitsCodePage(c.Utf8, c.CodePage));
    }
}

TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (TCodePage cp : {cpWestern, cpCentralEuropean, cpGreek}) {
        SCOPED_TRACE(cp);
        EXPECT_EQ(Utf8ToCodePage(CodePageToUtf8(all, cp), cp), all);
    }
}

TEST(CodePage, UnmappableAndMalformedBecomeQuestionMarks) {
    // a Greek letter in the western page, a CJK letter, and a stray continuation byte
    EXPECT_EQ(Utf8ToCodePage("a\xCE\xB1"
                             "b\xE4\xB8\xAD"
                             "c\x80"
                             "d",
                             cpWestern),
              "a?b?c?d");
    EXPECT_FALSE(Utf8FitsCodePage("Ω", cpWestern));
    EXPECT_EQ(Utf8ToCodePage("ő", cpWestern), "?");
    // a Latin letter has no place in the Greek page, though the page leaves 0xFF undefined
    EXPECT_EQ(Utf8ToCodePage("ÿ", cpGreek), "?");
    // truncated sequence at the end: nothing is cut silently
    EXPECT_EQ(Utf8ToCodePage("ab\xC3", cpWestern), "ab?");
}

TEST(CodePage, LanguagesAndUnsupportedPages) {
    EXPECT_EQ(CodePageOfLanguage("HU"), cpCentralEuropean);
    EXPECT_EQ(CodePageOfLanguage("gr"), cpGreek);
    EXPECT_EQ(CodePageOfLanguage("DK"), cpWestern);
    EXPECT_EQ(CodePageOfLanguage(""), cpWestern);
    EXPECT_THROW(CodePageToUtf8("x", 932), EConvertError);
    EXPECT_THROW(Utf8ToCodePage("x", 936), EConvertError);
}

// UTF-8 as a table's code page keeps every script; only malformed bytes
// are replaced, as for a single-byte page.
TEST(CodePage, Utf8KeepsEveryScript) {
    for (const char* text : {"Νίκος", "Kőrösi", "Łęczyca", "Řevnice", "İğdır", "Новоград", "中文"}) {
        EXPECT_TRUE(Utf8FitsCodePage(text, cpUtf8)) << text;
        EXPECT_EQ(Utf8ToCodePage(text, cpUtf8), text);
        EXPECT_EQ(CodePageToUtf8(text, cpUtf8), text);
    }
    EXPECT_FALSE(Utf8FitsCodePage("ab\xC3", cpUtf8));
    EXPECT_EQ(Utf8ToCodePage("ab\xC3", cpUtf8), "ab?");
    EXPECT_EQ(CodePageToUtf8("a\x80", cpUtf8), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf8FieldSize(48), 144);
    EXPECT_EQ(Utf8FieldSize(255), 512);
}

}  // namespace
