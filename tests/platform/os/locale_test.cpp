/*
 * Checks collation, code pages and byte-wise case mapping of the locale layer with words converted
 * by ICU. Words are written as UTF-8; InCodePage turns them into the bytes of a Windows code page,
 * and Collate compares two of them through the collation of a locale id. The case tests rewrite
 * such bytes in place and compare them with a converted expectation. The Unicode locale takes the
 * UTF-8 bytes as they are, and the thread test compares concurrent results with ones computed
 * beforehand on one thread.
 */
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os/locale.h"

namespace {

// UTF-8 test text in the single-byte code page of a locale.
std::string InCodePage(const char* utf8, uint16_t codePage) {
    // One error code runs through the whole chain: an ICU call that receives a failed code does
    // nothing, so the single check at the end covers each step. Test words must fit the 256-unit
    // buffers and exist in the code page, since the converter by default substitutes a missing
    // character without reporting an error.
    UErrorCode err = U_ZERO_ERROR;
    UChar wide[256];
    int32_t n = 0;
    u_strFromUTF8(wide, 256, &n, utf8, -1, &err);
    std::string name = "windows-" + std::to_string(codePage);
    UConverter* c = ucnv_open(name.c_str(), &err);
    char out[256];
    int32_t m = ucnv_fromUChars(c, out, sizeof(out), wide, n, &err);
    ucnv_close(c);
    EXPECT_TRUE(U_SUCCESS(err)) << utf8;
    return std::string(out, static_cast<size_t>(m));
}

int Collate(uint32_t id, const char* a, const char* b, bool ignoreCase = false) {
    const TOsCollation* c = OsGetCollation(id);
    EXPECT_NE(c, nullptr) << std::hex << id;
    // EXPECT_NE records the failure but does not leave the function, so the null case needs its
    // own exit. 99 also fails the callers that expect a negative result or zero.
    if (!c) return 99;
    // Compare takes raw bytes, so both words must be in the code page the collation itself
    // reports.
    std::string x = InCodePage(a, c->CodePage()), y = InCodePage(b, c->CodePage());
    return c->Compare(x.data(), x.size(), y.data(), y.size(), ignoreCase);
}

}  // namespace

// The order of these pairs is part of every index file built under the
// locale: a collation library that orders them differently must fail here.
TEST(OsLocale, WordPairsKeepTheirOrderPerLanguage) {
    struct Case {
        uint32_t locale;
        const char* before;
        const char* after;
    };
    // Each left word must sort strictly before the right one. In 0x0407 ü sorts like u, so "Muf"
    // precedes "Müller" (f before l); in 0x10407 it sorts like "ue", so "Müller" precedes "Muf" (e
    // before f). Hungarian "cs" is a letter after c, hence "czar" before "csak"; 0x040A treats
    // "ch" the same way, while 0x0C0A sorts it as c and h.
    const Case cases[] = {
        {0x0406, "zebra", "æble"}, {0x0406, "æble", "ørn"},     {0x0406, "ørn", "ål"},
        {0x0407, "Muf", "Müller"}, {0x10407, "Müller", "Muf"},  {0x10407, "Mueller", "Müllerin"},
        {0x0407, "Arzt", "Ärzte"}, {0x0408, "αλφα", "βητα"},    {0x0408, "ψ", "ωμέγα"},
        {0x040E, "cukor", "csak"}, {0x040E, "czar", "csak"},    {0x040E, "zebra", "zsák"},
        {0x040A, "cuna", "chico"}, {0x0C0A, "chico", "cuna"},   {0x040A, "luz", "llama"},
        {0x041D, "zebra", "åka"},  {0x041D, "åka", "ärt"},      {0x041D, "ärt", "öga"},
        {0x040B, "zeta", "äiti"},  {0x0409, "apple", "Banana"}, {0x0409, "abc", "ABC"},
        {0x0415, "lato", "łata"},  {0x0405, "hrad", "chata"},   {0x0419, "арбуз", "яблоко"},
    };
    for (const auto& c : cases) {
        // Both directions are checked, so a comparison that returns the same sign for swapped
        // arguments fails.
        EXPECT_LT(Collate(c.locale, c.before, c.after), 0) << std::hex << c.locale << " " << c.before;
        EXPECT_GT(Collate(c.locale, c.after, c.before), 0) << std::hex << c.locale << " " << c.after;
    }
}

TEST(OsLocale, AccentsAreIgnoredAndCaseOnlyWhenAsked) {
    EXPECT_EQ(Collate(0x0409, "resume", "résumé"), 0);
    EXPECT_NE(Collate(0x0409, "resume", "Resume"), 0);
    EXPECT_EQ(Collate(0x0409, "resume", "RÉSUMÉ", true), 0);
    // The sizes differ, 6 bytes against 7: ü expands to "ue" during comparison, so equality cannot
    // be decided by length.
    EXPECT_EQ(Collate(0x10407, "Müller", "Mueller", true), 0);
}

// The Unicode locale collates UTF-8 texts of any script in the
// language-neutral order; its case tables touch ASCII letters only, so a
// UTF-8 sequence is never broken by them.
TEST(OsLocale, TheUnicodeLocaleCollatesUtf8OfAnyScript) {
    const TOsCollation* c = OsGetCollation(UnicodeLocaleId);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->CodePage(), Utf8CodePage);
    // Passes the literals on without InCodePage, because this collation works on UTF-8 directly.
    auto compare = [c](std::string a, std::string b, bool ignoreCase) {
        return c->Compare(a.data(), a.size(), b.data(), b.size(), ignoreCase);
    };
    // "Łódź" precedes "Łuk" because ó ranks as o, ahead of u; the accent does not count.
    const std::pair<const char*, const char*> ordered[] = {
        {"Zoë", "Ωμέγα"}, {"Άλφα", "Βήτα"}, {"Łódź", "Łuk"}, {"Иван", "Яна"}, {"Abel", "Ábris"}};
    for (auto [before, after] : ordered) {
        EXPECT_LT(compare(before, after, false), 0) << before;
        EXPECT_GT(compare(after, before, false), 0) << after;
    }
    EXPECT_EQ(compare("ΝΊΚΟΣ", "νίκος", true), 0);
    EXPECT_NE(compare("ΝΊΚΟΣ", "νίκος", false), 0);
    // The two-byte ő and ö keep their lower case and Ö was upper case already, so just the ASCII
    // letters change and the byte length stays. The comparison above does fold Greek case, so it
    // reaches further than the byte table.
    std::string text = "Kőrösi Ödön";
    OsUpperCaseBytes(UnicodeLocaleId, text.data(), text.size());
    EXPECT_EQ(text, "KőRöSI ÖDöN");
}

TEST(OsLocale, UnknownIdsHaveNoCollationAndWesternCodePage) {
    EXPECT_EQ(OsGetCollation(0), nullptr);
    EXPECT_EQ(OsGetCollation(0x7777), nullptr);
    EXPECT_FALSE(OsIsLocaleSupported(0x7777));
    // Id 0 has a code page although it has no collation, so having the one does not imply the
    // other.
    EXPECT_EQ(OsLocaleCodePage(0), 1252);
    EXPECT_EQ(OsLocaleCodePage(0x0408), 1253);
    EXPECT_EQ(OsLocaleCodePage(0x040E), 1250);
}

TEST(OsLocale, CaseMappingIsOneToOnePerByte) {
    struct Case {
        uint32_t locale;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {0, "abcxyz", "ABCXYZ"},
        {0, "àéîõüÿšœž", "ÀÉÎÕÜŸŠŒŽ"},
        {0, "ß", "ß"},  // no single upper-case byte: stays
        {0x0408, "αβγωάέ", "ΑΒΓΩΆΈ"},
        {0x040E, "őű", "ŐŰ"},
        {0x0419, "яблоко", "ЯБЛОКО"},
    };
    for (const auto& c : cases) {
        uint16_t cp = OsLocaleCodePage(c.locale);
        std::string text = InCodePage(c.lower, cp);
        // Upper-casing overwrites the buffer byte by byte, so the text cannot grow; that is why ß
        // has to stay.
        OsUpperCaseBytes(c.locale, text.data(), text.size());
        EXPECT_EQ(text, InCodePage(c.upper, cp)) << c.lower;
        if (std::string(c.lower) != "ß") {
            OsLowerCaseBytes(c.locale, text.data(), text.size());
            EXPECT_EQ(text, InCodePage(c.lower, cp)) << c.upper;
        }
    }
}

// A case-insensitive key (the upper-case copy) and the comparison ignoring
// case agree: every character compares equal to its upper case, so texts
// whose upper-case copies are equal compare equal.
TEST(OsLocale, UpperCaseAgreesWithComparisonIgnoringCase) {
    size_t count = 0;
    const TOsLocaleInfo* locales = OsInstalledLocales(count);
    for (size_t i = 0; i < count; ++i) {
        const TOsCollation* c = OsGetCollation(locales[i].LocaleId);
        // Must stop the test here: the loop below dereferences the collation.
        ASSERT_NE(c, nullptr);
        const uint8_t* upper = OsUpperCaseTable(locales[i].LocaleId);
        // Byte 0 is left out; the other 255 values are tried as one-character texts, including
        // those above 127.
        for (int b = 1; b < 256; ++b) {
            const char x = static_cast<char>(b), y = static_cast<char>(upper[b]);
            EXPECT_EQ(c->Compare(&x, 1, &y, 1, true), 0) << locales[i].Code << " byte " << b;
        }
    }
    // Turkish: i and dotted I are one letter, dotless i and I another.
    const std::string lower = InCodePage("iı", 1254), upper = InCodePage("İI", 1254);
    std::string copy = lower;
    OsUpperCaseBytes(0x041F, copy.data(), copy.size());
    EXPECT_EQ(copy, upper);
    OsLowerCaseBytes(0x041F, copy.data(), copy.size());
    EXPECT_EQ(copy, lower);
}

TEST(OsLocale, LocaleZeroCaseTableIgnoresTheEnvironment) {
    // Under Turkish rules i would become a dotted capital İ, so a table built from the environment
    // would fail the check on 'i'.
    setenv("LC_ALL", "tr_TR.UTF-8", 1);
    const uint8_t* up = OsUpperCaseTable(0);
    EXPECT_EQ(up['i'], 'I');
    EXPECT_EQ(up[0xE4], 0xC4);  // ä
    EXPECT_EQ(up[0xB5], 0xB5);  // micro sign has no upper case in the code page
    // The variable belongs to the whole process and would reach later tests. The EXPECT checks
    // above never return early, so this line is reached even when they fail.
    unsetenv("LC_ALL");
}

TEST(OsLocale, InstalledListHoldsTheProgramLanguages) {
    size_t n = 0;
    const TOsLocaleInfo* list = OsInstalledLocales(n);
    for (uint32_t id : {0x0406u, 0x0809u, 0x040Cu, 0x0407u, 0x0408u, 0x0410u, 0x0416u, 0x040Au, 0x041Du,
                        0x040Bu, 0x0413u, 0x0414u, 0x0409u, 0x040Eu}) {
        bool found = false;
        for (size_t i = 0; i < n; ++i) found |= list[i].LocaleId == id;
        EXPECT_TRUE(found) << std::hex << id;
        EXPECT_NE(OsGetCollation(id), nullptr) << std::hex << id;
    }
    // The phone-book variant has an entry of its own, distinct from 0x0407.
    EXPECT_STREQ(OsFindLocale(0x10407)->Code, "DEP");
}

TEST(OsLocale, CollationsAreSharedSafelyBetweenThreads) {
    const uint32_t ids[] = {0x0406, 0x0407, 0x10407, 0x0408, 0x040E};
    std::vector<std::string> words;
    // Example: i = 3 gives 'd', byte 0xE4 and "10" (111 % 101). The high byte makes the outcome
    // depend on the code page: it is ä in 1252 and δ in 1253.
    for (int i = 0; i < 200; ++i)
        words.push_back(std::string(1, static_cast<char>('a' + i % 26)) + "\xE4" +
                        std::to_string(i * 37 % 101));
    auto results = [&](uint32_t id) {
        std::vector<int> r;
        const TOsCollation* c = OsGetCollation(id);
        // Compares neighbours, 199 pairs for 200 words, ignoring case on the odd ones so that both
        // modes run.
        for (size_t i = 0; i + 1 < words.size(); ++i)
            r.push_back(c->Compare(words[i].data(), words[i].size(), words[i + 1].data(), words[i + 1].size(),
                                   i % 2));
        return r;
    };
    std::vector<std::vector<int>> expected;
    // Computed before any thread starts, so the reference values come from undisturbed calls.
    for (uint32_t id : ids) expected.push_back(results(id));
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes its own element, so no lock is needed, and the
    // counters are read after the joins.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (size_t k = 0; k < std::size(ids); ++k)
                    if (results(ids[k]) != expected[k]) ++mismatches[t];
        });
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}
