// The full-text word index of a table: splitting field texts into words,
// keeping one key per distinct word of every indexed field of every record
// in step with appends, modifies and deletes, and answering text searches.
//
// Key (68 bytes, compared byte by byte)
//   0      1    1
//   1      2    table field number, order-preserving 16-bit word
//   3      61   the word upper-cased under the table's locale, zero-padded
//   64     4    RecordID, order-preserving 32-bit integer
// The entry's value is the record's physical number.

#include <algorithm>
#include <cstring>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/key_encoding.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expr_links.h"
#include "dbengine/tables/data_cursor.h"

namespace {

// TEXTSEARCH and TEXTOCCURS of expressions whose reader object is a cursor
// (passed as its TSafeObject); any other reader object finds nothing.
class TCursorTextSearchLink : public TExpressionTextSearchLink {
public:
    // The return value tells whether the reader object could answer at all, and the match itself
    // goes into found. With no cursor behind readerObject, found keeps whatever the caller put
    // there.
    bool TextSearch(void* readerObject, const TExpToken& column, std::string_view search,
                    std::string_view columnText, bool& found) override {
        TDataCursor* c = CursorOf(readerObject);
        if (!c) return false;
        found = c->TextSearch(column.ColumnName, std::string(columnText), std::string(search));
        return true;
    }
    bool TextOccurs(void* readerObject, const TExpToken& column, std::string_view search,
                    std::string_view columnText, int32_t& count) override {
        TDataCursor* c = CursorOf(readerObject);
        if (!c) return false;
        count = c->TextOccurs(column.ColumnName, std::string(columnText), std::string(search));
        return true;
    }

private:
    // The pointer must have been passed as a TSafeObject pointer, because a cast back from void
    // cannot adjust an address of another base. IsValid has to come first: dynamic_cast reads the
    // object's type information, which is gone once the object is destroyed.
    static TDataCursor* CursorOf(void* readerObject) {
        auto* o = static_cast<TSafeObject*>(readerObject);
        return TSafeObject::IsValid(o) ? dynamic_cast<TDataCursor*>(o) : nullptr;
    }
};

constexpr int32_t TextKeySize = 68;
// Bytes 3 to 63 of the key, so that 1 + 2 + 61 + 4 gives TextKeySize. BuildTextKey fills at most
// 60 of them, which leaves at least one zero byte between the word and the RecordID.
constexpr int32_t TextWordBytes = 61;

}  // namespace

// The link is static because its address stays registered after this function returns. Calling it
// again with the link in place changes nothing.
void InstallTextSearchLink() {
    static TCursorTextSearchLink link;
    if (ExpressionTextSearchLink() != &link) SetExpressionTextSearchLink(&link);
}

// Gives the distinct upper-cased words of a text with their number of occurrences, sorted by word.
// The engine's filter runs first and its result is split into words; search tells the splitter
// that the text is a search text, where callers look for a trailing '*'. Without an engine or for
// an empty text the map is empty, so callers then add, delete or find nothing.
std::map<std::string, int32_t> TDataCursor::SplitTextWords(const std::string& fieldName,
                                                           const std::string& text, bool search) {
    std::map<std::string, int32_t> words;
    TDataEngine* e = DataEngine();
    if (!e || text.empty()) return words;
    // Has to run before IncludeChars and SpaceChars are passed on below, as it does before
    // StopWords is read in IsStopWord.
    GetTextIndexParams();
    uint32_t length = 0;
    const char* filtered = nullptr;
    e->FilterIndexText(TableName, fieldName, length, filtered, uint32_t(text.size()), text.data());
    // The filtered text is copied before its buffer is released. The filter may return the input
    // pointer itself, which belongs to text and must not be freed; any other pointer is taken over
    // here.
    std::string source(filtered, length);
    if (filtered != text.data()) std::free(const_cast<char*>(filtered));
    TLocaleStringList list;
    list.SetLocaleId(LocaleId);
    e->SplitIndexWords(TableName, fieldName, search, true, IncludeChars, SpaceChars, list,
                       uint32_t(source.size()), source.data());
    for (int i = 0; i < list.Count(); ++i) {
        std::string w = list[i];
        LocaleUpperCase(LocaleId, w);
        // Words that differ only in case meet here and their counts add up: "Cat" with 2 and "cat"
        // with 1 become CAT with 3.
        words[w] += int32_t(list.Value(i));
    }
    return words;
}

// The word must already be upper-cased under LocaleId, as SplitTextWords returns it. Each stop
// word is converted the same way before the comparison, so the case in the stop list does not
// matter.
bool TDataCursor::IsStopWord(const std::string& upperWord) {
    GetTextIndexParams();
    for (const auto& item : StopWords.Items()) {
        std::string s = item.Text;
        LocaleUpperCase(LocaleId, s);
        if (s == upperWord) return true;
    }
    return false;
}

void TDataCursor::BuildTextKey(int32_t field, const std::string& upperWord, int32_t recordID,
                               uint8_t* key) const {
    // The whole key is cleared first, since keys are compared byte by byte and leftovers of a
    // longer word in the reused buffer would make a different key. CAT fills bytes 3 to 5 and
    // leaves 6 to 63 zero. A word longer than 60 bytes is cut, so two words with the same first 60
    // bytes share one key per field and record.
    std::memset(key, 0, TextKeySize);
    key[0] = 1;
    EncodeWordKey(uint16_t(field), key + 1);
    std::memcpy(key + 3, upperWord.data(), std::min<size_t>(upperWord.size(), TextWordBytes - 1));
    EncodeIntegerKey(recordID, key + 64);
}

std::vector<int32_t> TDataCursor::TextIndexFields() const {
    std::vector<int32_t> fields;
    // Without a valid text index the list is empty, and the methods that loop over it do nothing.
    if (!states_[TextIndexSlot].Valid) return fields;
    const TIndexDefinition* d = IndexDef(TextIndexSlot);
    for (int i = 0; i < d->GetFieldCount(); ++i) fields.push_back(d->GetFieldNumber(i));
    return fields;
}

bool TDataCursor::IsTextIndexField(int32_t tableField) const {
    const std::vector<int32_t> fields = TextIndexFields();
    return std::find(fields.begin(), fields.end(), tableField) != fields.end();
}

// The text index must be selected already, which AddTextWords and ApplyTextChanges do. The slot is
// the record's physical number stored with the key, not an index slot. The existence test is
// needed because long words can be cut to the same key.
void TDataCursor::AddWords(int32_t field, int32_t slot, int32_t recordID, const std::string& text) {
    const TFieldDefinition* d = GetSourceFieldDef(field);
    for (const auto& [word, count] : SplitTextWords(d ? d->GetName() : std::string(), text, false)) {
        if (IsStopWord(word)) continue;
        BuildTextKey(field, word, recordID, keyA_.data());
        if (!KeyExists(keyA_.data())) InsertKey(keyA_.data(), slot);
    }
}

void TDataCursor::DeleteWords(int32_t field, int32_t recordID, const std::string& text) {
    const TFieldDefinition* d = GetSourceFieldDef(field);
    // Stop words are not skipped here, unlike in AddWords. A key that is not there is passed over,
    // so trying them costs a lookup and raises nothing.
    for (const auto& [word, count] : SplitTextWords(d ? d->GetName() : std::string(), text, false)) {
        BuildTextKey(field, word, recordID, keyA_.data());
        if (KeyExists(keyA_.data())) DeleteKey(keyA_.data());
    }
}

// Replaces the keys of the old text by those of the new one and returns whether a word other than
// a stop word was left to delete or add. Changing "red cat" to "cat dog" under one RecordID
// deletes RED and inserts DOG, while CAT is not touched.
bool TDataCursor::UpdateWords(int32_t field, int32_t slot, int32_t oldID, int32_t newID,
                              const std::string& oldText, const std::string& newText) {
    const TFieldDefinition* d = GetSourceFieldDef(field);
    const std::string name = d ? d->GetName() : std::string();
    std::map<std::string, int32_t> oldWords = SplitTextWords(name, oldText, false);
    std::map<std::string, int32_t> newWords = SplitTextWords(name, newText, false);
    // Words in both texts cancel out only while the RecordID stays the same. It is part of each
    // key, so with a new one all old keys have to go and all new ones have to be written.
    if (oldID == newID) {
        for (auto it = oldWords.begin(); it != oldWords.end();) {
            if (newWords.erase(it->first))
                it = oldWords.erase(it);
            else
                ++it;
        }
    }
    bool changed = false;
    for (const auto& [word, count] : oldWords) {
        if (IsStopWord(word)) continue;
        BuildTextKey(field, word, oldID, keyA_.data());
        DeleteKey(keyA_.data());  // 8965 when the key is missing
        changed = true;
    }
    for (const auto& [word, count] : newWords) {
        if (IsStopWord(word)) continue;
        BuildTextKey(field, word, newID, keyA_.data());
        if (!KeyExists(keyA_.data())) InsertKey(keyA_.data(), slot);
        changed = true;
    }
    return changed;
}

// Checks that each word of the text has a key for this record and physical number, stopping at the
// first one missing. The count in keys is raised before the lookup, so it includes the missing
// key. The index selected before is selected again at the end.
bool TDataCursor::VerifyWords(int32_t field, int32_t slot, int32_t recordID, const std::string& text,
                              int64_t* keys) {
    const TFieldDefinition* d = GetSourceFieldDef(field);
    const int32_t saved = IndexNumber;
    SelectIndex(TextIndexSlot);
    bool ok = true;
    for (const auto& [word, count] : SplitTextWords(d ? d->GetName() : std::string(), text, false)) {
        if (IsStopWord(word)) continue;
        if (keys) ++*keys;
        BuildTextKey(field, word, recordID, keyA_.data());
        if (!KeyExistsForRecord(keyA_.data(), slot)) {
            ok = false;
            break;
        }
    }
    SelectIndex(saved);
    return ok;
}

// ---------------------------------------------------------------------------
// Stored records (rebuilds, verification, removal)

TDataCursor::TFieldTexts TDataCursor::StoredRecordTexts(const uint8_t* record) {
    TFieldTexts texts;
    for (int32_t field : TextIndexFields()) {
        const TFieldDefinition* d = GetSourceFieldDef(field);
        // The byte at the field's offset is 0 when the field has no value; the value itself starts
        // one byte later.
        if (!d || record[d->GetOffset()] == 0) continue;
        if (d->GetDataType() == dtBlob) {
            // A blob whose 32-bit number after that byte is 0 or below is not opened and adds no
            // entry.
            if (LoadLE<int32_t>(record + d->GetOffset() + 1) > 0)
                texts.emplace_back(field, StoredBlobText(field, record));
        } else {
            texts.emplace_back(field, TextFieldValue(*d, record));
        }
    }
    return texts;
}

void TDataCursor::AddTextWords(const TFieldTexts& texts, int32_t slot, int32_t recordID) {
    if (texts.empty()) return;
    // The text index stays selected afterwards. RebuildRecordWords and DeleteRecordWords save and
    // restore the selection around these calls.
    SelectIndex(TextIndexSlot);
    for (const auto& [field, text] : texts) AddWords(field, slot, recordID, text);
}

void TDataCursor::DeleteTextWords(const TFieldTexts& texts, int32_t recordID) {
    if (texts.empty()) return;
    SelectIndex(TextIndexSlot);
    for (const auto& [field, text] : texts) DeleteWords(field, recordID, text);
}

void TDataCursor::RebuildRecordWords(const uint8_t* record, int32_t slot) {
    const int32_t saved = IndexNumber;
    AddTextWords(StoredRecordTexts(record), slot, GetRecordID(record));
    SelectIndex(saved);
}

// The counts of all fields add up in keys until the first field that fails, which ends the check.
bool TDataCursor::VerifyRecordWords(const uint8_t* record, int32_t slot, int64_t* keys) {
    for (const auto& [field, text] : StoredRecordTexts(record))
        if (!VerifyWords(field, slot, GetRecordID(record), text, keys)) return false;
    return true;
}

void TDataCursor::DeleteRecordWords(const uint8_t* record) {
    const int32_t saved = IndexNumber;
    DeleteTextWords(StoredRecordTexts(record), GetRecordID(record));
    SelectIndex(saved);
}

// ---------------------------------------------------------------------------
// Per record

std::string TDataCursor::TextFieldValue(const TFieldDefinition& d, const uint8_t* record) const {
    const uint8_t* at = record + d.GetOffset();
    if (at[0] == 0) return {};
    const char* s = reinterpret_cast<const char*>(at + 1);
    // A value that fills the field has no terminating zero, so the scan is bounded by the physical
    // size.
    return std::string(s, strnlen(s, d.GetPhysicalSize()));
}

std::string TDataCursor::StoredBlobText(int32_t field, const uint8_t* record) {
    // The blob is opened on a private copy, so the caller's record is left as it is. The open blob
    // is found by the address of the field inside that copy, which therefore must live until
    // FreeBlob; the text is taken out before that call.
    std::vector<uint8_t> copy(record, record + RecordSize);
    int32_t size = 0;
    OpenBlob(field, copy.data(), false, size, true, true, 1);
    const TBlobBuffer* b = FindOpenBlob(copy.data() + GetSourceFieldDef(field)->GetOffset());
    std::string text(b->Value.begin(), b->Value.end());
    FreeBlob(field, copy.data(), 0, true);
    return text;
}

// A null oldRecord stands for an append and a null newRecord for a delete; a modify passes both,
// and at least one must be given. The result holds old and new text per changed field, which
// ApplyTextChanges later turns into keys.
std::vector<TDataCursor::TTextChange> TDataCursor::CollectTextChanges(const uint8_t* oldRecord,
                                                                      const uint8_t* newRecord) {
    std::vector<TTextChange> changes;
    for (int32_t field : TextIndexFields()) {
        const TFieldDefinition* d = GetSourceFieldDef(field);
        if (!d) continue;
        TTextChange c;
        c.Field = field;
        if (d->GetDataType() == dtBlob) {
            const uint8_t* record = newRecord ? newRecord : oldRecord;
            const uint8_t* at = record + d->GetOffset();
            TBlobBuffer* b = FindOpenBlob(at);
            if (b) {
                // An open value changes words only when it was changed.
                if (!newRecord || !b->Modified) continue;
                c.OldText.assign(b->OpenedValue.begin(), b->OpenedValue.end());
                c.NewText.assign(b->Value.begin(), b->Value.end());
            } else if (LoadLE<int32_t>(at + 1) > 0 && (!oldRecord || !newRecord)) {
                // A stored value that comes with a record (a copy) or goes
                // with it brings or takes its words.
                (newRecord ? c.NewText : c.OldText) = StoredBlobText(field, record);
            } else {
                // In a modify, a blob that was not opened cannot have changed, so its words stay.
                continue;
            }
        } else {
            if (oldRecord) c.OldText = TextFieldValue(*d, oldRecord);
            if (newRecord) c.NewText = TextFieldValue(*d, newRecord);
            // Equal texts are skipped only in a modify. An append or delete of an empty value
            // still gets an entry, which later splits into no words.
            if (c.OldText == c.NewText && oldRecord && newRecord) continue;
        }
        changes.push_back(std::move(c));
    }
    return changes;
}

void TDataCursor::ApplyTextChanges(const std::vector<TTextChange>& changes, int32_t slot, int32_t oldID,
                                   int32_t newID, bool adding) {
    if (changes.empty()) return;
    SelectIndex(TextIndexSlot);
    for (const TTextChange& c : changes) {
        // The order of these tests matters: adding is decided first, then a newID of 0 means the
        // record goes away, and what remains is a modify. The text index is left selected for the
        // caller to switch back.
        if (adding)
            AddWords(c.Field, slot, newID, c.NewText);
        else if (newID == 0)
            DeleteWords(c.Field, oldID, c.OldText);
        else
            UpdateWords(c.Field, slot, oldID, newID, c.OldText, c.NewText);
    }
}

// ---------------------------------------------------------------------------
// Searching a text

bool TDataCursor::TextSearch(const std::string& fieldName, const std::string& fieldText,
                             const std::string& searchText) {
    // Every search word must be found, in any order, so a search text without words matches
    // everything. The field text "Red cats" matches "cat* red" but not "cat red", as CAT is not a
    // whole word there.
    const std::map<std::string, int32_t> fieldWords = SplitTextWords(fieldName, fieldText, false);
    for (const auto& [word, count] : SplitTextWords(fieldName, searchText, true)) {
        if (word.back() == '*') {
            // Stop words are not in the word index: a prefix matches only
            // the words it holds, as the index search does.
            const std::string prefix = word.substr(0, word.find_last_not_of('*') + 1);
            // The map is sorted, so the words with this prefix lie next to each other starting at
            // lower_bound.
            auto it = fieldWords.lower_bound(prefix);
            while (it != fieldWords.end() && it->first.compare(0, prefix.size(), prefix) == 0 &&
                   IsStopWord(it->first))
                ++it;
            if (it == fieldWords.end() || it->first.compare(0, prefix.size(), prefix) != 0) return false;
            continue;
        }
        // A stop word in the search text is ignored instead of failing the search, since the index
        // could not answer for it either.
        if (IsStopWord(word)) continue;
        if (!fieldWords.count(word)) return false;
    }
    return true;
}

// Adds up the occurrences of all search words, and a word that is absent adds 0. For "cat cat dog"
// a search for "cat dog" gives 2 + 1 = 3. A field word that matches two search words, as CAT does
// for "ca* cat", is counted for both.
int32_t TDataCursor::TextOccurs(const std::string& fieldName, const std::string& fieldText,
                                const std::string& searchText) {
    const std::map<std::string, int32_t> fieldWords = SplitTextWords(fieldName, fieldText, false);
    int32_t total = 0;
    for (const auto& [word, count] : SplitTextWords(fieldName, searchText, true)) {
        if (word.back() == '*') {
            const std::string prefix = word.substr(0, word.find_last_not_of('*') + 1);
            for (auto it = fieldWords.lower_bound(prefix);
                 it != fieldWords.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
                total += it->second;
            continue;
        }
        if (IsStopWord(word)) continue;
        auto it = fieldWords.find(word);
        if (it != fieldWords.end()) total += it->second;
    }
    return total;
}
