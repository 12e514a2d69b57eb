// CREATE TABLE, ALTER TABLE, CREATE INDEX, DROP INDEX, DROP TABLE and
// RENAME TABLE: the column and index clauses become the table layer's field
// and index definitions, and each statement is one call of the target
// table's cursor. The cursor is made at prepare; a statement opens the table
// (where the call wants it open) and closes it again, also when it fails.
#include <algorithm>

#include "dbengine/core/collation.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/opened_table.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"

namespace {

// Both limits are checked by Limited against std::string::size(), so they count bytes: a 60-byte
// name passes, a 61-byte one is refused.
constexpr std::size_t kMaxNameLength = 60;
constexpr std::size_t kMaxTextLength = 100;

// Lends the statement's password to the session while a table is created or
// rebuilt with it (the new files are opened under it), unless the session
// knows it already.
class TLentPassword {
public:
    // Whether to lend is settled once, here. Nothing is lent for an unencrypted table, an empty
    // password or a null session, and a password the session already holds is not added again, so
    // the destructor will not take it away from whoever added it.
    TLentPassword(TDataSession* session, bool encrypted, const std::string& password)
        : session_(session), password_(password),
          lent_(encrypted && !password.empty() && session && !session->HasPassword(password)) {
        if (lent_) session_->AddPassword(password_);
    }
    // Runs on the error path too, so a failed create or rebuild does not leave the password behind
    // in the session.
    ~TLentPassword() {
        if (lent_) session_->RemovePassword(password_);
    }
    // A copy would carry the same lent_ flag and remove the password a second time.
    TLentPassword(const TLentPassword&) = delete;
    TLentPassword& operator=(const TLentPassword&) = delete;

private:
    TDataSession* session_;
    // A copy of its own, not a reference: AlterTable moves the structure that holds the password
    // into the cursor call while this object is still alive.
    std::string password_;
    bool lent_;
};

// The key field number of a column name: a field of the list, RecordID or
// RecordHash; 0 when it is none of them.
std::uint16_t KeyFieldNumber(const std::string& name, const std::vector<TFieldDefinition>& fields) {
    // The column list is searched first, so a real column named RecordID or RecordHash wins over
    // the built-in key field. The result is the field's number, not its place in the list; the two
    // differ once columns have been moved or dropped.
    for (const TFieldDefinition& d : fields)
        if (SameTextShort(d.GetName(), name)) return static_cast<std::uint16_t>(d.GetNumber());
    if (SameTextShort(name, "RecordID")) return KeyFieldRecordID;
    if (SameTextShort(name, "RecordHash")) return KeyFieldRecordHash;
    return 0;
}

// Gives the place in the list, not the field number; fields.size() means not found, and callers
// must test for it before indexing.
std::size_t FindField(const std::vector<TFieldDefinition>& fields, const std::string& name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameTextShort(fields[i].GetName(), name)) return i;
    return fields.size();
}

// Where AT n puts a definition among count others: n counts from 1; 0 (no
// AT) and a place beyond the last put it at the end.
std::size_t PlaceOf(std::uint16_t position, std::size_t count) {
    // With two others, AT 1 gives 0 (the front), AT 3 gives min(2, 2) = 2 (the end) and AT 9 gives
    // min(8, 2) = 2 as well. The result is thus a valid insert offset from 0 to count.
    return position == 0 ? count : std::min<std::size_t>(position - 1u, count);
}

}  // namespace

// ---- shared ----------------------------------------------------------------------

void TDataQuery::ExecuteTableStatement() {
    // The statement methods below dereference ResultTable without testing it again; this check is
    // what they rely on.
    if (!ResultTable) PlanError("Invalid use of a statement without a database");
    RowsAffected = 0;
    switch (Kind) {
    case skCreateTable: CreateTable(); break;
    case skAlterTable: AlterTable(); break;
    case skEmptyTable: EmptyTable(); break;
    case skOptimizeTable: OptimizeTable(); break;
    case skExportTable: ExportTable(); break;
    case skImportTable: ImportTable(); break;
    case skVerifyTable: VerifyTable(); break;
    case skRepairTable: RepairTable(); break;
    case skUpgradeTable: UpgradeTable(); break;
    case skDropTable: DropTable(); break;
    case skRenameTable: RenameTable(); break;
    case skCreateIndex: CreateIndex(); break;
    case skDropIndex: DropIndex(); break;
    default: break;
    }
    // Reached only when the statement did not throw, so a failed one leaves the flag as it was.
    Executed = true;
}

// Sets the three flags on every call, whatever an earlier use of the cursor left in them. It has
// to come before the table is opened or the cursor's operation is called, and ResultTable must not
// be null.
TDataCursor& TDataQuery::TargetCursor() {
    TDataCursor& cursor = *ResultTable;
    cursor.Exclusive = true;
    cursor.TemporaryTable = false;
    cursor.SqlSource = false;
    return cursor;
}

bool TDataQuery::TargetTableExists() const {
    return ResultDatabase && ResultTable && ResultDatabase->TableExists(ResultTable->TableName);
}

// Without IF EXISTS the table is not looked up at all: the statement goes ahead and a missing
// table is left to the cursor call. Without a database the table counts as missing.
bool TDataQuery::SkipMissingTarget() const { return IfExists && !TargetTableExists(); }

// The handler captures the statement pointer by value rather than this query, so it can outlive
// the query but not the statement. A null statement makes it do nothing.
void TDataQuery::ForwardProgress(TDataCursor& cursor) const {
    const TQueryStatement* statement = Statement;
    cursor.SetProgressHandler([statement](int percent) {
        if (statement) statement->DoProgress(percent);
    });
}

// goOn and stopAsking are passed on by reference, so the statement's answer goes straight back to
// the cursor. With no statement they keep the values the cursor came with.
void TDataQuery::ForwardQuestion(TDataCursor& cursor) const {
    const TQueryStatement* statement = Statement;
    cursor.SetDataLostHandler(
        [statement](TDataLossCause cause, const std::string& context, bool& goOn, bool& stopAsking) {
            if (statement) statement->DoQuestion(cause, context, goOn, stopAsking);
        });
}

void TDataQuery::ForwardStepsAndLog(TDataCursor& cursor) const {
    const TQueryStatement* statement = Statement;
    cursor.SetSteppedProgressHandler([statement](const std::string& step, int percent) {
        if (statement) statement->DoSteppedProgress(step, percent);
    });
    cursor.SetLogHandler([statement](const std::string& text) {
        if (statement) statement->DoStatusMessage(text);
    });
}

// Returns the text so that the check can sit inside a setter call. The message quotes at most 64
// bytes: a 61-byte name is shown whole, a 150-byte description is cut after 64 and ends in dots.
std::string TDataQuery::Limited(const std::string& text, std::size_t limit, const char* what) const {
    if (text.size() > limit)
        PlanError(std::string(what) + " longer than " + std::to_string(limit) + " characters: '" +
                  text.substr(0, 64) + (text.size() > 64 ? "...'" : "'"));
    return text;
}

// ---- definitions -----------------------------------------------------------------

TFieldDefinition TDataQuery::MakeFieldDefinition(TCreateField& column, std::uint16_t number) const {
    // Called before the column's members are read below; this is why the column is taken by
    // non-const reference.
    column.FillDefinition(number);
    TFieldDefinition d;
    d.SetNumber(number);
    d.SetName(Limited(column.Name, kMaxNameLength, "Column name"));
    d.SetDescription(Limited(column.Description, kMaxTextLength, "Column description"));
    d.SetDataType(column.DataType);
    d.SetDataSubtype(column.Subtype);
    d.SetDeclaredSize(column.Size);
    d.SetDeclaredDecimals(column.Scale);
    d.SetRequired(column.NotNull);
    d.SetCharCase(column.CharCase);
    d.SetMinimum(Limited(column.MinimumText, kMaxTextLength, "Minimum value"));
    d.SetMaximum(Limited(column.MaximumText, kMaxTextLength, "Maximum value"));
    d.SetDefault(Limited(column.DefaultText, kMaxTextLength, "Default value"));
    d.SetCompression(column.Compression);
    // Comes last, once type, size, decimals and compression are set. Code that changes these on an
    // existing definition has to call it again, as ApplyColumnDefinitions does.
    d.ComputePhysical();
    return d;
}

TIndexDefinition TDataQuery::MakeIndexDefinition(const TCreateIndex& clause,
                                                 const std::vector<TFieldDefinition>& fields) const {
    TIndexDefinition d;
    d.SetName(Limited(clause.Name, kMaxNameLength, "Index name"));
    d.SetUnique(clause.Unique);
    d.SetCaseInsensitive(clause.NoCase);
    // The mask keeps the low two bits, so the cast only sees 0 to 3; a 5 would become 1.
    d.SetCompression(TIndexCompression(clause.Compression & 3));
    // Checked before the loop, so that the key positions set there stay below MaxKeyFields.
    if (clause.ColumnNames.size() > std::size_t(MaxKeyFields))
        ResultTable->Fail(ISAM_INDEXLIMIT, clause.Name);
    int i = 0;
    // The whole-index flag sorts every field descending: only when each is.
    bool allDescending = !clause.ColumnNames.empty();
    for (const TIndexColumnName& column : clause.ColumnNames) {
        // The index stores field numbers, so it stays attached to a column that is later moved or
        // renamed.
        const std::uint16_t number = KeyFieldNumber(column.Name, fields);
        if (number == 0)
            PlanError("Invalid field name '" + column.Name + "'" + " specified for index " + "'" +
                      clause.Name + "'");
        d.SetFieldNumber(i, number);
        d.SetFieldDescending(i, column.Descending);
        allDescending = allDescending && column.Descending;
        ++i;
    }
    // (A DESC, B DESC) sets the flag; (A DESC, B) leaves it off and only the per-field marks tell
    // the directions. An index without columns is not descending.
    d.SetDescending(allDescending);
    d.SetFieldCount(static_cast<std::uint8_t>(i));
    return d;
}

// Needs TextIndexDefinition to be set; both callers test it first. Name and compression are fixed
// here, and a direction given on a column is not carried over.
TIndexDefinition TDataQuery::MakeTextIndexDefinition(const std::vector<TFieldDefinition>& fields) const {
    TIndexDefinition d;
    d.SetName(TextIndexName);
    d.SetCompression(icFull);
    const auto& columns = TextIndexDefinition->ColumnNames;
    if (columns.size() > std::size_t(MaxKeyFields)) ResultTable->Fail(ISAM_INDEXLIMIT, TextIndexName);
    int i = 0;
    for (const TIndexColumnName& column : columns) {
        const std::uint16_t number = KeyFieldNumber(column.Name, fields);
        if (number == 0) PlanError("Invalid field name '" + column.Name + "'" + " specified for text index");
        d.SetFieldNumber(i++, number);
    }
    d.SetFieldCount(static_cast<std::uint8_t>(i));
    return d;
}

// ---- CREATE TABLE ----------------------------------------------------------------

void TDataQuery::CreateTable() {
    TDataCursor& cursor = TargetCursor();
    std::vector<TFieldDefinition> fields;
    // Numbers follow the order of the columns and start at 1, since 0 is KeyFieldNumber's answer
    // for an unknown name.
    for (auto& column : ColumnDefinitions)
        fields.push_back(MakeFieldDefinition(*column, static_cast<std::uint16_t>(fields.size() + 1)));
    // The slots have fixed roles: 0 is the primary index, the secondary ones follow from 1, and
    // the text index sits at TextIndexSlot. Slot 0 keeps the default primary unless the first
    // clause overwrites it.
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    indexes[0] = TIndexDefinition::DefaultPrimary();
    // The extra one is the primary index, which shares the clause list with the secondary ones.
    if (IndexDefinitions.size() > std::size_t(MaxSecondaryIndexes + 1)) cursor.Fail(ISAM_INDEXLIMIT);
    for (std::size_t slot = 0; slot < IndexDefinitions.size(); ++slot)
        indexes[slot] = MakeIndexDefinition(*IndexDefinitions[slot], fields);
    if (TextIndexDefinition) indexes[TextIndexSlot] = MakeTextIndexDefinition(fields);
    // Tested only after the definitions are built, so a wrong column or index clause is reported
    // even when the table already exists.
    if (IfNotExists && TargetTableExists()) return;

    // The first clause fills the primary slot and is not counted: three clauses give 2, one gives
    // 0, and none gives max(0, -1) = 0.
    const std::int32_t secondary = std::max<std::int32_t>(0, std::int32_t(IndexDefinitions.size()) - 1);
    TLocaleStringList words;
    words.SetLocaleId(LocaleId);
    for (const std::string& word : StopWords) words.Add(word);
    // Stands for "not given": a character set equal to a default-constructed one is passed as
    // null.
    const TCharSet none;
    TLentPassword lent(ResultDatabase ? ResultDatabase->Session : nullptr, Encrypted, Password);
    cursor.CreateTable(LocaleId, UserMajorVersion, indexes.data(), secondary, fields.data(),
                       std::int32_t(fields.size()), false, LastAutoInc, BlobBlockSize, IndexPageSize,
                       Description, Password, Encrypted, UserMinorVersion, StopWordsGiven ? &words : nullptr,
                       SpaceChars == none ? nullptr : &SpaceChars,
                       IncludeChars == none ? nullptr : &IncludeChars);
}

// ---- ALTER TABLE -----------------------------------------------------------------

void TDataQuery::ApplyColumnDefinitions(std::vector<TFieldDefinition>& fields) const {
    // New columns are numbered above the highest number in use at the start. With 1, 2 and 5
    // present, two added columns get 6 and 7, even if an earlier clause dropped 5, so no index can
    // take a new column for a dropped one.
    std::int32_t highest = 0;
    for (const TFieldDefinition& d : fields) highest = std::max(highest, d.GetNumber());
    // Clauses work in order on the same list, so each sees the places and names the earlier ones
    // left; after a rename, later clauses must use the new name.
    for (const auto& owned : ColumnDefinitions) {
        TCreateField& column = *owned;
        if (column.Add) {
            const TFieldDefinition d = MakeFieldDefinition(column, static_cast<std::uint16_t>(++highest));
            fields.insert(fields.begin() + std::ptrdiff_t(PlaceOf(column.Position, fields.size())), d);
            continue;
        }
        column.FillDefinition(0);
        const std::size_t at = FindField(fields, column.Name);
        if (at == fields.size()) PlanError("Column " + column.Name + " not found");
        if (column.Drop) {
            fields.erase(fields.begin() + std::ptrdiff_t(at));
            continue;
        }
        // Works on a copy that keeps its field number through a move, a rename or a change of
        // type, so index definitions that refer to the column still match.
        TFieldDefinition d = fields[at];
        // The column is taken out before the place is worked out, so AT counts the others. Moving
        // A to AT 3 in A, B, C leaves two, min(2, 2) = 2, and gives B, C, A.
        if (column.Position != 0) {
            fields.erase(fields.begin() + std::ptrdiff_t(at));
            fields.insert(fields.begin() + std::ptrdiff_t(PlaceOf(column.Position, fields.size())), d);
        }
        // dtUntyped means the clause names no type; the old type, subtype, size and decimals then
        // stay together.
        if (column.DataType != dtUntyped) {
            d.SetDataType(column.DataType);
            d.SetDataSubtype(column.Subtype);
            d.SetDeclaredSize(column.Size);
            d.SetDeclaredDecimals(column.Scale);
        }
        // From here on the Given flags tell an omitted property from one set to an empty or zero
        // value; omitted ones keep what the table has.
        if (!column.NewName.empty()) d.SetName(Limited(column.NewName, kMaxNameLength, "Column name"));
        if (column.DescriptionGiven)
            d.SetDescription(Limited(column.Description, kMaxTextLength, "Column description"));
        if (column.CharCaseGiven) d.SetCharCase(column.CharCase);
        if (column.NotNullGiven) d.SetRequired(column.NotNull);
        if (column.MinimumGiven) d.SetMinimum(Limited(column.MinimumText, kMaxTextLength, "Minimum value"));
        if (column.MaximumGiven) d.SetMaximum(Limited(column.MaximumText, kMaxTextLength, "Maximum value"));
        if (column.DefaultGiven) d.SetDefault(Limited(column.DefaultText, kMaxTextLength, "Default value"));
        if (column.CompressionGiven) d.SetCompression(column.Compression);
        d.ComputePhysical();
        // Looked up again because a move may have changed the place. The old name still finds it,
        // as a new name is so far only in the copy.
        fields[FindField(fields, column.Name)] = d;
    }
}

void TDataQuery::AlterTable() {
    TDataCursor& cursor = TargetCursor();
    TTableStructure s;
    std::vector<TIndexDefinition> indexes(IndexSlotCount);
    bool ownPrimary = false;
    {
        // This block only reads the present structure, with the statement's clauses taking
        // precedence. The table is closed again before the rebuild at the end.
        TOpenedTable table(cursor);
        // Encryption and password hang on the same flag, so a new setting is never paired with the
        // old password.
        s.Encrypted = EncryptedGiven ? Encrypted : cursor.GetEncrypted();
        s.Password = EncryptedGiven ? Password : cursor.GetPassword();
        s.LocaleId = LocaleGiven ? LocaleId : cursor.Table->GetLocaleID();
        s.IndexPageSize = IndexPageSizeGiven ? IndexPageSize : cursor.Table->GetIndexPageSize();
        s.BlobBlockSize = BlobBlockSizeGiven ? BlobBlockSize : cursor.Table->GetBlobBlockSize();
        s.Description = DescriptionGiven ? Description : cursor.GetDescription();
        s.UserMajorVersion = UserMajorVersionGiven ? UserMajorVersion : cursor.Table->GetUserMajorVersion();
        s.UserMinorVersion = UserMinorVersionGiven ? UserMinorVersion : cursor.Table->GetUserMinorVersion();
        s.Fields = cursor.FieldDefs;
        s.SecondaryCount = cursor.GetSecondaryIndexCount();
        // Slot 0 is the primary index, hence the <=: two secondary indexes fill slots 0, 1 and 2.
        // The definitions are copied by value because they are used after the table is closed.
        for (std::int32_t n = 0; n <= s.SecondaryCount; ++n)
            indexes[std::size_t(n)] = *cursor.Table->GetIndexDef(n);
        indexes[TextIndexSlot] = *cursor.Table->GetIndexDef(TextIndexSlot);
        ownPrimary = !cursor.IsPrimaryIndexDefault();
        table.Close();
    }
    // Columns come before indexes, so that a key clause can name a column added or renamed in the
    // same statement.
    ApplyColumnDefinitions(s.Fields);
    // Each clause here acts on the primary key in slot 0; secondary indexes are carried over. DROP
    // followed by ADD works, since the drop clears ownPrimary, while a second ADD is refused. A
    // clause without ADD replaces an existing key.
    for (const auto& clause : IndexDefinitions) {
        if (clause->Drop) {
            indexes[0] = TIndexDefinition::DefaultPrimary();
            ownPrimary = false;
            continue;
        }
        if (clause->Add && ownPrimary) PlanError("Cannot REDEFINE the primary key using the ADD keyword");
        indexes[0] = MakeIndexDefinition(*clause, s.Fields);
        ownPrimary = true;
    }
    if (TextIndexDefinition) indexes[TextIndexSlot] = MakeTextIndexDefinition(s.Fields);
    s.Indexes = std::move(indexes);
    s.LastAutoInc = LastAutoInc;
    if (StopWordsGiven) {
        s.StopWords.SetLocaleId(s.LocaleId);
        for (const std::string& word : StopWords) s.StopWords.Add(word);
    }
    s.SpaceChars = SpaceChars;
    s.IncludeChars = IncludeChars;
    s.NoBackup = NoBackup;
    ForwardProgress(cursor);
    ForwardQuestion(cursor);
    // Made after the clauses are resolved and kept until the rebuild returns or throws. It uses
    // the resulting password, which may be the table's present one.
    TLentPassword lent(ResultDatabase ? ResultDatabase->Session : nullptr, s.Encrypted, s.Password);
    cursor.AlterTable(std::move(s));
}

// ---- indexes ---------------------------------------------------------------------

void TDataQuery::CreateIndex() {
    TDataCursor& cursor = TargetCursor();
    if (IndexDefinitions.empty()) return;
    // Opened first because the field list used to resolve the column names comes from the open
    // cursor. An unknown column is therefore an error even when IF NOT EXISTS would skip the
    // index.
    TOpenedTable table(cursor);
    const TIndexDefinition d = MakeIndexDefinition(*IndexDefinitions.front(), cursor.FieldDefs);
    if (!(IfNotExists && cursor.IndexNameExists(IndexDefinitions.front()->Name))) {
        ForwardProgress(cursor);
        ForwardQuestion(cursor);
        cursor.AddSecondaryIndex(d);
    }
    table.Close();
}

void TDataQuery::DropIndex() {
    TDataCursor& cursor = TargetCursor();
    TOpenedTable table(cursor);
    const bool primary = SameTextShort(IndexName, "PRIMARY");
    // The default primary index counts as no primary key, so DROP INDEX IF EXISTS on PRIMARY does
    // nothing for such a table.
    const bool exists = primary ? !cursor.IsPrimaryIndexDefault() : cursor.IndexNameExists(IndexName);
    // Without IF EXISTS the call is made even for a missing index, leaving the outcome to the
    // cursor. The primary key is passed as an empty name.
    if (exists || !IfExists) cursor.DeleteIndex(primary ? std::string() : IndexName);
    table.Close();
}

// ---- DROP and RENAME -------------------------------------------------------------

void TDataQuery::DropTable() {
    // Tested before TargetCursor, so a skipped statement leaves the cursor's flags alone. The
    // table is not opened here, nor in RenameTable.
    if (SkipMissingTarget()) return;
    TargetCursor().DeleteTable();
}

void TDataQuery::RenameTable() {
    if (SkipMissingTarget()) return;
    TargetCursor().RenameTable(NewTableName);
}
