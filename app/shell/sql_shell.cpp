/*
 * Runs SQL statements and backslash commands on a server's database or on a local folder, and
 * prints what they return. The constructor starts the engine, opens a session and, for a server,
 * logs in; OpenDatabase then sets database_, which statements and table commands need. Text comes
 * in and goes out as UTF-8 and is converted to and from the tables' code page at the calls into
 * the engine. Results pass from a cursor through ForEachRow to the printer, row by row for CSV and
 * TSV, collected first for a table. settings_.Folder decides throughout whether the shell works
 * locally or remotely.
 */
#include "app/shell/sql_shell.h"

#include <algorithm>
#include <filesystem>

#include "app/shell/admin_client.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/work_stop.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/delimited_text.h"
#include "dbengine/tables/index_file.h"
#include "platform/base/code_page.h"

namespace {

// Decides which columns a table aligns to the right; dates, times and booleans count as text here.
bool IsNumeric(uint8_t type) {
    switch (type) {
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBcd:
    case dtWord:
    case dtLargeInt: return true;
    default: return false;
    }
}

// The subtype splits types that share a storage type: a dtInteger is AUTOINC or INTEGER, a dtFloat
// MONEY or FLOAT. A type without a case shows its number, so a table can still be described.
std::string TypeName(const TFieldDefinition& d) {
    const uint8_t type = d.GetDataType();
    const std::string size = std::to_string(d.GetDeclaredSize());
    switch (type) {
    case dtString: return (d.GetDataSubtype() == dstGuid ? "GUID(" : "VARCHAR(") + size + ")";
    case dtDate: return "DATE";
    case dtBlob: return d.GetDataSubtype() == dstMemo ? "MEMO" : "BLOB";
    case dtBoolean: return "BOOLEAN";
    case dtSmallInt: return "SMALLINT";
    case dtInteger: return d.GetDataSubtype() == dstAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat: return d.GetDataSubtype() == dstMoney ? "MONEY" : "FLOAT";
    case dtBcd: return "NUMERIC(" + size + "," + std::to_string(d.GetDeclaredDecimals()) + ")";
    case dtBytes: return "BYTES(" + size + ")";
    case dtTime: return "TIME";
    case dtTimestamp: return "TIMESTAMP";
    case dtWord: return "WORD";
    case dtVarBytes: return "VARBYTES(" + size + ")";
    case dtLargeInt: return "LARGEINT";
    default: return "TYPE " + std::to_string(type);
    }
}

// The contents of a BLOB field (number from 1) of a record: a memo's text, or
// the size of other contents; empty when it holds none.
std::string BlobText(TDataCursor& cursor, const TFieldDefinition& d, int32_t field, const uint8_t* record) {
    // The BLOB calls work on this writable copy, since record is const; open, read and free must
    // all get the same buffer.
    std::vector<uint8_t> copy(record, record + cursor.GetRecordSize());
    int32_t size = 0, got = 0;
    cursor.OpenBlob(field, copy.data(), false, size, false, false, 1);
    // A negative size would turn into a huge length in the cast, so it counts as 0.
    std::string bytes(size_t(std::max(size, 0)), '\0');
    try {
        // Only a memo's contents are fetched; for other BLOBs the size from OpenBlob is all that
        // is shown.
        if (size > 0 && d.GetDataSubtype() == dstMemo)
            cursor.GetBlob(field, copy.data(), false, got, size, bytes.data(), 0);
    } catch (...) {
        // The BLOB opened above has to be freed on this path as well before the error goes on.
        cursor.FreeBlob(field, copy.data(), 0, false);
        throw;
    }
    cursor.FreeBlob(field, copy.data(), 0, false);
    if (size <= 0) return std::string();
    if (d.GetDataSubtype() != dstMemo) return "(" + std::to_string(size) + " bytes)";
    // The text ends at the first zero byte; without one, find gives npos and substr takes
    // everything.
    return bytes.substr(0, bytes.find('\0'));
}

// The value of a field of a record as text of the code page; none for NULL.
TResultValue ValueText(TDataCursor& cursor, const TFieldDefinition& d, int32_t field, const uint8_t* record) {
    TValueBuffer value{};
    // A true result means NULL, so value is used only after a false one.
    if (cursor.ReadFieldValue(d, record, value)) return std::nullopt;
    if (d.GetDataType() == dtBlob) return BlobText(cursor, d, field, record);
    TDelimitedFormat format;
    format.TimeFormat = "hh:mm:ss";
    std::string text;
    // A value that cannot be written as text shows as "?", so the row keeps its place for every
    // column.
    if (!ExportValueText(d, value, format, text)) return "?";
    return text;
}

// A statement run on a folder of tables, stopped by Ctrl+C between two of
// its rows: the session's work stop asks whether to go on.
class TLocalStop : public TWorkProbe {
public:
    TLocalStop(TWorkStop& stop, std::function<bool()> asked, bool& stopped)
        : stop_(stop), asked_(std::move(asked)), stopped_(stopped) {
        // Begins only when there is a function to ask, so WorkWanted never calls an empty one.
        // began_ records whether Begin accepted, and the destructor ends only what was begun.
        began_ = asked_ && stop_.Begin(0, this);
    }
    ~TLocalStop() override {
        if (began_) stop_.End();
    }
    TLocalStop(const TLocalStop&) = delete;
    TLocalStop& operator=(const TLocalStop&) = delete;

    bool WorkWanted() override {
        if (asked_()) {
            stopped_ = true;
            stop_.Stop(TStopReason::ClientStopped);
        }
        // Returns true even after a stop: the request travels through stop_, and stopped_ tells
        // RunStatement why the statement ended.
        return true;
    }

private:
    TWorkStop& stop_;
    std::function<bool()> asked_;
    bool& stopped_;
    bool began_ = false;
};

}  // namespace

std::vector<TResultColumn> ResultColumns(TDataCursor& cursor, int codePage) {
    std::vector<TResultColumn> columns;
    for (const TFieldDefinition& d : cursor.FieldDefs)
        columns.push_back({CodePageToUtf8(d.GetName(), codePage), IsNumeric(d.GetDataType())});
    return columns;
}

// The same row object is filled again for each record, so a callback that keeps a row must copy
// it, as ReadResult does.
void ForEachRow(TDataCursor& cursor, int codePage, const std::function<void(const TResultRow&)>& each) {
    std::vector<uint8_t> record = cursor.NewRecordBuffer();
    TResultRow row;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        row.clear();
        for (size_t i = 0; i < cursor.FieldDefs.size(); ++i) {
            // Field numbers start at 1 while FieldDefs starts at 0, hence i + 1.
            const TResultValue value = ValueText(cursor, cursor.FieldDefs[i], int32_t(i + 1), record.data());
            row.push_back(value ? TResultValue(CodePageToUtf8(*value, codePage)) : std::nullopt);
        }
        each(row);
    }
}

// Holds the complete result in memory, which the table format needs for its column widths.
TResultSet ReadResult(TDataCursor& cursor, int codePage) {
    TResultSet result;
    result.Columns = ResultColumns(cursor, codePage);
    ForEachRow(cursor, codePage, [&](const TResultRow& row) { result.Rows.push_back(row); });
    return result;
}

TSqlShell::TSqlShell(const TSqlShellSettings& settings) : settings_(settings) {
    // Checked before the engine is created, so a code page that is refused leaves nothing to undo.
    if (!IsSupportedCodePage(settings_.CodePage))
        throw ESqlShell("code page " + std::to_string(settings_.CodePage) +
                        " is not one of 1250, 1252, 1253");
    engine_ = CreateEngineObject();
    engine_->SetSessionFactory(&DataSessionFactory());
    InstallDataTableFactory();
    if (!engine_->Active()) engine_->Activate();
    session_ = std::make_unique<TDataSession>(engine_);
    if (settings_.Folder.empty()) {
        // The settings must be filled in before the login below, which connects with them.
        TRemoteClient& client = session_->MakeRemote();
        client.Settings.RemoteAddress = settings_.Host;
        client.Settings.RemoteHost = settings_.Host;
        client.Settings.RemotePort = settings_.Port;
        client.Settings.RemoteUser = settings_.User;
        client.Settings.RemotePassword = settings_.Password;
        client.Settings.RemoteEncryption = settings_.Encrypt;
        settings_.Trust.ApplyTo(client.Settings);
        // Without a password of its own the client keeps the value it already has.
        if (!settings_.EncryptionPassword.empty())
            client.Settings.RemoteEncryptionPassword = settings_.EncryptionPassword;
        LogInOnce(client, [this] {
            session_->Connect();
            session_->Login();
        });
        if (!settings_.Database.empty()) OpenDatabase(settings_.Database);
    } else {
        session_->SetPrivateDirectory(settings_.Folder);
        OpenDatabase(settings_.Folder);
    }
}

TSqlShell::~TSqlShell() {
    // The order runs from the inside out: databases first, then the logout, which only a remote
    // session needs, then the session, and last the engine it was built on.
    database_ = nullptr;
    if (session_) {
        session_->FreeAllDatabases();
        if (session_->Client()) session_->Logout();
        session_.reset();
    }
    FreeEngineObject();
}

std::string TSqlShell::DatabaseName() const {
    if (!database_) return std::string();
    return settings_.Folder.empty() ? settings_.Database : settings_.Folder;
}

// Opens the new database before it closes the old one, so a name that fails throws with the old
// database still in use and the settings unchanged. The constructor passes a field of settings_ as
// name, so name must not be read after that field is assigned.
void TSqlShell::OpenDatabase(const std::string& name) {
    TDataDirectory* next = nullptr;
    if (settings_.Folder.empty()) {
        next = session_->OpenDataDirectory(Utf8ToCodePage(name, settings_.CodePage), "");
        settings_.Database = name;
    } else {
        // Makes the path absolute and ends it with "/": with /srv as the current folder, "a/../t"
        // becomes "/srv/t/".
        std::string folder = std::filesystem::absolute(name).lexically_normal().string();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        if (!std::filesystem::is_directory(folder)) throw ESqlShell("no folder " + name);
        next = session_->OpenDataDirectory("", folder);
        session_->CurrentDirectory = folder;
        settings_.Folder = folder;
    }
    if (database_) session_->CloseDataDirectory(database_);
    database_ = next;
}

void TSqlShell::Print(const TResultSet& result, std::FILE* out) const {
    TResultPrinter(settings_.Format, settings_.Header).Print(result, out);
}

void TSqlShell::RunStatement(const std::string& sql, std::FILE* out, const std::function<bool()>& stopAsked) {
    if (!database_) throw ESqlShell("no database: name one (-d NAME or \\c NAME)");
    TQueryStatement statement(database_);
    bool stopped = false;
    // Once set, stopped stays set and stopAsked is not called again, so a later false answer
    // cannot take the stop back.
    if (stopAsked)
        statement.OnQueryProgress = [&](int, bool& stop) { stop = stopped = stopped || stopAsked(); };
    // Stays outside the try block, so an error in the SQL is reported as itself.
    statement.Prepare(Utf8ToCodePage(sql, settings_.CodePage));
    TDataCursor* result = nullptr;
    try {
        // On a server the server asks the progress handler at least twice a
        // second; here the row loops ask the stop below ten times a second.
        TLocalStop local(session_->WorkStop, settings_.Folder.empty() ? std::function<bool()>() : stopAsked,
                         stopped);
        result = statement.Execute();
    } catch (const std::exception&) {
        // After a stop, whatever error Execute ends with is replaced by this plain message.
        if (stopped) throw ESqlShell("the statement was stopped");
        throw;
    }
    // Execute may also return normally after a stop; its result is then not printed.
    if (stopped) throw ESqlShell("the statement was stopped");
    const TResultPrinter printer(settings_.Format, settings_.Header);
    // Rows are written as they are read, so memory use does not grow with their number. An error
    // halfway leaves the lines already written in the output.
    if (result && printer.Streams()) {
        const std::string header = printer.HeaderLine(ResultColumns(*result, settings_.CodePage));
        std::fwrite(header.data(), 1, header.size(), out);
        ForEachRow(*result, settings_.CodePage, [&](const TResultRow& row) {
            const std::string line = printer.RowLine(row);
            std::fwrite(line.data(), 1, line.size(), out);
        });
        std::fflush(out);
        return;
    }
    if (result) {
        printer.Print(ReadResult(*result, settings_.CodePage), out);
        return;
    }
    // The count of rows is for a person; CSV and TSV output stays limited to result sets, so a
    // script has no other lines to skip.
    if (settings_.Format != TOutputFormat::Table) return;
    std::fprintf(out, "OK, %d %s\n", statement.RowsAffected, statement.RowsAffected == 1 ? "row" : "rows");
    std::fflush(out);
}

// Serves both \? and the usage text of the program. A command added to RunCommand needs its line
// here by hand.
std::string TSqlShell::CommandHelp() {
    return "  \\l           list the databases (of the server: those you may read)\n"
           "  \\dt          list the tables of the database\n"
           "  \\d TABLE     list the fields and indexes of a table\n"
           "  \\c DATABASE  use another database (a folder when local)\n"
           "  \\?           this list\n"
           "  \\q           quit\n"
           "Statements end with \";\" and may span lines.\n";
}

bool TSqlShell::RunCommand(const std::string& command, std::FILE* out) {
    const size_t space = command.find_first_of(" \t");
    const std::string name = command.substr(0, space);
    // For "\c  sales;" the name is "\c" and the rest " sales;", which the two loops below trim to
    // "sales".
    std::string argument = space == std::string::npos ? std::string() : command.substr(space + 1);
    while (!argument.empty() && (argument.back() == ' ' || argument.back() == ';')) argument.pop_back();
    while (!argument.empty() && argument.front() == ' ') argument.erase(0, 1);
    auto needs = [&](const char* what) {
        if (argument.empty()) throw ESqlShell(name + " needs " + what);
    };
    // The only false result, which ends the shell; a command that fails throws instead.
    if (name == "\\q") return false;
    if (name == "\\?") {
        std::fputs(CommandHelp().c_str(), out);
    } else if (name == "\\l") {
        ListDatabases(out);
    } else if (name == "\\dt") {
        ListTables(out);
    } else if (name == "\\d") {
        needs("a table name");
        DescribeTable(argument, out);
    } else if (name == "\\c") {
        needs("a database name");
        OpenDatabase(argument);
    } else {
        throw ESqlShell("unknown command " + name + " (\\? lists them)");
    }
    return true;
}

// Needs no open database, so it can be used to find a name for \c. The client exists whenever
// Folder is empty, because the constructor made it.
void TSqlShell::ListDatabases(std::FILE* out) {
    TResultSet result;
    result.Columns = {{"Database", false}};
    if (!settings_.Folder.empty()) {
        result.Rows.push_back({settings_.Folder});
    } else {
        for (const std::string& name : ReadableDatabaseNames(*session_->Client()))
            result.Rows.push_back({CodePageToUtf8(name, settings_.CodePage)});
    }
    Print(result, out);
}

void TSqlShell::ListTables(std::FILE* out) {
    if (!database_) throw ESqlShell("no database: name one (\\c NAME)");
    std::vector<std::string> names;
    database_->GetTableNames(names);
    TResultSet result;
    result.Columns = {{"Table", false}};
    for (const std::string& name : names) result.Rows.push_back({CodePageToUtf8(name, settings_.CodePage)});
    Print(result, out);
}

void TSqlShell::DescribeTable(const std::string& table, std::FILE* out) {
    if (!database_) throw ESqlShell("no database: name one (\\c NAME)");
    TDataCursor cursor(database_);
    cursor.SetTableName(Utf8ToCodePage(table, settings_.CodePage));
    cursor.Open();
    TResultSet fields;
    fields.Columns = {{"Field", false}, {"Type", false}, {"Required", false}, {"Default", false}};
    // A field without a default gets NULL.
    for (const TFieldDefinition& d : cursor.FieldDefs)
        fields.Rows.push_back(
            {CodePageToUtf8(d.GetName(), settings_.CodePage), TypeName(d), d.GetRequired() ? "yes" : "no",
             d.GetDefault().empty() ? TResultValue() : CodePageToUtf8(d.GetDefault(), settings_.CodePage)});
    Print(fields, out);
    TResultSet indexes;
    indexes.Columns = {{"Index", false}, {"Fields", false}, {"Unique", false}, {"Descending", false}};
    // Turns a field number of an index, counted from 1, into a name. The record ID is no field of
    // the table and is matched by its own number; any other number without a field shows as "#"
    // and the number.
    auto fieldName = [&](uint16_t n) -> std::string {
        if (n >= 1 && n <= cursor.FieldDefs.size())
            return CodePageToUtf8(cursor.FieldDefs[n - 1].GetName(), settings_.CodePage);
        return n == uint16_t(KeyFieldRecordID) ? "RecordID" : "#" + std::to_string(n);
    };
    // Index 0 is the primary one and the secondary ones follow, so the bound is inclusive: with 2
    // secondary indexes n takes 0, 1 and 2.
    for (int32_t n = 0; n <= cursor.GetSecondaryIndexCount(); ++n) {
        const TIndexDefinition* d = cursor.Table->GetIndexDef(n);
        if (!d) continue;
        std::string names;
        for (int i = 0; i < d->GetFieldCount(); ++i)
            names += (i ? ", " : "") + fieldName(d->GetFieldNumber(i));
        const std::string name = n == 0 ? "(primary)" : CodePageToUtf8(d->GetName(), settings_.CodePage);
        // "Descending" says yes as soon as one field of the index runs downwards, without telling
        // which.
        indexes.Rows.push_back({name, names, d->GetUnique() ? "yes" : "no",
                                d->AnyFieldDescending() || d->GetDescending() ? "yes" : "no"});
    }
    Print(indexes, out);
    cursor.Close();
}
