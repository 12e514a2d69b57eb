#pragma once
// TTransMsg: turns a stored interpretation or transit text into a personal
// one. Placeholders for the person ("%X"...) and the partner ("%Z"...) become
// names, possessives and pronouns in the gender of the person concerned.

#include <string>
#include <vector>

#include "astro/draw/possessive.h"
#include "platform/gui/canvas.h"

class THoroscope;
class TLanguageTexts;

class TTransMsg {
public:
    TTransMsg();

    std::vector<std::string> TransLines;  // the text to expand; the result replaces it
    TFont Font;
    bool LineBreaks = true;  // "`" becomes a line break
    int Tag = 0;             // free for the caller (the report keeps a target width here)
    // The mark that closes a heading in the text, when the text has headings:
    // the text after it starts a sentence, as after a full stop.
    std::string HeadingEnd;

    void SetMessageFont(const TFont& font);
    // chart is the "%X" person; the "%Z" person is chart's partner. otherChart
    // and which are kept for the caller and do not change the text.
    void ExpandPlaceholders(THoroscope* chart, THoroscope* otherChart, int which,
                            const TLanguageTexts& language);
    // Replaces every occurrence of token in text; a start form (when given)
    // replaces a token at the start of the text or of a sentence.
    static void ReplaceToken(std::string& text, const std::string& token, const std::string& normal,
                             const std::string& start, const std::string& headingEnd = {});

    THoroscope* LastChart() const { return chart_; }
    THoroscope* LastOtherChart() const { return other_; }
    int LastWhich() const { return which_; }

private:
    THoroscope* chart_ = nullptr;
    THoroscope* other_ = nullptr;
    int which_ = 0;
};
