/*
 * Builds the report's marked-up text from lists of interpretation codes and cuts it into printable
 * lines. AddCodeTexts looks up each code, prepares its text in the shared scratch holder t and
 * appends it with marks to one of three holders; placeholders are expanded over the finished
 * holder, ruler texts last. GetNextLine later reads a holder's joined text through GetNextToken,
 * while the caller carries the position from call to call. Titles and texts read from the table
 * belong to the code found last, so the order of lookups matters throughout.
 */
#include "print/report_markup.h"

#include <cctype>

#include "appdata/text_table.h"
#include "astro/horoscope.h"
#include "astro/language_texts.h"
#include "platform/base/string_utils.h"

namespace {

const char Paragraph = '`';

// A tab is not among the separators and stays inside its word.
bool IsSeparator(char c) { return c == '\r' || c == '\n' || c == ' '; }

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string Part(const std::string& s, size_t from1, size_t count) {
    if (from1 == 0 || from1 > s.size()) return "";
    return s.substr(from1 - 1, count);
}

// Length in bytes of the UTF-8 character that starts with lead.
size_t CharLength(unsigned char lead) {
    // The lead byte alone decides: 0xE2 gives 3. A stray continuation byte (0x80 to 0xBF) falls
    // through to 1, so a scan by this length still moves forward.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string ReplaceAllText(const std::string& s, const std::string& oldPattern,
                           const std::string& newPattern) {
    // An empty pattern would be found at the same place again and again, and the loop below would
    // not end.
    if (oldPattern.empty()) return s;
    // Lowering byte by byte keeps the length, so positions found in the lowered copy are valid in
    // s. The cast matters because tolower is undefined for negative values.
    auto lower = [](std::string v) {
        for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
        return v;
    };
    const std::string hay = lower(s), needle = lower(oldPattern);
    std::string out;
    size_t from = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, from)) {
        // The stretch between matches comes from s, not from the lowered copy, so its case
        // survives: "a%ps b%PS" with "X" for "%PS" becomes "aX bX".
        out.append(s, from, at - from);
        out += newPattern;
        from = at + needle.size();
    }
    out.append(s, from, std::string::npos);
    return out;
}

std::string GetNextToken(const std::string& s, int& pos) {
    std::string token;
    int i = pos < 1 ? 1 : pos;
    const int n = int(s.size());
    // Past the end pos stays as it was, and the empty token tells the caller to stop.
    if (i > n) return token;
    while (i <= n) {
        const char c = s[size_t(i - 1)];
        if (IsSeparator(c)) {
            // Separators before a token are skipped; one after it ends the token and is left
            // unread.
            if (!token.empty()) break;
            ++i;
        } else if (c == '|' || c == Paragraph) {
            // A mark touching a word ends that word unread, and the next call returns it as a
            // token of its own.
            if (!token.empty()) break;
            token = c;
            ++i;
            break;
        } else {
            // Stored texts may glue the bold marks to their words: they are read apart.
            if (token == "BoldStart") break;
            token += c;
            ++i;
            // The size test lets a bare "BoldEnd" through as a token. For "loveBoldEnd" read from
            // 1, i has reached 12 and steps back to 5, so this call returns "love" and the next
            // one "BoldEnd".
            if (token.size() > 7 && token.compare(token.size() - 7, 7, "BoldEnd") == 0) {
                i -= 7;
                token.resize(token.size() - 7);
                break;
            }
        }
    }
    pos = i;
    return token;
}

std::string TTextHolder::Text() const {
    std::string text;
    for (const std::string& line : Lines) text += line + "\r\n";
    return text;
}

// Undoes Text(): a closing CR LF adds no empty last line, but an empty line in the middle is kept,
// so "a", CR LF, CR LF, "b" gives three lines.
void TTextHolder::SetText(const std::string& text) {
    Lines.clear();
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            Lines.push_back(text.substr(from));
            break;
        }
        Lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
}

TReportText::TReportText(TInterpTextTable& texts, const TLanguageTexts& language,
                         const TReportDictionary& dictionary)
    : texts_(texts), language_(language), dictionary_(dictionary) {
    Trans2.LineBreaks = true;
    // A paragraph starts a sentence after its heading too.
    Trans2.HeadingEnd = "BoldEnd";
}

TTextHolder& TReportText::Holder(int mode) { return mode == 0 ? Memo1 : mode == 1 ? Memo2 : Memo3; }

// Takes the heading from the text itself: what stands before the first "|" of its first line goes
// between the bold marks, and the rest becomes body text. Without a "|" the heading is empty and
// the whole first line stays in the body.
void TReportText::AddSlashHeading(TTextHolder& target) {
    target.Add(std::string(1, Paragraph) + " BoldStart ");
    if (t.Lines.empty()) return;
    std::string& first = t.Lines.front();
    const size_t bar = first.find('|');
    target.Add(first.substr(0, bar == std::string::npos ? 0 : bar) + " BoldEnd ");
    if (bar != std::string::npos) first = first.substr(bar + 1);
    for (const std::string& line : t.Lines) target.Add(line);
    t.Clear();
}

// Refills the holder of the mode rather than adding to it, so an empty list leaves it empty. Codes
// the table lacks are skipped.
void TReportText::AddCodeTexts(const std::vector<std::string>& list, int mode) {
    TTextHolder& target = Holder(mode);
    target.Clear();
    if (list.empty()) return;
    texts_.UseCodeIndex();
    bool paragraph = false;
    std::string code;
    for (const std::string& entry : list) {
        // Set anew for each entry, so after the loop it tells about the last entry of the list.
        // The same holds for code, which the ruler step uses.
        paragraph = entry == "Q52" || entry == "Q01";
        code = !entry.empty() && entry[0] == '|' ? entry.substr(1) : entry;
        if (!texts_.FindCode(code)) continue;
        // Text and title are copied before InsertPointKeyword and CodeTitle run, because both look
        // up other codes and would change what the table returns.
        t.Lines = texts_.TextK();
        const std::string title = Trim(texts_.Title());
        if (mode != 2) InsertPointKeyword(mode, code);
        // Codes with a slash carry their heading in their own text; those with "/D" are headed
        // like plain codes.
        const bool slash = Contains(entry, "/") && !Contains(entry, "/D");
        if (mode == 0) {
            if (!slash) {
                std::string head = CodeTitle(code, 0);
                if (!title.empty()) head += "|" + title;
                target.Add(std::string(1, Paragraph) + " BoldStart " + head + " BoldEnd ");
                for (const std::string& line : t.Lines) target.Add(line);
            } else if (!t.Lines.empty()) {
                AddSlashHeading(target);
            }
        } else if (mode == 1) {
            if (slash) {
                AddSlashHeading(target);
            } else {
                target.Add(std::string(1, Paragraph) + " BoldStart " + CodeTitle(code, 1));
                if (!title.empty()) target.Add("|" + title);
                target.Add(" BoldEnd ");
                for (const std::string& line : t.Lines) target.Add(line);
            }
        } else {
            if (!title.empty())
                target.Add(" BoldStart " + title + " BoldEnd ");
            else if (!target.Empty())
                target.Add(" ");
            for (const std::string& line : t.Lines) target.Add(line);
        }
    }
    if (mode == 2 && paragraph) {
        // The min keeps the insert position valid for an empty holder, where the mark becomes the
        // first line.
        target.Lines.insert(target.Lines.begin() + std::min<size_t>(1, target.Lines.size()),
                            std::string(1, Paragraph));
        // Holds for the expansion just below; it is switched on again before the method ends.
        Trans2.LineBreaks = false;
    }
    if (Chart1 && !target.Empty()) {
        Trans2.TransLines = target.Lines;
        Trans2.SetMessageFont(target.Font);
        Trans2.Tag = 1024;
        // In the second partner's column the partner comes first in the expansion, so the text
        // speaks from that side.
        if (mode == 1 && Chart2)
            Trans2.ExpandPlaceholders(Chart2, Chart1, 1024, PersonalisingLanguage());
        else
            Trans2.ExpandPlaceholders(Chart1, Chart2, 1024, PersonalisingLanguage());
        target.Lines = Trans2.TransLines;
    }
    Trans2.LineBreaks = true;
    // Runs after the expansion because StoredText has already expanded what it inserts.
    ReplaceRulerPlaceholders(mode, code);
}

// Looks up the code and overwrites Trans2.TransLines, so a caller must load its own lines there
// after asking for titles, as AddCodeTexts does. Outside "DK" both slots must be filled, or the
// title is empty.
std::string TReportText::CodeTitle(const std::string& code, int side) {
    if (language_.Country() == "DK") return DecodeCodeTitle(code, side);
    if (!Slot1 || !Slot2) return "";
    texts_.FindCode(code);
    const std::string m = Trim(texts_.MTitle());
    if (m.empty()) return "";
    Trans2.TransLines = {m};
    Trans2.Tag = 1024;
    Trans2.SetMessageFont(CanvasFont);
    if (side == 0)
        Trans2.ExpandPlaceholders(Slot1, Slot2, 1, PersonalisingLanguage());
    else
        Trans2.ExpandPlaceholders(Slot2, Slot1, 1, PersonalisingLanguage());
    return Trans2.TransLines.empty() ? "" : Trans2.TransLines.front();
}

std::string TReportText::DecodeCodeTitle(const std::string& code, int side) const {
    THoroscope* own = side == 0 ? Slot1 : Slot2;
    THoroscope* other = side == 0 ? Slot2 : Slot1;
    const std::string ownName = own ? own->FirstName() : "", otherName = other ? other->FirstName() : "";
    return CodeToCaption(code, ownName, otherName, language_,
                         [this](const std::string& key) { return dictionary_.LookupDictionary(key); });
}

// The key is point, sign code and "/K": if the chart gives "LE" for "SU", the text "SULE/K" is
// sought.
std::string TReportText::KeywordText(THoroscope* chart, const std::string& point) {
    try {
        if (!texts_.FindCode(point + chart->SignCodeOf(point) + "/K")) return "";
        return StoredText(chart);
    } catch (const std::exception&) {
        return "";  // a point the chart does not know has no keyword line
    }
}

void TReportText::InsertPointKeyword(int mode, const std::string& code) {
    THoroscope* chart = mode == 0 ? Slot1 : Slot2;
    if (!chart) return;
    bool looked = false;
    std::string keyword;
    for (std::string& line : t.Lines) {
        if (!Contains(line, "%PS")) continue;
        // The emplace succeeds once per chart and point, and it is tried only when a line holds
        // "%PS", so entries without the placeholder do not use up the chance. The looked flag lets
        // further lines of the same entry reuse the keyword.
        if (!looked && keywordsGiven_.emplace(chart, code.substr(0, 2)).second)
            keyword = KeywordText(chart, code.substr(0, 2));
        looked = true;
        line = ReplaceAllText(line, "%PS", keyword);
    }
}

std::string TReportText::StoredText(THoroscope* chart) {
    TTextHolder k;
    k.Lines = texts_.TextK();
    // The inserted text is personal like the text around it.
    THoroscope* other = chart == Slot1 ? Slot2 : Slot1;
    // A separate expander leaves the lines, font and tag of Trans2 alone.
    TTransMsg expander;
    expander.TransLines = k.Lines;
    expander.ExpandPlaceholders(chart, other, 1024, PersonalisingLanguage());
    k.Lines = expander.TransLines;
    return k.Text();
}

void TReportText::ReplaceRulerPlaceholders(int mode, const std::string& lastCode) {
    if (mode == 2) return;
    TTextHolder& holder = Holder(mode);
    THoroscope* chart = mode == 0 ? Slot1 : Slot2;
    if (!chart) return;
    // Works on a joined copy, so an inserted text of several lines is split into lines again by
    // SetText at the end.
    std::string s = holder.Text();
    try {
        if (Contains(s, "%DR")) {
            const std::string r = chart->DescendantRulerCode();
            const std::string k = "DR" + chart->SignCodeOf(r) + "/K";
            if (texts_.FindCode(k)) s = ReplaceAllText(s, "%DR", StoredText(chart));
        }
        // A "%PS" still standing here takes the point of the list's last code.
        if (Contains(s, "%PS")) {
            const std::string q = lastCode.substr(0, 2);
            const std::string k = q + chart->SignCodeOf(q) + "/K";
            if (texts_.FindCode(k)) s = ReplaceAllText(s, "%PS", StoredText(chart));
        }
    } catch (const std::exception&) {
        return;  // a failed read leaves the holder as it was
    }
    holder.SetText(s);
}

// Adds tokens while they fit and moves pos just past the last one accepted, so a token that ends
// the line unread opens the next.
std::string TReportText::GetNextLine(const std::string& s, int& pos, int /*mode*/, int maxWidth) {
    std::string line;
    BoldStart = BoldEnd = false;
    bool printable = false;
    for (char c : s)
        if (static_cast<unsigned char>(c) > ' ') printable = true;
    if (!printable) return line;
    if (pos < 1) pos = 1;
    int i = pos, last = i, width = 0;
    std::string token;
    const int n = int(s.size());
    while (i <= n) {
        // A "|" was added to the line in the round before and closes it here.
        if (!token.empty() && token[0] == '|') break;
        token = GetNextToken(s, i);
        if (token.empty()) break;
        if (token.size() == 1 && token[0] == Paragraph) {
            // After words the paragraph mark stays unread, and the next call returns it alone as
            // an empty line.
            if (line.empty()) {
                line = token;
                last = i;
            }
            break;
        }
        if (token == "BoldStart") {
            if (!line.empty()) break;
            BoldStart = true;
            last = i;
            token.clear();
            continue;
        }
        if (token == "BoldEnd") {
            // The end mark is consumed with the line it closes, so that line counts as bold even
            // when the start mark stood on an earlier line.
            BoldEnd = true;
            last = i;
            break;
        }
        const int w = Measure ? Measure(token + " ") : 0;
        if (width + w > maxWidth) {
            if (line.empty()) {
                // A word wider than the line: as much of it as fits, at least one character.
                const int start = i - int(token.size());
                // The first character is taken whether it fits or not; otherwise pos would stand
                // still and the caller would loop.
                size_t take = CharLength(static_cast<unsigned char>(token[0]));
                // With letters and the blank 10 wide and maxWidth 35, "abcdef" yields "ab " (30),
                // since "abc " needs 40; the next call goes on at "c".
                for (size_t next = take; next < token.size();) {
                    next += CharLength(static_cast<unsigned char>(token[next]));
                    if (next > token.size() || Measure(token.substr(0, next) + " ") > maxWidth) break;
                    take = next;
                }
                // A broken character at the word's end may claim more bytes than the token has.
                take = std::min(take, token.size());
                line = token.substr(0, take) + " ";
                LastToken = line;
                last = start + int(take);
            }
            break;
        }
        width += w;
        line += token + " ";
        last = i;
        LastToken = token + " ";
    }
    pos = last;
    return line;
}
