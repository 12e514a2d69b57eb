/*
 * Reads interpretation texts by code from a table that the caller owns and must keep alive:
 * FindCode moves to a row, and the field readers then return that row's texts.
 */
#include "appdata/zid_text_table.h"

#include "appdata/zid_table.h"
#include "platform/base/code_page.h"
#include "platform/base/streams.h"
#include "platform/base/strings.h"

void TZidTextTable::UseCodeIndex() {
    if (!table_.Active()) table_.Open();
    table_.SetIndexFieldNames("Code");
}

bool TZidTextTable::FindCode(const std::string& code) {
    // Only a closed table gets the index here; one opened elsewhere needs UseCodeIndex first.
    if (!table_.Active()) UseCodeIndex();
    return table_.FindKey({code});
}

std::string TZidTextTable::Title() const { return table_.FieldByName("Title")->AsString(); }
std::string TZidTextTable::MTitle() const { return table_.FieldByName("MTitle")->AsString(); }

std::vector<std::string> TZidTextTable::TextK() const {
    TMemoryStream stream;
    table_.FieldByName("TextK")->SaveToStream(stream);
    // Writing left the position at the end, where the list would find nothing to read.
    stream.SetPosition(0);
    TStringList lines;
    lines.LoadFromStream(stream, CodePageOfLanguage(language_));
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i) out.push_back(lines.At(i));
    return out;
}
