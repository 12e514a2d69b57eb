// The parsed form of one SQL statement. The grammar fills a tree from the
// text; the planner and the executors plan and run it and keep its result.
// One tree belongs to each statement handle; further trees hang below it for
// sub-selects, the query of INSERT ... SELECT and each member of a UNION.
//
// Ownership: a tree owns its sub-trees, its clause objects, its source
// tables and its expression trees; a tree whose parse failed keeps what was
// created so far and frees it with its statement. While a sub-tree is parsed
// the expression parser's current query points at it, and it is restored to
// the enclosing tree afterwards, also when the parse fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/core/utils.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/sql/query_clauses.h"
#include "dbengine/sql/row_set.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/index_file.h"

class TAppendBatch;
class TDataCursor;
struct TFieldDefinition;
class TDataDirectory;
class TExpToken;
class TCompiledCondition;
class TExpressionEvaluator;
class TFilter;
class TQueryStatement;
struct TExpressionSlot;

enum StatementKind : std::uint8_t {
    skNone = 0,
    skSelect = 1,
    skInsert = 2,
    skUpdate = 3,
    skDelete = 4,
    skCreateTable = 5,
    skAlterTable = 6,
    skEmptyTable = 7,
    skOptimizeTable = 8,
    skExportTable = 9,
    skImportTable = 10,
    skVerifyTable = 11,
    skRepairTable = 12,
    skUpgradeTable = 13,
    skDropTable = 14,
    skRenameTable = 15,
    skCreateIndex = 16,
    skDropIndex = 17,
    skStartTransaction = 18,
    skRollback = 19,
    skCommit = 20,
    skBackup = 21,   // no text parses to it
    skRestore = 22,  // no text parses to it
};

// The operation a statement kind asks the session's access check for; -1
// for the transaction statements, which ask nothing.
int AccessKindOf(std::uint8_t kind);

// Sub-query roles.
constexpr std::uint8_t kTopLevelQuery = 0;
constexpr std::uint8_t kInsertSelectQuery = 1;
constexpr std::uint8_t kInSubSelectQuery = 2;

// UNION member kinds.
constexpr std::uint8_t kUnionMember = 1;
constexpr std::uint8_t kUnionAllMember = 2;

// Longest ORDER BY and GROUP BY lists: what one index of the result table
// can hold beside its record id.
constexpr std::size_t kMaxOrderByColumns = 127;
constexpr std::size_t kMaxGroupByColumns = 128;

class TDataQuery {
public:
    explicit TDataQuery(TQueryStatement* statement);
    virtual ~TDataQuery();
    TDataQuery(const TDataQuery&) = delete;
    TDataQuery& operator=(const TDataQuery&) = delete;

    TQueryStatement* Statement;
    TDataQuery* ParentQuery = nullptr;
    std::vector<std::unique_ptr<TDataQuery>> SubQueries;
    std::vector<std::unique_ptr<TDataQuery>> UnionMembers;
    bool Executed = false;
    std::uint8_t Kind = skNone;
    bool Parenthesised = false;
    double ExecutionTime = 0;
    bool RequestLive = false;
    std::int32_t RowsAffected = 0;
    std::int32_t MaxRowCount = -1;
    bool Distinct = false;
    bool HasAvg = false;
    bool HasRunSum = false;
    bool HasCalculatedColumns = false;
    bool SeveralTables = false;
    bool NoJoinOptimize = false;
    bool HasWhere = false;
    bool HasHaving = false;
    bool HasOrderBy = false;
    std::vector<std::unique_ptr<TOrderByField>> OrderBy;
    bool OrderByNoCase = false;
    bool HasGroupBy = false;
    std::vector<std::unique_ptr<TGroupByField>> GroupBy;
    bool HavingGiven = false;
    bool LiveResult = false;
    bool SourceOwnedResult = false;
    std::uint8_t EmbeddedQuery = kTopLevelQuery;  // the sub-query role
    std::uint8_t ResultMode = 0;                  // 1 for the sub-select of an expression
    std::uint8_t UnionMemberKind = 0;
    std::string TargetTableName;
    std::string NewTableName;
    std::string IndexName;
    std::string FileName;
    char Delimiter = 0;
    bool WithHeaders = false;
    std::unique_ptr<std::vector<std::string>> ColumnNames;  // made on first use
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:mm:ss.zzz ampm";
    char DecimalSeparator = '.';
    bool ForceIndexRebuild = false;
    std::vector<std::unique_ptr<TSourceTable>> SourceTables;
    std::vector<std::unique_ptr<TSourceTable>> IdentityTables;
    std::vector<std::unique_ptr<TJoinExpression>> Joins;
    std::vector<std::unique_ptr<TResultField>> ResultColumns;
    std::vector<std::unique_ptr<TUpdateField>> UpdateColumns;
    std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
    std::vector<std::unique_ptr<TCreateField>> ColumnDefinitions;
    std::vector<std::unique_ptr<TCreateIndex>> IndexDefinitions;
    std::unique_ptr<TCreateIndex> TextIndexDefinition;
    TExpToken* WhereExpression = nullptr;
    TExpToken* HavingExpression = nullptr;
    TExpToken* JoinConditionExpression = nullptr;  // built by the planner
    TExpToken* RowFilter = nullptr;                // built by the planner
    bool Encrypted = false;
    std::string Password;
    std::int32_t LocaleId = 0;
    std::int32_t IndexPageSize = 4096;
    std::int32_t BlobBlockSize = 512;
    std::string Description;
    std::uint16_t UserMajorVersion = 1;
    std::uint16_t UserMinorVersion = 0;
    std::int32_t LastAutoInc = -1;  // -1: not given
    bool NoBackup = false;
    std::int32_t CommitInterval = 0;
    std::uint8_t Flush = 0;
    bool EncryptedGiven = false;
    bool LocaleGiven = false;
    bool IndexPageSizeGiven = false;
    bool BlobBlockSizeGiven = false;
    bool DescriptionGiven = false;
    bool UserMajorVersionGiven = false;
    bool UserMinorVersionGiven = false;
    bool CommitIntervalGiven = false;
    std::int32_t TopCount = -1;  // -1: none
    bool IfExists = false;
    bool IfNotExists = false;
    std::vector<std::string> StopWords;
    bool StopWordsGiven = false;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
    bool SelectAll = false;

    TDataQuery* AddSubQuery(std::unique_ptr<TDataQuery> query);
    TDataQuery* AddUnionMember(std::unique_ptr<TDataQuery> query);
    TSourceTable* GetFirstSourceTable() const;
    int GetProgressPercentStep() const;
    // Asks the session of the database whether the statement's kind may run.
    void CheckAccess(TDataDirectory* database) const;
    static std::string GetKindName(std::uint8_t kind);

    // --- the planner ---
    std::uint16_t SourceLevelLimit = 0;
    bool HasJoinConditions = false;
    bool HasRowFilter = false;
    bool AllAggregate = false;
    bool HasBlobColumns = false;
    bool HasCalculatedBlob = false;
    bool HasCountStar = false;
    bool UseAggregateShortcut = false;
    std::int32_t AggregateIndex = -1;
    bool OrderByIndexUsed = false;
    std::int32_t OrderByIndex = -1;
    bool CalculatedOrderBy = false;
    bool GroupByIndexUsed = false;

    // Opens every source table (writable for a live result or a data change),
    // numbers the levels by list position and takes the first table's locale.
    void OpenSourceTables();
    void OpenIdentTables();
    // At the start of an execution: counts and last values made current.
    void RefreshSourceTables();
    void RefreshIdentTables();
    void AllocSourceRecordBuffers();
    // Table by correlation name; an empty name gives the first table.
    TSourceTable* FindSourceTable(const std::string& correlation) const;
    // Table of a column and its field number. An unqualified column that
    // several tables have belongs to the table first in FROM order, whatever
    // order the planner has put the list in.
    TSourceTable* FindColumnTable(const std::string& correlation, const std::string& column,
                                  std::int32_t& fieldNumber) const;
    static bool ResolveSourceColumn(void* query, TExpToken* column);
    static bool ResolveResultColumn(void* query, TExpToken* column);
    // True when the expression uses columns of several tables; otherwise
    // correlation receives the one table's name (empty when none).
    bool GetReferencedTable(TExpToken* node, std::string& correlation) const;
    void RenumberLevels();
    void BuildJoinTree();
    void RemoveRedundantLinks();
    void ReverseJoin(std::uint8_t kind, TSourceTable* table);
    // Takes the node out of the WHERE tree at slot when it is consumed.
    // oneTable: the tree is known to use the columns of one table at most.
    bool AnalyzeWhere(TExpToken*& slot, bool oneTable = false);
    void CheckConditions();
    void BindHavingAggregates();

    // --- execution-time planning ---
    // Drops the filters of the last execution and the row filter.
    void ResetSourceFilters();
    // Hands the single-table WHERE conditions to their tables or to the row
    // filter; pass 1 and then pass 0, with the join reordering between.
    void ApplyWhereFilters(int pass);
    bool ShouldReorderJoins() const;
    void ReorderJoins();
    // How well the table's indexes serve a prepared condition on it: 0 when
    // no index helps. Every condition counts as 0 until the cursors rate them.
    std::uint8_t ConditionLevel(TSourceTable* table, TExpToken* prepared) const;

    // Queries over the join tree.
    bool IsJoinTarget(const TSourceTable* table, const TJoin* except = nullptr) const;
    bool IsJoinTargetOfKind(const TSourceTable* table, std::uint8_t kind,
                            const TJoin* except = nullptr) const;
    TSourceTable* JoinSource(std::uint8_t kind, const TSourceTable* table) const;
    TSourceTable* JoinRoot(TSourceTable* table) const;
    bool IsDescendant(const TSourceTable* source, const TSourceTable* table) const;

    // --- the result set ---
    // The session's database of the result: for a statement's own result
    // the in-memory one named after the private folder (see OpenTargetTable).
    TDataDirectory* ResultDatabase = nullptr;
    // The cursor the rows are read through: the first source table's for a
    // live result, else ResultTable's.
    TDataCursor* ResultCursor = nullptr;
    std::unique_ptr<TDataCursor> ResultTable;     // the canned result table
    std::vector<TIndexDefinition> ResultIndexes;  // as the canned table was created
    std::int32_t LastResultIndex = 0;
    // IN (sub-select): the filter that the enclosing query keeps on this
    // query's result cursor, its expression replaced for every value tested.
    TFilter* SubSelectFilter = nullptr;
    // Whether a row of the result holds the comparison's value.
    bool FilterSubSelect(const TExpToken& comparison);
    void DropSubSelectFilter();
    // IN (sub-select) of a value in a canned result's column: found (true)
    // among the column's values, read into memory at the first test of an
    // execution; false for a comparison the lookup does not equate as = does.
    bool FindValueInResult(const TExpToken& comparison, bool& found);
    bool FindValueInResult(const TExpToken& value, const TExpToken& column, bool& found);
    void ReadResultKeys(const TFieldDefinition& column, std::uint8_t kind);
    void StartResultKeys(std::uint8_t kind);
    // Adds the key of the column's value in a result record; false, and the
    // keys unusable, when none equates it as = does.
    bool AddResultKey(const TFieldDefinition& column, const std::uint8_t* record,
                      std::vector<std::uint8_t>& value);
    // IN (sub-select) where the enclosing query looks values up among the
    // keys alone: the scan fills the keys, not the result table, which is
    // filled only when a test needs its rows (FillDeferredResult).
    const TFieldDefinition* KeyedResultColumn() const;
    void RunKeysOnly(const TFieldDefinition& column);
    void FillDeferredResult();
    bool resultDeferred_ = false;  // the keys are read, the result table stays empty
    // Keys of 64 bits, by open addressing.
    class TInKeySet {
    public:
        void Clear();
        void Insert(std::uint64_t key);
        bool Contains(std::uint64_t key) const;

    private:
        static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
        std::size_t SlotOf(std::uint64_t key) const;
        std::vector<std::uint64_t> slots_ = std::vector<std::uint64_t>(16, kEmpty);
        std::size_t count_ = 0;
        bool holdsEmpty_ = false;  // the key that marks an empty slot
    };
    TInKeySet resultKeys_;
    std::unordered_set<std::string> resultTexts_;
    bool resultKeysRead_ = false;
    bool resultKeysUsable_ = false;
    std::uint8_t resultKeysKind_ = 0;
    bool resultHoldsNull_ = false;  // NULL equals NULL: a NULL value is found in such a result

    void BuildResultColumns();
    // The name of a result column: the written name, else one made from the
    // source name and the aggregate; "_n" is appended while it clashes with
    // an earlier column (all columns when self is none) or a record field.
    std::string NameResultColumn(const std::string& written, const std::string& source,
                                 std::uint8_t aggregate, const TResultField* self) const;
    std::int32_t FindResultColumn(const std::string& column, const std::string& correlation,
                                  bool includeAggregates) const;
    void CheckOrderBy();
    void CheckGroupBy();
    void CheckDistinct();
    bool IsAllAggregate() const;
    bool CanUseAggregateShortcut();
    bool CanBeLive() const;
    // The prepare of a SELECT: result columns, checks, and the live or the
    // canned result (the join tree and the result table for the latter).
    void PrepareSelect();
    void MatchOrderByIndex();
    void SetLiveFieldDefs();
    // Resolves the folder and base name of a result (or named) table and
    // creates its cursor, unopened, as ResultTable.
    void OpenTargetTable(const std::string& name);
    void CreateResultTable();
    // The largest result size of the column and of the UNION members' columns at its place.
    std::uint16_t WidestUnionColumn(const TResultField& column) const;
    // Whether the table an INSERT fills is also read by the query feeding it.
    bool ReadsInsertTarget() const;

    // --- the grammar ---
    // Parses one statement from the current token of the statement's parser
    // and leaves the parser on the first token after it. Nothing happens on
    // a tree that has been executed. Errors are engine error 11949.
    void ParseStatement(TDataQuery* parent);

    void ParseSelect();
    void ParseInto();
    void ParseJoins(int& parentheses);
    void ParseWhere();
    void ParseGroupBy();
    void ParseHaving();
    void ParseOrderBy();
    void ParseTop();
    void ParseLocale();
    void ParseEncryption();
    void ParseNoJoinOptimize();
    void ParseTrailingClauses();
    void ParseUnion();

    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();

    void ParseCreateTable();
    void ParseAlterTable();
    void ParseCreateIndex();
    void ParseTextIndex();
    void ParseDescription();
    void ParseIndexPageSize();
    void ParseBlobBlockSize();
    void ParseUserVersion();
    void ParseLastAutoInc();
    void ParseNoBackup();
    void ParseIndexOptions(TCreateIndex& index);
    void ParseIndexColumns(TCreateIndex& index);
    void ParseIndexCompression(TCreateIndex& index);
    void ParseTableOptions();
    void ParseAlterTableOptions();

    void ParseEmptyTable();
    void ParseOptimizeTable();
    void ParseExportTable();
    void ParseImportTable();
    void ParseVerifyTable();
    void ParseRepairTable();
    void ParseUpgradeTable();
    void ParseDropTable();
    void ParseRenameTable();
    void ParseDropIndex();
    void ParseStartTransaction();
    void ParseRollback();
    void ParseCommit();
    void ParseDelimiterClause();
    void ParseHeadersClause();
    void ParseColumnsClause();
    void ParseFormatClauses();

    // --- execution ---
    // Plans the statement once; Execute runs it (again with new parameter
    // values) and hands back the result cursor of a SELECT, else none.
    void Prepare();
    TDataCursor* Execute();
    TDataCursor* ExecuteSelect();
    // Empties the canned result table of the last execution.
    void EmptyResult();
    void ExecuteTransaction();
    // The statement's progress handler; stop may be set by it.
    void ReportQueryProgress(int percent, bool& stop);
    void RunPlain();
    // The filters of the WHERE placed, the join order chosen and the rows
    // scanned into the result.
    void RunScan(bool grouped);
    // A canned SELECT of one table whose WHERE is one equality of a column
    // with a value that reads no column, the column the only field of the
    // unique index the table's cursor reads by, and a whole-number type:
    // its row is found on that index. False (nothing done) for another
    // shape or a value that does not convert exactly to the column's type.
    bool RunPointLookup();
    bool HasPointLookupShape() const;
    // The column of such a WHERE (value: the other side); none for another shape.
    const TExpToken* PointLookupColumn(const TExpToken*& value) const;
    // Appends each row that walk visits to the result as it stands in the
    // tables' record buffers (visit returns false when no more are wanted).
    void FillPlainResult(const std::function<void(const std::function<bool()>&)>& walk);
    std::vector<std::uint8_t> probeRecord_;  // the record holding the looked-up key
    void RunDistinct();
    void RunGrouped();
    void RunAggregateOnly();
    void BuildResultRow(std::uint8_t* record);
    // How BuildResultRow fills each result column: a plain column whose
    // field is stored as the result's (same type and size, taken as it is
    // by the cursor) is copied from its table's record; the others (Table
    // nil) are read and converted value by value. Planned at the first row
    // of an execution.
    struct TCopiedColumn {
        const TSourceTable* Table = nullptr;
        std::uint32_t From = 0, To = 0, Size = 0;  // offsets of the null flag; the value's bytes
    };
    std::vector<TCopiedColumn> copiedColumns_;
    bool resultRowPlanned_ = false;
    void PlanResultRow();
    void AccumulateRow(const std::uint8_t* row, std::uint8_t* group);
    void FinishAverages(std::uint8_t* record);
    bool ReachedRowLimit(std::int32_t accepted) const;
    // Appends the rows of the UNION members to the result, after its own scan.
    void MergeUnionMembers();
    void AppendUnionRow(TDataCursor& source, const std::uint8_t* m, bool compare, TAppendBatch& batch,
                        std::vector<std::uint8_t>& value);
    // Copies the result set into a new table of that database (empty: the
    // statement's own), with its indexes when copyIndexes is set.
    void SaveResult(const std::string& databaseName, const std::string& tableName, bool copyIndexes);

    // --- data changes ---
    void PrepareDataChange();
    void BindUpdateFields(bool starAllowed);
    void AppendTableUpdateFields(TSourceTable* table);
    void BindInsertSelectValues();
    void CheckUpdateValues();
    void InsertValues();
    void InsertSelect();
    // INSERT ... SELECT: the sub-select's rows go into the target as its
    // scan finds them, with no result table in between. Only for a plain
    // canned scan (no grouping, DISTINCT, ORDER BY, TOP, UNION, nested
    // sub-query or BLOB column) of tables other than the target.
    bool StreamsInsertRows() const;
    void UpdateRows();
    void DeleteRows();

    // --- definition and maintenance (the target table's cursor is made at
    // prepare; each statement opens and closes the table within its call) ---
    void ExecuteTableStatement();
    void CreateTable();
    void AlterTable();
    void CreateIndex();
    void DropIndex();
    void DropTable();
    void RenameTable();
    void EmptyTable();
    void OptimizeTable();
    void ExportTable();
    void ImportTable();
    void VerifyTable();
    void RepairTable();
    void UpgradeTable();

private:
    // The target cursor marked exclusive, not temporary and not a result.
    TDataCursor& TargetCursor();
    bool TargetTableExists() const;
    // With IF EXISTS: true when the target table is missing (nothing to do).
    bool SkipMissingTarget() const;
    // Ties the cursor's events to the statement's handlers.
    void ForwardProgress(TDataCursor& cursor) const;
    void ForwardQuestion(TDataCursor& cursor) const;
    void ForwardStepsAndLog(TDataCursor& cursor) const;
    TFieldDefinition MakeFieldDefinition(TCreateField& column, std::uint16_t number) const;
    TIndexDefinition MakeIndexDefinition(const TCreateIndex& clause,
                                         const std::vector<TFieldDefinition>& fields) const;
    TIndexDefinition MakeTextIndexDefinition(const std::vector<TFieldDefinition>& fields) const;
    void ApplyColumnDefinitions(std::vector<TFieldDefinition>& fields) const;
    // The transfer's fields: the COLUMNS list, else every field.
    std::vector<const TFieldDefinition*> TransferFields(TDataCursor& cursor) const;
    // A text that must fit a definition's field of limit characters.
    std::string Limited(const std::string& text, std::size_t limit, const char* what) const;

    struct TAggregateState;
    bool RowQualifies();
    // Walks the qualifying combined rows; visit returns false to end the
    // scan. False when the progress handler asked to stop. A visit that
    // only reads the rows (a SELECT's, or one listing the rows to change)
    // lets a single table be read in blocks.
    bool ScanRows(const std::function<bool()>& visit, bool reportProgress = true, bool visitReads = false);
    // UPDATE and DELETE find their rows first (scan, no progress) and then
    // change them in record order, reporting progress as they go.
    bool GotoPendingRows(TSourceTable& target, std::size_t count,
                         const std::function<std::int32_t(std::size_t)>& slotOf,
                         const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& change);
    void ChangeRow(TSourceTable& target, std::vector<std::uint8_t>& record);
    void UpdateInRecordOrder(TSourceTable& target);
    void BindUpdateField(TUpdateField& column, TSourceTable* table, std::int32_t number,
                         const TFieldDefinition& d);
    void WriteUpdateValue(const TUpdateField& column, const TExpToken& value, const std::string& text,
                          std::uint8_t* record, const char* statement);
    void WriteBlobValue(const TUpdateField& column, const TExpToken& value, const std::string& text,
                        std::uint8_t* record, const char* statement);
    [[noreturn]] void TypeMismatch(const TUpdateField& column, const std::string& text,
                                   const char* statement) const;
    static bool ConstantConverts(const TExpToken& node, std::uint8_t type, std::int32_t size,
                                 std::uint8_t scale);
    static bool BlobTakes(const TExpToken& value);
    // Places the WHERE filters and the join order for a scan of the rows.
    void PlaceScanFilters();
    void BeginChanges();
    void RowChanged();
    void EndChanges(bool stopped);
    void AbortChanges();
    // Runs body (false: stopped) inside the data change's transaction.
    void RunChanges(const std::function<bool()>& body);
    // A data change in a transaction of its own holds the target's table
    // lock when nobody holds a record of it: its rows then take no lock
    // each. Released with the transaction.
    void HoldTargetTable();
    void ReleaseTargetTable();
    TSourceTable* target_ = nullptr;  // of a data change
    bool ownTransaction_ = false;
    bool targetTableLocked_ = false;
    std::int32_t changed_ = 0;
    std::vector<std::uint8_t> valueArea_;  // WriteUpdateValue's conversion area
    bool ReadColumnValue(const TResultField& column, std::uint8_t* value, std::uint8_t& type);
    bool HavingHolds(const std::uint8_t* row);
    void TrimToTop();
    // Averages, running sums and HAVING over the group rows, in
    // primary-index order.
    void FinishGroupRows();
    void WriteBlobColumn(const TResultField& column, std::uint8_t* record);
    // The COUNT(*), MIN or MAX of the one table without a scan.
    void RunAggregateShortcut(std::uint8_t* record);
    // Writes a BLOB value into a result record's column (empty: NULL).
    void PutResultBlob(std::int32_t column, std::uint8_t* record, const std::uint8_t* bytes,
                       std::size_t size);
    // Gives back the BLOB blocks of a result row that is not kept.
    void DropRowBlobs(std::uint8_t* record);
    // The "Distinct" index of the result table made current (built over the
    // rows already there, duplicates dropped first), or deleted.
    void UseDistinctIndex();
    void DropDistinctIndex();
    // Appends the row unless the result holds a row with its RecordHash
    // (looked up on the current "Distinct" index); false when dropped.
    bool AppendDistinctRow(std::uint8_t* record, std::uint8_t* topScratch = nullptr);
    // TOP over rows that do not arrive in the result's order: the result
    // table never holds more than TOP rows (scratch: a record buffer).
    bool UsesTopAppend() const;
    // Whether every unique index of the result table ends with the record
    // id, which each append gives anew: an appended row then needs no
    // look-up for a repeated key.
    bool ResultKeysAreFresh() const;
    // A plain result of one table whose primary index shows the table's:
    // each source record gives one row, so its keys repeat none.
    bool KeyedBySingleSource() const;
    // DISTINCT finds repeated rows on the result's "Distinct" index where
    // TOP (or UNION members with BLOB columns) need it, else among the
    // bytes of the rows seen.
    bool UsesDistinctIndex() const;
    // A temporary result keeps its rows canned in memory while only walked
    // (TDataCursor::BeginCannedRows); an INTO table is written at once.
    bool KeepsCannedRows() const;
    // The stored bytes of the result rows kept so far (without their
    // header), while DISTINCT or UNION drops repeated rows by them.
    TRowSet distinctRows_;
    bool distinctRowsHeld_ = false;  // distinctRows_ holds every row of the result
    void ClearDistinctRows();
    // Whether the row is new (it is then remembered).
    bool KeepDistinctRow(const std::uint8_t* record);
    // distinctRows_ made to hold the result's rows; rows that repeat an
    // earlier one are deleted.
    void HoldDistinctRows();
    bool TopAppend(std::uint8_t* record, std::uint8_t* scratch);
    std::unique_ptr<TExpressionEvaluator> joinEvaluator_;
    std::unique_ptr<TCompiledCondition> rowEvaluator_;

    TExpressionParser& Parser() const;
    bool IsWord(const char* word) const { return Parser().IsKeyword(word); }
    bool IsSymbol(int symbol) const { return Parser().IsTokenKind(symbol); }
    bool AtEnd() const { return Parser().IsTokenKind(elkEnd); }
    std::string TokenText() const { return Parser().GetTokenText(); }
    void Next() { Parser().NextToken(); }
    [[noreturn]] void Fail(const std::string& message) const;
    // stem + the current token's text + "'".
    [[noreturn]] void FailFound(const std::string& stem) const;
    // Consumes the word, or fails with stem and the token found.
    void ExpectWord(const char* word, const char* stem);
    void ExpectSymbol(int symbol, const char* stem);
    // A text that must fit a 255-character field.
    std::string Bounded(const std::string& text, const char* what) const;
    std::int32_t ReadInteger(const char* stem, std::int64_t low, std::int64_t high);

    // Reads one expression slot; text receives the span's source text.
    TExpToken* ReadSlot(const TExpressionSlot& slot, std::string* text = nullptr);
    void CheckPlainColumn(const TExpToken* column, const std::string& text) const;
    std::string ReadConstantText(const char* stem);
    std::string ReadEvaluatedString(const TExpressionSlot& slot);
    char ReadCharacterConstant(const TExpressionSlot& slot, const char* stem);

    void ParseEndOfStatement();
    std::string ParseTableName();
    void ParseIfExists(bool notExists);
    void ParseCommitClause();
    void ParseSubStatement(TDataQuery* query);
    TSourceTable* AddSourceTable(const std::string& name);
    // AS name, or a bare name that is none of the stop words; false when
    // neither follows.
    bool ReadCorrelationName(std::string& name, const char* const* stopWords);
    void ReadColumnReference(std::string& column, std::string& correlation, std::uint16_t& number,
                             const char* stem);
    bool InInsertSelect() const;
    void CheckDuplicateCorrelation(const TSourceTable* table) const;
    void ParseFromItem(int& parentheses, const char* const* stopWords);
    void ParseFromList(const char* const* stopWords);
    void ParseSelectItem();
    std::string ParseIndexName(bool allowDirectory);

    TCreateField* ParseColumnDefinition(bool typeRequired);
    void ReadColumnType(TExpToken* column, bool typeRequired);
    void ParseColumnOptions(TCreateField& field, bool alter);
    void ParsePrimaryKey(TCreateIndex& index);
    void ParseTableOptionList(bool alter);
    void ParseTransferOptions();
    void ParseNamedTableStatement(bool allowIfExists);

    std::uint16_t nextFromPosition_ = 0;

    [[noreturn]] void PlanError(const std::string& message) const;
    void AppendJoinCondition(TExpToken* node);
    TSourceTable* OuterTableOf(TExpToken* node, TSourceTable* joined);
    bool AnalyzeComparison(TExpToken*& slot);
    void InsertTableColumns(TSourceTable* table, std::size_t& position);
    void TypeResultColumn(TResultField& column);
    void UniqueResultName(TResultField& column);
    void CheckUnionMembers() const;
    void WalkWhereFilters(TExpToken* node, int pass);
    void PlaceWhereCondition(TExpToken* node, const std::string& correlation, int pass);
    void AppendRowFilter(TExpToken* node);

    // Pass 1's verdict on each WHERE condition, so that pass 0 prepares and
    // rates none again: placed (no tree), or left to pass 0 with its
    // prepared copy.
    struct TFreeTree {
        void operator()(TExpToken* tree) const;
    };
    struct TRatedCondition {
        const TExpToken* Node = nullptr;
        std::unique_ptr<TExpToken, TFreeTree> Prepared;
    };
    std::vector<TRatedCondition> ratedConditions_;
};
