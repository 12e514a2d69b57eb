#pragma once
// The interpretation report's text: marked-up text in three holders (first
// partner's column, second partner's column, full width), written from lists
// of interpretation codes, and read back as printable lines.
//
// Mark-up inside a text: "`" ends a line and alone forms a line of its own;
// "|" ends a line after the words before it and stays at its end;
// "BoldStart" begins a bold line, "BoldEnd" ends one. CR, LF and the blank
// separate words; a bold mark glued to a word is read apart from it. Positions are 1-based byte positions; a
// returned line is empty, the paragraph mark alone, or words each followed by one blank. A word wider than
// the line is set alone on a line, cut at a character boundary when it does not fit at all.
//
// Widths are measured through a caller's function, which the report caches
// per font and token.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "astro/draw/trans_msg.h"

class THoroscope;
class TLanguageTexts;
class TInterpTextTable;

// S with every occurrence of oldPattern (any case) replaced, left to right,
// inserted text not rescanned.
std::string ReplaceAllText(const std::string& s, const std::string& oldPattern,
                           const std::string& newPattern);

// The next token of s from pos (1-based; advanced past it).
std::string GetNextToken(const std::string& s, int& pos);

// A text holder: lines, each followed by CR LF in its text.
struct TTextHolder {
    std::vector<std::string> Lines;
    TFont Font;
    std::string Text() const;
    void SetText(const std::string& text);
    void Add(const std::string& line) { Lines.push_back(line); }
    void Clear() { Lines.clear(); }
    bool Empty() const { return Lines.empty(); }
};

// The dictionary of the user's language: the word of a key (a point, sign
// or house code, "IN", "+", "-"), the key itself when it is missing.
class TReportDictionary {
public:
    virtual ~TReportDictionary() = default;
    virtual std::string LookupDictionary(const std::string& key) const = 0;
};

class TReportText {
public:
    using TMeasure = std::function<int(const std::string&)>;

    // The dictionary must outlive the text.
    TReportText(TInterpTextTable& texts, const TLanguageTexts& language, const TReportDictionary& dictionary);

    TTextHolder Memo1, Memo2, Memo3, t;
    TTransMsg Trans2;

    // The report's charts (chart 2 the partner or null) and the main window's slots 1 and 2.
    THoroscope* Chart1 = nullptr;
    THoroscope* Chart2 = nullptr;
    THoroscope* Slot1 = nullptr;
    THoroscope* Slot2 = nullptr;
    // The language the interpretation texts are written in, when it is not
    // the user's: their names and pronouns come from it (null: the user's).
    const TLanguageTexts* TextLanguage = nullptr;
    // The printer canvas width of a text in the current font; the canvas font for titles.
    TMeasure Measure;
    TFont CanvasFont;

    // Line-breaker state of the line last returned.
    bool BoldStart = false, BoldEnd = false;
    std::string LastToken;
    bool Bold() const { return BoldStart || BoldEnd; }

    // A new report: every keyword line may be printed again, once.
    void BeginReport() { keywordsGiven_.clear(); }
    void AddCodeTexts(const std::vector<std::string>& list, int mode);
    std::string CodeTitle(const std::string& code, int side);
    std::string DecodeCodeTitle(const std::string& code, int side) const;
    void ReplaceRulerPlaceholders(int mode, const std::string& lastCode);
    std::string GetNextLine(const std::string& s, int& pos, int mode, int maxWidth);

private:
    TTextHolder& Holder(int mode);
    void AddSlashHeading(TTextHolder& target);
    std::string StoredText(THoroscope* chart);
    const TLanguageTexts& PersonalisingLanguage() const { return TextLanguage ? *TextLanguage : language_; }
    // The keyword line (the "/K" text) of a point in its sign in the chart, or empty.
    std::string KeywordText(THoroscope* chart, const std::string& point);
    // Fills "%PS" in the entry's text (t) with the keyword line of the
    // entry's own point (the code's first two letters) in the side's chart,
    // the first time the report meets that chart's point; its later entries
    // go without it (a point with many contacts would repeat one paragraph).
    void InsertPointKeyword(int mode, const std::string& code);
    std::set<std::pair<const THoroscope*, std::string>> keywordsGiven_;
    TInterpTextTable& texts_;
    const TLanguageTexts& language_;
    const TReportDictionary& dictionary_;
};
