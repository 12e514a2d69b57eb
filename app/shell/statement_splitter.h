#pragma once

// Cuts the text a user types or a script holds into statements: a
// statement ends with ";" outside quotes ('...' or "...", a quote doubled
// inside stays in the text) and outside comments ("--" to the end of the
// line, "/* ... */"). A line that starts with "\" while no statement is
// open is a shell command of its own and needs no ";". Comments and blank
// text between statements are dropped; the ";" is not part of a statement.

#include <string>
#include <vector>

struct TShellInput {
    enum TKind { Statement, Command } Kind = Statement;
    std::string Text;
};

class TStatementSplitter {
public:
    // Takes one line (without its end) and returns what it completed.
    std::vector<TShellInput> AddLine(const std::string& line);
    // True while a statement is open (a continuation prompt is due).
    bool Pending() const;
    // The text of an open statement at the end of the input (a script's
    // last statement may lack its ";"); empty when none.
    std::string Finish();

private:
    enum TState { Plain, SingleQuote, DoubleQuote, BlockComment };
    std::string open_;
    TState state_ = Plain;
};
