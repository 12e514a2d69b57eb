// The program's symbol fonts: a glyph byte draws the same picture whichever
// way the byte was decoded, and a picture unlike the plain text font's.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/text_ink.h"

namespace {

std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

class SymbolFontTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/DADA.TTF"));
        ASSERT_TRUE(LoadFontFile(std::string(ZID_PROGRAM_DIR) + "/ZEDUV.TTF"));
    }
};

TEST_P(SymbolFontTest, ByteCodesDrawTheSameGlyphInEveryDecoding) {
    const std::string face = GetParam();
    struct Case {
        unsigned char byte;
        char32_t cp1252;
    };
    // Scorpio (0x85), Uranus (0x86), Saturn (0x97), Sun (0xB8), Aries (0xF7).
    for (Case k :
         {Case{0x85, 0x2026}, Case{0x86, 0x2020}, Case{0x97, 0x2014}, Case{0xB8, 0xB8}, Case{0xF7, 0xF7}}) {
        SCOPED_TRACE(int(k.byte));
        std::string latin1 = TextInk(face, Utf8(k.byte));
        EXPECT_NE(latin1.find('#'), std::string::npos);
        EXPECT_EQ(latin1, TextInk(face, Utf8(k.cp1252)));
        EXPECT_EQ(latin1, TextInk(face, Utf8(0xF000 + k.byte)));
    }
}

TEST_P(SymbolFontTest, SymbolsAndAnglesReplaceThePlainCharacters) {
    const std::string face = GetParam();
    for (char32_t cp : {char32_t(0xB8), char32_t(0xF7), char32_t('}'), char32_t('['), char32_t('|')})
        EXPECT_NE(TextInk(face, Utf8(cp)), TextInk("DejaVu Sans", Utf8(cp))) << int(cp);
    // The angle at '[' reads MC, drawn from the face's own letters.
    EXPECT_NE(TextInk(face, "["), TextInk(face, "M"));
    // Letters stay letters.
    EXPECT_EQ(TextInk(face, "A").find('#') != std::string::npos, true);
}

INSTANTIATE_TEST_SUITE_P(Faces, SymbolFontTest, ::testing::Values("ZID Sans Serif", "ZID Serif"));

TEST(FontFile, MissingOrBrokenFileIsRefused) {
    EXPECT_FALSE(LoadFontFile("/nonexistent/NOFONT.TTF"));
    std::string path = ::testing::TempDir() + "not_a_font.ttf";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("plain text", f);
    std::fclose(f);
    EXPECT_FALSE(LoadFontFile(path));
    std::remove(path.c_str());
}

}  // namespace
