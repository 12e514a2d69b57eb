/*
 * Splits input with a character-by-character state machine. AddLine takes one line per call and
 * carries the unfinished text and the quote or comment state over to the next call, so a line may
 * complete several statements or none. Pending reads that same state, and Finish hands over what
 * is left and resets it for new input.
 */
#include "app/shell/statement_splitter.h"

#include <cctype>

namespace {

std::string Trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

}  // namespace

// An open block comment counts as pending even without text, so a line in it that starts with a
// backslash is not taken for a command.
bool TStatementSplitter::Pending() const { return state_ != Plain || !Trimmed(open_).empty(); }

std::vector<TShellInput> TStatementSplitter::AddLine(const std::string& line) {
    std::vector<TShellInput> done;
    if (!Pending()) {
        const std::string trimmed = Trimmed(line);
        if (!trimmed.empty() && trimmed[0] == '\\') {
            open_.clear();
            done.push_back({TShellInput::Command, trimmed});
            return done;
        }
    }
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        switch (state_) {
        case BlockComment:
            if (c == '*' && next == '/') {
                state_ = Plain;
                ++i;
            }
            continue;
        case SingleQuote:
        case DoubleQuote:
            open_ += c;
            if (c == (state_ == SingleQuote ? '\'' : '"')) state_ = Plain;  // a doubled quote reopens
            continue;
        case Plain: break;
        }
        if (c == '-' && next == '-') break;  // the rest of the line is a comment
        if (c == '/' && next == '*') {
            state_ = BlockComment;
            ++i;
            continue;
        }
        // "select 1; select" completes "select 1" here and leaves " select" open for the next
        // line; a lone ";" yields nothing.
        if (c == ';') {
            const std::string text = Trimmed(open_);
            if (!text.empty()) done.push_back({TShellInput::Statement, text});
            open_.clear();
            continue;
        }
        if (c == '\'') state_ = SingleQuote;
        if (c == '"') state_ = DoubleQuote;
        open_ += c;
    }
    if (state_ == BlockComment) return done;
    // Keeps the words of two lines apart, and keeps a line break typed inside quotes.
    open_ += '\n';
    return done;
}

std::string TStatementSplitter::Finish() {
    std::string text = Trimmed(open_);
    open_.clear();
    state_ = Plain;
    return text;
}
