/*
 * Answers the administration requests of a server: users, databases, procedures and their user
 * rights, scheduled events, settings, statement time limits, the log and the sessions.
 * RegisterAdminRequests fills the server's table with one handler per request code, and handlers
 * that need just the configuration are wrapped by With. A handler takes its fields from the
 * request in wire order, calls the configuration or the server, starts the reply with Done and
 * then appends its results. Failures are raised before Done, so an error never follows a reply
 * that has already been started with result 0. The order of reads and writes is the message
 * format, so changing it changes what clients must send and expect.
 */
#include "dbengine/server/admin_requests.h"

#include <cmath>
#include <string>
#include <vector>

#include "dbengine/core/collation.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/log_record.h"

namespace {

using TList = std::vector<std::string>;

// Date-times outside these days (years 1 to 9999) are refused.
constexpr double kFirstDay = -693593.0;
// This bound is exclusive. Day 2958465 is 31 December 9999, so 2958465.75 (18:00 that day) passes
// and 2958466.0 does not.
constexpr double kLastDay = 2958466.0;

// Raised for request values that could be read but are out of range: a date-time, a list count, or
// the kind or weekday of an event.
[[noreturn]] void BadItem() { RaiseEngineError(ISAM_UNCOMPRESS); }

// The context builders carry the names that belong to an error, so that the client learns which
// object failed. Fields that are not set keep their defaults.
TErrorContext UserContext(const std::string& user) {
    TErrorContext c;
    c.UserName = user;
    return c;
}
// The pattern is the user entry of a database and travels in UserName. Errors about the database
// itself leave it empty.
TErrorContext DatabaseContext(const std::string& database, const std::string& pattern = std::string()) {
    TErrorContext c;
    c.DatabaseName = database;
    c.UserName = pattern;
    return c;
}
TErrorContext ProcedureContext(const std::string& procedure, const std::string& pattern = std::string()) {
    TErrorContext c;
    c.ProcedureName = procedure;
    c.UserName = pattern;
    return c;
}
TErrorContext EventContext(const std::string& event) {
    TErrorContext c;
    c.EventName = event;
    return c;
}

// Takes the next item of the request, so the order of calls must match the order in which the
// client wrote the fields. Where one declaration reads several texts, C++ runs its initializers
// from left to right, which keeps that order.
std::string Text(TBaseThread& t) { return t.Request().ReadText(); }
bool Flag(TBaseThread& t) { return t.Request().ReadByte() != 0; }

// Reads one date-time and refuses it unless it lies in the day range above. Pure times pass
// through the same check: 0.5, noon on day 0, is well inside it.
TDateTime DateTime(TBaseThread& t) {
    const double value = t.Request().ReadDouble();
    // The finite test is needed for NaN, which compares false against both bounds and would
    // otherwise get through.
    if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay) BadItem();
    return value;
}

// Reads a count followed by that many texts, the layout WriteList produces. A count of 0 gives an
// empty list.
TList ReadList(TBaseThread& t) {
    const uint32_t count = t.Request().ReadLong();
    // Checked before the loop, so an absurd count from the client is refused before any name is
    // read or stored. A count equal to MaxListCount is still accepted.
    if (count > MaxListCount) BadItem();
    TList list;
    for (uint32_t i = 0; i < count; ++i) list.push_back(Text(t));
    return list;
}

// Must run after Done, because it appends to the reply. Two names go out as the count 2 and then
// the two texts; an empty list is just the count 0.
void WriteList(TBaseThread& t, const TList& list) {
    t.Reply().WriteLong(uint32_t(list.size()));
    for (const auto& name : list) t.Reply().WriteText(name);
}

// An empty reply with result 0.
void Done(TBaseThread& t) { t.BeginReply(0); }

// These two names cannot be given to a new database; AddDatabase refuses them in the same way as
// an empty name.
bool IsReservedDatabaseName(const std::string& name) {
    return CompareTextShort(name, "Memory") == 0 || CompareTextShort(name, "Remote_Query") == 0;
}

// --- users ---

void AddUser(TConfiguration& config, TBaseThread& t) {
    // The name is checked as soon as it is read. The error for an empty one carries no context, as
    // there is no name to report.
    const std::string name = Text(t);
    if (name.empty()) RaiseEngineError(ISAM_REMOTEINVUSER);
    const std::string password = Text(t), description = Text(t);
    const bool administrator = Flag(t);
    // A false result is reported as a duplicate user, so the configuration itself decides whether
    // the name is taken.
    if (!config.AddUser(name, password, description, administrator))
        RaiseEngineError(ISAM_REMOTEDUPUSER, UserContext(name));
    Done(t);
}

// Replaces the password, description and administrator flag of an existing user. All four fields
// are read before the configuration is consulted, so a request that breaks off early changes
// nothing.
void ModifyUser(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    std::string password = Text(t);
    const std::string description = Text(t);
    const bool administrator = Flag(t);
    // Stored passwords are never sent out, so a client that read the user
    // and writes it back sends none: an empty password keeps the stored one.
    std::string stored, oldDescription;
    bool wasAdministrator = false;
    // The lookup serves two purposes: it rejects an unknown user and fetches the stored password
    // for the case below. The old description and flag are fetched only because the call returns
    // them; the values from the request replace them.
    if (!config.GetUser(name, stored, oldDescription, wasAdministrator))
        RaiseEngineError(ISAM_REMOTENOUSER, UserContext(name));
    if (password.empty()) password = stored;
    if (!config.ModifyUser(name, password, description, administrator))
        RaiseEngineError(ISAM_REMOTENOUSER, UserContext(name));
    Done(t);
}

void DeleteUser(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    if (!config.DeleteUser(name)) RaiseEngineError(ISAM_REMOTENOUSER, UserContext(name));
    Done(t);
}

// The reply holds three items: an empty text in the place of the password, the description and the
// administrator flag. Clients must read the empty text too, or the later fields shift by one.
void GetUser(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    std::string password, description;
    bool administrator = false;
    if (!config.GetUser(name, password, description, administrator))
        RaiseEngineError(ISAM_REMOTENOUSER, UserContext(name));
    Done(t);
    t.Reply().WriteText(std::string());  // the stored password stays on the server
    t.Reply().WriteText(description);
    t.Reply().WriteByte(administrator);
}

// --- databases ---

void AddDatabase(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    if (name.empty() || IsReservedDatabaseName(name)) RaiseEngineError(ISAM_REMOTEINVDB);
    const std::string description = Text(t), directory = Text(t);
    bool directoryFailed = false;
    // The call fails for two reasons and directoryFailed tells them apart: set, the directory was
    // the problem; still false, the name already exists.
    if (!config.AddDatabase(name, description, directory, directoryFailed)) {
        if (directoryFailed) RaiseEngineError(ISAM_REMOTEINVDB);
        RaiseEngineError(ISAM_REMOTEDUPDB, DatabaseContext(name));
    }
    Done(t);
}

void ModifyDatabase(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t), description = Text(t), directory = Text(t);
    bool directoryFailed = false;
    // Same split as in AddDatabase, except that a failure without directoryFailed means the
    // database does not exist.
    if (!config.ModifyDatabase(name, description, directory, directoryFailed)) {
        if (directoryFailed) RaiseEngineError(ISAM_REMOTEINVDB);
        RaiseEngineError(ISAM_REMOTENODB, DatabaseContext(name));
    }
    Done(t);
}

void DeleteDatabase(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    if (!config.DeleteDatabase(name)) RaiseEngineError(ISAM_REMOTENODB, DatabaseContext(name));
    Done(t);
}

void GetDatabase(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    std::string description, directory;
    if (!config.GetDatabase(name, description, directory))
        RaiseEngineError(ISAM_REMOTENODB, DatabaseContext(name));
    Done(t);
    t.Reply().WriteText(description);
    t.Reply().WriteText(directory);
}

// Raises an error if the database is unknown; the values fetched are thrown away. The handlers for
// database users call it first, so that a later false from the configuration can be reported as a
// missing or duplicate user entry instead of a missing database.
void RequireDatabase(TConfiguration& config, const std::string& name) {
    std::string description, directory;
    if (!config.GetDatabase(name, description, directory))
        RaiseEngineError(ISAM_REMOTENODB, DatabaseContext(name));
}

// Needs no RequireDatabase, because the call itself returns false for an unknown database. A
// database without user entries is not an error and yields a count of 0.
void GetDatabaseUserNames(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    TList list;
    if (!config.GetDatabaseUserNames(name, list)) RaiseEngineError(ISAM_REMOTENODB, DatabaseContext(name));
    Done(t);
    WriteList(t, list);
}

void AddDatabaseUser(TConfiguration& config, TBaseThread& t) {
    const std::string database = Text(t), pattern = Text(t);
    const uint32_t rights = t.Request().ReadLong();
    // This test comes before the database lookup, so an empty pattern sent with an unknown
    // database is reported as an invalid user entry.
    if (pattern.empty()) RaiseEngineError(ISAM_REMOTEINVDBUSER, DatabaseContext(database, pattern));
    RequireDatabase(config, database);
    if (!config.AddDatabaseUser(database, pattern, rights))
        RaiseEngineError(ISAM_REMOTEDUPDBUSER, DatabaseContext(database, pattern));
    Done(t);
}

void ModifyDatabaseUser(TConfiguration& config, TBaseThread& t) {
    const std::string database = Text(t), pattern = Text(t);
    const uint32_t rights = t.Request().ReadLong();
    // An empty pattern is not tested here as it is when adding; it is looked up like any other,
    // and a false result is reported as a missing entry.
    RequireDatabase(config, database);
    if (!config.ModifyDatabaseUser(database, pattern, rights))
        RaiseEngineError(ISAM_REMOTENODBUSER, DatabaseContext(database, pattern));
    Done(t);
}

void DeleteDatabaseUser(TConfiguration& config, TBaseThread& t) {
    const std::string database = Text(t), pattern = Text(t);
    RequireDatabase(config, database);
    if (!config.DeleteDatabaseUser(database, pattern))
        RaiseEngineError(ISAM_REMOTENODBUSER, DatabaseContext(database, pattern));
    Done(t);
}

void GetDatabaseUser(TConfiguration& config, TBaseThread& t) {
    const std::string database = Text(t), pattern = Text(t);
    RequireDatabase(config, database);
    // Filled by the call below and sent only if the entry was found, so a client never receives
    // this initial 0 in place of an error.
    uint32_t rights = 0;
    if (!config.GetDatabaseUser(database, pattern, rights))
        RaiseEngineError(ISAM_REMOTENODBUSER, DatabaseContext(database, pattern));
    Done(t);
    t.Reply().WriteLong(rights);
}

// --- procedures ---

void AddProcedure(TConfiguration& config, TBaseThread& t) {
    // Both texts are read before the name is tested, unlike in AddDatabase; the outcome for an
    // empty name is still an error and no change.
    const std::string name = Text(t), description = Text(t);
    if (name.empty()) RaiseEngineError(ISAM_REMOTEINVPROC);
    if (!config.AddProcedure(name, description)) RaiseEngineError(ISAM_REMOTEDUPPROC, ProcedureContext(name));
    Done(t);
}

void ModifyProcedure(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t), description = Text(t);
    if (!config.ModifyProcedure(name, description))
        RaiseEngineError(ISAM_REMOTENOPROC, ProcedureContext(name));
    Done(t);
}

void DeleteProcedure(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    if (!config.DeleteProcedure(name)) RaiseEngineError(ISAM_REMOTENOPROC, ProcedureContext(name));
    Done(t);
}

void GetProcedure(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    std::string description;
    if (!config.GetProcedure(name, description)) RaiseEngineError(ISAM_REMOTENOPROC, ProcedureContext(name));
    Done(t);
    t.Reply().WriteText(description);
}

// The counterpart of RequireDatabase for procedures: it separates an unknown procedure from a
// missing or duplicate user entry in the handlers below.
void RequireProcedure(TConfiguration& config, const std::string& name) {
    std::string description;
    if (!config.GetProcedure(name, description)) RaiseEngineError(ISAM_REMOTENOPROC, ProcedureContext(name));
}

void GetProcedureUserNames(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    TList list;
    if (!config.GetProcedureUserNames(name, list))
        RaiseEngineError(ISAM_REMOTENOPROC, ProcedureContext(name));
    Done(t);
    WriteList(t, list);
}

// Follows AddDatabaseUser step by step: empty pattern, unknown procedure, then duplicate entry.
// The first test that fails decides which error the client sees.
void AddProcedureUser(TConfiguration& config, TBaseThread& t) {
    const std::string procedure = Text(t), pattern = Text(t);
    const uint32_t rights = t.Request().ReadLong();
    if (pattern.empty()) RaiseEngineError(ISAM_REMOTEINVPROCUSER, ProcedureContext(procedure, pattern));
    RequireProcedure(config, procedure);
    if (!config.AddProcedureUser(procedure, pattern, rights))
        RaiseEngineError(ISAM_REMOTEDUPPROCUSER, ProcedureContext(procedure, pattern));
    Done(t);
}

void ModifyProcedureUser(TConfiguration& config, TBaseThread& t) {
    const std::string procedure = Text(t), pattern = Text(t);
    const uint32_t rights = t.Request().ReadLong();
    RequireProcedure(config, procedure);
    if (!config.ModifyProcedureUser(procedure, pattern, rights))
        RaiseEngineError(ISAM_REMOTENOPROCUSER, ProcedureContext(procedure, pattern));
    Done(t);
}

void DeleteProcedureUser(TConfiguration& config, TBaseThread& t) {
    const std::string procedure = Text(t), pattern = Text(t);
    RequireProcedure(config, procedure);
    if (!config.DeleteProcedureUser(procedure, pattern))
        RaiseEngineError(ISAM_REMOTENOPROCUSER, ProcedureContext(procedure, pattern));
    Done(t);
}

void GetProcedureUser(TConfiguration& config, TBaseThread& t) {
    const std::string procedure = Text(t), pattern = Text(t);
    RequireProcedure(config, procedure);
    uint32_t rights = 0;
    if (!config.GetProcedureUser(procedure, pattern, rights))
        RaiseEngineError(ISAM_REMOTENOPROCUSER, ProcedureContext(procedure, pattern));
    Done(t);
    t.Reply().WriteLong(rights);
}

// --- scheduled events ---

TConfigEvent ReadEvent(TBaseThread& t) {
    TConfigEvent e;
    TMessageReader& r = t.Request();
    e.Description = Text(t);
    e.RunKind = r.ReadByte();
    e.StartDate = DateTime(t);
    e.EndDate = DateTime(t);
    e.StartTime = DateTime(t);
    e.EndTime = DateTime(t);
    e.Interval = r.ReadWord();
    // The flag arrays have a fixed size, and that size is what is asked of the reader. Resizing
    // either array changes the message format.
    r.ReadExact(e.WeekdayFlags.data(), uint32_t(e.WeekdayFlags.size()));
    e.DayByte = r.ReadByte();
    e.Weekday = r.ReadByte();
    r.ReadExact(e.MonthFlags.data(), uint32_t(e.MonthFlags.size()));
    // Tested once the whole event has been read and before the configuration sees it. Weekdays
    // count from 1 to 7, so 0 and 8 are refused, even for a run kind that may not use the weekday.
    if (e.RunKind > rkMonthly || e.Weekday < 1 || e.Weekday > 7) BadItem();
    return e;
}

// One body for both requests, as they share the message layout. Adding refuses an empty name and
// reports a duplicate; modifying reports an unknown event.
void AddOrModifyEvent(TConfiguration& config, TBaseThread& t, bool add) {
    const std::string name = Text(t);
    if (add && name.empty()) RaiseEngineError(ISAM_REMOTEINVEVENT);
    const TConfigEvent event = ReadEvent(t);
    // The flag is tested first in both conditions, so exactly one of AddEvent and ModifyEvent is
    // called.
    if (add && !config.AddEvent(name, event)) RaiseEngineError(ISAM_REMOTEDUPEVENT, EventContext(name));
    if (!add && !config.ModifyEvent(name, event)) RaiseEngineError(ISAM_REMOTENOEVENT, EventContext(name));
    Done(t);
}

void DeleteEvent(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    if (!config.DeleteEvent(name)) RaiseEngineError(ISAM_REMOTENOEVENT, EventContext(name));
    Done(t);
}

void GetEvent(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    TConfigEvent e;
    if (!config.GetEvent(name, e)) RaiseEngineError(ISAM_REMOTENOEVENT, EventContext(name));
    Done(t);
    // Keep this sequence in step with ReadEvent, so that a client can send back what it received,
    // without the trailing LastRun.
    TMessageWriter& w = t.Reply();
    w.WriteText(e.Description);
    w.WriteByte(e.RunKind);
    w.WriteDouble(e.StartDate);
    w.WriteDouble(e.EndDate);
    w.WriteDouble(e.StartTime);
    w.WriteDouble(e.EndTime);
    w.WriteWord(e.Interval);
    w.WriteItem(e.WeekdayFlags.data(), uint32_t(e.WeekdayFlags.size()));
    w.WriteByte(e.DayByte);
    w.WriteByte(e.Weekday);
    w.WriteItem(e.MonthFlags.data(), uint32_t(e.MonthFlags.size()));
    w.WriteDouble(e.LastRun);
}

// --- settings ---

void ModifyConfig(TDataServer& server, TBaseThread& t) {
    // The request replaces the settings as a whole: the client must send each of these fields, not
    // just those it changed. They are gathered in a local first, so a request that fails halfway
    // leaves the stored settings as they were.
    TMessageReader& r = t.Request();
    TConfigSettings s;
    s.LoginsDisabled = r.ReadByte() != 0;
    s.MaxConnections = r.ReadWord();
    // Values below the minimum are raised to it without an error. The client can see the value in
    // force by asking for the configuration again.
    s.ConnectionTimeout = std::max(r.ReadWord(), MinConnectionTimeout);
    s.SweepInterval = r.ReadWord();
    s.DeadSessionExpiry = r.ReadWord();
    s.DeadSessionLimit = r.ReadWord();
    s.TempDirectory = Text(t);
    s.AllowedAddresses = ReadList(t);
    s.BlockedAddresses = ReadList(t);
    // A sweep every 0 seconds would spin the main thread.
    if (s.SweepInterval == 0) s.SweepInterval = 1;
    // Store first, then apply: ApplySweepInterval takes no argument, so the new interval has to be
    // in the configuration before it is called.
    server.Configuration().SetSettings(s);
    server.ApplySweepInterval();
    Done(t);
}

void GetConfig(TConfiguration& config, TBaseThread& t) {
    // Works on its own copy, so the fields sent come from a single call. They go out in the order
    // in which ModifyConfig reads them.
    const TConfigSettings s = config.GetSettings();
    Done(t);
    TMessageWriter& w = t.Reply();
    w.WriteByte(s.LoginsDisabled);
    w.WriteWord(s.MaxConnections);
    w.WriteWord(s.ConnectionTimeout);
    w.WriteWord(s.SweepInterval);
    w.WriteWord(s.DeadSessionExpiry);
    w.WriteWord(s.DeadSessionLimit);
    w.WriteText(s.TempDirectory);
    WriteList(t, s.AllowedAddresses);
    WriteList(t, s.BlockedAddresses);
}

// --- statement time limits ---

void GetStatementTimeLimit(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    // There is no error branch here: whatever number the configuration returns for the name is
    // sent. Setting a limit, by contrast, reports an unknown user.
    const uint32_t seconds = config.GetStatementTimeLimit(name);
    Done(t);
    t.Reply().WriteLong(seconds);
}

void SetStatementTimeLimit(TConfiguration& config, TBaseThread& t) {
    const std::string name = Text(t);
    const uint32_t seconds = t.Request().ReadLong();
    if (!config.SetStatementTimeLimit(name, seconds)) RaiseEngineError(ISAM_REMOTENOUSER, UserContext(name));
    Done(t);
}

// --- log, listener and status ---

void GetLogRecord(TDataServer& server, TBaseThread& t) {
    // The wire carries unsigned 32-bit numbers while the server takes signed ones, so 0xFFFFFFFF
    // arrives as -1.
    const auto number = int32_t(t.Request().ReadLong());
    TLogRecord record;
    server.GetLogRecord(number, record);
    Done(t);
    // The record is sent as one block of its raw bytes, so the client must know its layout.
    t.Reply().WriteItem(record.data(), uint32_t(record.size()));
}

// --- data sessions ---

void GetSessionInfo(TDataServer& server, TBaseThread& t) {
    const auto number = int32_t(t.Request().ReadLong());
    TSessionInfo info;
    // Numbers of 0 or below, including large unsigned ones that turned negative in the cast, count
    // as not found without asking the server.
    const bool found = number > 0 && server.GetSessionInfo(number, info);
    Done(t);
    TMessageWriter& w = t.Reply();
    w.WriteByte(found);
    // An unknown session is not an error. The reply is then the single byte 0, and clients must
    // test that byte before reading further fields.
    if (!found) return;
    w.WriteLong(info.Handle);
    w.WriteDouble(info.Created);
    w.WriteDouble(info.LastActivity);
    w.WriteText(info.UserName);
    w.WriteText(info.CurrentAddress);
    w.WriteByte(info.Encrypted);
    w.WriteText(info.LastAddress);
}

// Adapts a function that takes the configuration and the thread to the handler type of the table,
// which takes just the thread.
template <typename TWork>
TRequestHandler With(TDataServer& server, TWork work) {
    // The work is copied into the handler, but the server is held by reference and must outlive
    // it. The configuration is fetched anew on each request.
    return [&server, work](TBaseThread& t) { work(server.Configuration(), t); };
}

}  // namespace

// Fills the table held by the server; assigning a code again replaces its handler. Call it before
// requests are dispatched through the table.
void RegisterAdminRequests(TDataServer& server) {
    auto& table = server.AdminRequests;
    // The lambdas below copy this pointer. Capturing the local by reference would leave them with
    // a dangling reference once this function returns.
    TDataServer* s = &server;
    table[request::GetUserNames] = [s](TBaseThread& t) {
        TList list;
        s->Configuration().GetUserNames(list);
        Done(t);
        WriteList(t, list);
    };
    table[request::AddUser] = With(server, AddUser);
    table[request::ModifyUser] = With(server, ModifyUser);
    table[request::DeleteUser] = With(server, DeleteUser);
    table[request::GetUser] = With(server, GetUser);
    table[request::GetDbNames] = [s](TBaseThread& t) {
        TList list;
        // Unlike the lists of users and events, this one and the procedure list are requested for
        // the user of the current session.
        s->Configuration().GetDatabaseNames(t.SessionUserName(), false, list);
        Done(t);
        WriteList(t, list);
    };
    table[request::GetProcNames] = [s](TBaseThread& t) {
        TList list;
        s->Configuration().GetProcedureNames(t.SessionUserName(), true, list);
        Done(t);
        WriteList(t, list);
    };
    table[request::AddDb] = With(server, AddDatabase);
    table[request::ModifyDb] = With(server, ModifyDatabase);
    table[request::DeleteDb] = With(server, DeleteDatabase);
    table[request::GetDb] = With(server, GetDatabase);
    table[request::GetDbUserNames] = With(server, GetDatabaseUserNames);
    table[request::AddDbUser] = With(server, AddDatabaseUser);
    table[request::ModifyDbUser] = With(server, ModifyDatabaseUser);
    table[request::DeleteDbUser] = With(server, DeleteDatabaseUser);
    table[request::GetDbUser] = With(server, GetDatabaseUser);
    table[request::AddProc] = With(server, AddProcedure);
    table[request::ModifyProc] = With(server, ModifyProcedure);
    table[request::DeleteProc] = With(server, DeleteProcedure);
    table[request::GetProc] = With(server, GetProcedure);
    table[request::GetProcUserNames] = With(server, GetProcedureUserNames);
    table[request::AddProcUser] = With(server, AddProcedureUser);
    table[request::ModifyProcUser] = With(server, ModifyProcedureUser);
    table[request::DeleteProcUser] = With(server, DeleteProcedureUser);
    table[request::GetProcUser] = With(server, GetProcedureUser);
    table[request::GetEventNames] = [s](TBaseThread& t) {
        TList list;
        s->Configuration().GetEventNames(list);
        Done(t);
        WriteList(t, list);
    };
    table[request::AddEvent] =
        With(server, [](TConfiguration& c, TBaseThread& t) { AddOrModifyEvent(c, t, true); });
    table[request::ModifyEvent] =
        With(server, [](TConfiguration& c, TBaseThread& t) { AddOrModifyEvent(c, t, false); });
    table[request::DeleteEvent] = With(server, DeleteEvent);
    table[request::GetEvent] = With(server, GetEvent);
    table[request::ModifyConfig] = [s](TBaseThread& t) { ModifyConfig(*s, t); };
    table[request::GetConfig] = With(server, GetConfig);
    table[request::GetStatementTimeLimit] = With(server, GetStatementTimeLimit);
    table[request::SetStatementTimeLimit] = With(server, SetStatementTimeLimit);
    table[request::GetLogCount] = [s](TBaseThread& t) {
        // Fetched before the reply is started, then sent as the same 32 bits in unsigned form.
        const int32_t count = s->GetLogCount();
        Done(t);
        t.Reply().WriteLong(uint32_t(count));
    };
    table[request::GetLogRecord] = [s](TBaseThread& t) { GetLogRecord(*s, t); };
    table[request::GetServerName] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteText(s->ServerName());
    };
    table[request::GetServerDesc] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteText(s->ServerDescription());
    };
    table[request::StartServer] = [s](TBaseThread& t) {
        // The server acts first and the reply is started afterwards, so the client gets result 0
        // only once the call has returned. StopServer follows the same order.
        s->StartServer();
        Done(t);
    };
    table[request::StopServer] = [s](TBaseThread& t) {
        s->StopServer();
        Done(t);
    };
    table[request::GetUptime] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteInt64(s->GetUptime());
    };
    table[request::GetMemoryUsage] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteDouble(s->GetMemoryUsage());
    };
    table[request::GetMainPort] = [s](TBaseThread& t) {
        Done(t);
        // A nonzero port reported by the server wins; 0 falls back to the configured one. With
        // MainPort() at 0 and 5000 in the settings, 5000 is sent. The admin port works alike.
        t.Reply().WriteLong(uint32_t(s->MainPort() ? s->MainPort() : s->Settings().MainPort));
    };
    table[request::GetAdminPort] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteLong(uint32_t(s->AdminPort() ? s->AdminPort() : s->Settings().AdminPort));
    };
    table[request::GetMainAddress] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteText(s->Settings().MainAddress);
    };
    table[request::GetAdminAddress] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteText(s->Settings().AdminAddress);
    };
    table[request::GetSessions] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteLong(uint32_t(s->GetSessionCount()));
    };
    table[request::GetConnectedSessions] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteLong(uint32_t(s->GetConnectedSessionCount()));
    };
    table[request::GetSessionInfo] = [s](TBaseThread& t) { GetSessionInfo(*s, t); };
    table[request::DisconnectSession] = [s](TBaseThread& t) {
        // The reply is one byte telling whether the session was found, so an unknown handle is an
        // answer and not an error. RemoveSession below replies in the same form.
        const bool found = s->DetachSession(t.Request().ReadLong());
        Done(t);
        t.Reply().WriteByte(found);
    };
    table[request::RemoveSession] = [s](TBaseThread& t) {
        const bool found = s->RemoveSession(t.Request().ReadLong());
        Done(t);
        t.Reply().WriteByte(found);
    };
    table[request::GetDateTime] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteDouble(s->Clock());
    };
    table[request::GetUtcDateTime] = [s](TBaseThread& t) {
        Done(t);
        t.Reply().WriteDouble(s->GetUtcDateTime());
    };
}
