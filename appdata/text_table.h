#pragma once
// TInterpTextTable: the look-ups the interpretation makes in the text table of
// the current language, one record per key on its "Code" index. FindCode
// (after UseCodeIndex) positions the table on the record of exactly that key and answers true; a
// key it lacks answers false and leaves the position where it was. The
// readers read the record the table stands on.

#include <string>
#include <vector>

// The paragraph mark of the stored texts: a line holding only it separates joined texts.
inline constexpr const char* ParagraphMark = "`";

class TInterpTextTable {
public:
    virtual ~TInterpTextTable() = default;
    // Makes "Code" the table's search order; every routine calls it before its
    // first FindCode, since other windows search the same table by other keys.
    virtual void UseCodeIndex() {}
    virtual bool FindCode(const std::string& code) = 0;
    virtual std::string Title() const = 0;
    virtual std::string MTitle() const = 0;
    // The text's lines; a read that fails raises.
    virtual std::vector<std::string> TextK() const = 0;
};
