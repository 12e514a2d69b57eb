// Fuzzes every request handler of the database server, on data and on
// administration connections, past the session and login checks: a server
// runs in this process (its main thread pumps session events on a thread of
// its own), two logged-in clients on loopback send each input as one
// request, and every request must get its reply within the wait. A crash,
// a hang or a connection the server drops is a finding; only the requests
// that end a session (logout, a refused connect or reconnect, the
// administrator's disconnect or removal of a session) may close one.
//
// An input:
//   offset  width  field
//        0      2  request code, little-endian
//        2      1  bit 0: send on the administration connection
//        3      -  items: a length byte and that many bytes each; length
//                  255 is followed by a 2-byte length. A one-byte item whose
//                  byte is a marker (below) stands for a live value.
// The items may end anywhere: a cut item is sent as far as it goes.
//
// After each input the harness puts back what it needs: the catalogue's
// users, database, rights and settings, the failed-login count of loopback,
// and a logged-in data session with its database and cursors.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/server/admin_requests.h"
#include "dbengine/server/configuration.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/request_codes.h"
#include "dbengine/server/session_requests.h"
#include "dbengine/tables/data_file.h"
#include "dbengine/tables/index_file.h"
#include "platform/net/dispatcher.h"
#include "tests/support/people_table.h"
#include "tests/support/wire_client.h"

namespace {

// Markers: one-byte items that stand for live values.
enum : uint8_t {
    kFolderText = 0xF1,    // a text: a folder below the scratch folder
    kTextIndexDef = 0xF2,  // People's full-text index definition
    kPrimaryDef = 0xF3,    // People's primary index definition
    kAgeField = 0xF4,      // People's field definitions
    kNameField = 0xF5,
    kSearchKey = 0xF6,    // a search key buffer of the longest key
    kLoginBlock = 0xF7,   // the length and the enciphered login block of the connection's user
    kRecord = 0xF8,       // a record of People's size
    kPosition = 0xF9,     // a client position: the key, before-first, after-last
    kStatement = 0xFA,    // a created statement
    kSession = 0xFB,      // the data session's handle
    kSpareCursor = 0xFC,  // a created cursor that is not open
    kDatabase = 0xFD,     // the handle of the open database
    kCursor = 0xFE,       // a cursor open on People
};

constexpr uint32_t kReplyWaitMs = 20000;
const char* const kUser = "bob";
const char* const kPassword = "pw1";
const char* const kAdmin = "root";
const char* const kAdminPassword = "pw0";

// The server and its main thread.
struct TFuzzServer {
    TDataEngine* Engine = nullptr;
    std::unique_ptr<TDataServer> Server;
    std::string Folder;
    TConfigSettings Settings;
    std::thread Pump;
    std::atomic<bool> Ready{false};
    std::atomic<bool> Quit{false};

    TFuzzServer() {
        Folder = (std::filesystem::current_path() / "server_requests_fuzz.tmp").string() + "/";
        Pump = std::thread([this] { Run(); });
        while (!Ready) std::this_thread::yield();
    }

    void Run() {
        MainDispatcher().BindToCurrentThread();
        Engine = CreateEngineObject();
        Engine->ServerMode = true;
        Engine->SetSessionFactory(&DataSessionFactory());
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder + "db");
        CreatePeopleTable(*Engine, Folder + "db/");
        TServerSettings settings;
        settings.ConfigFileName = Folder + "fuzz";
        settings.MainAddress = "127.0.0.1";
        settings.MainPort = 0;
        settings.AdminAddress = "127.0.0.1";
        settings.AdminPort = 0;
        settings.EncryptionPassword = "quorbinthal";
        settings.LegacyLogin = true;  // the inputs carry login blocks of the older form
        settings.Tls = false;         // and travel plain
        Server = std::make_unique<TDataServer>(*Engine, settings);
        Settings = Server->Configuration().GetSettings();
        RestoreCatalogue();
        Server->StartAdminServer();
        Server->StartServer();
        Ready = true;
        while (!Quit) MainDispatcher().WaitUntil([this] { return Quit.load(); }, 1000);
        Server.reset();
        FreeEngineObject();
        std::filesystem::remove_all(Folder);
    }

    // On the server's main thread: the users, the database, the rights and
    // the settings the clients need, whatever the administrator changed.
    void RestoreCatalogue() {
        TConfiguration& c = Server->Configuration();
        // The verifiers once: making one costs the iterated work.
        static const std::string userVerifier = TConfiguration::StoredPassword(kPassword);
        static const std::string adminVerifier = TConfiguration::StoredPassword(kAdminPassword);
        for (const auto& [user, password, admin] :
             {std::tuple{kUser, userVerifier, false}, std::tuple{kAdmin, adminVerifier, true}})
            if (!c.ModifyUser(user, password, "", admin)) c.AddUser(user, password, "", admin);
        bool failed = false;
        if (!c.ModifyDatabase("Db", "", Folder + "db", failed))
            c.AddDatabase("Db", "", Folder + "db", failed);
        if (!c.ModifyDatabaseUser("Db", kUser, TConfiguration::AllDatabaseRights()))
            c.AddDatabaseUser("Db", kUser, TConfiguration::AllDatabaseRights());
        std::vector<std::string> events;
        c.GetEventNames(events);
        for (const auto& e : events) c.DeleteEvent(e);
        c.SetSettings(Settings);
        Server->ApplySweepInterval();
        for (const char* user : {kUser, kAdmin}) Server->LoginThrottle().Succeeded("127.0.0.1", user);
    }
    void OnServerThread(const std::function<void()>& work) { MainDispatcher().Synchronize(work); }
};

// A logged-in client and its live handles.
struct TFuzzClient {
    TFuzzServer& Host;
    bool Admin;
    std::unique_ptr<TWireTestClient> Wire;
    uint32_t Session = 0, Database = 0, Cursor = 0, SpareCursor = 0, Statement = 0;
    uint32_t KeySize = 0, RecordSize = 0;

    TFuzzClient(TFuzzServer& host, bool admin) : Host(host), Admin(admin) { Open(); }

    // One exchange: the interim replies that ask are answered (no to a
    // password, a record passes a filter, go on with a progress, keep no
    // data that would be lost) until the final reply; notices are not. -1
    // when the connection ended, a hang aborts.
    int Exchange(uint16_t code, const std::function<void(TMessageWriter&)>& items) {
        if (!Wire->Send(code, items)) return -1;
        if (code == wire::RequestPing) return 0;  // answered by nothing
        for (int interim = 0; interim < 10000; ++interim) {
            TReceiveResult r = Wire->Receive(kReplyWaitMs);
            if (r == TReceiveResult::Nothing) std::abort();  // no reply: a hang
            if (r == TReceiveResult::Broken) return -1;
            if (Wire->Reply().Code() != wire::ResultInterim) return Wire->Reply().Code();
            const auto kind = InterimReplyKind(Wire->Reply().ReadWord());
            if (kind == InterimReplyKind::Progress || kind == InterimReplyKind::StepProgress ||
                kind == InterimReplyKind::LogMessage)
                continue;  // a notice: no answer
            if (!Wire->Send(wire::RequestCallbackResponse, [&](TMessageWriter& w) {
                    w.WriteByte(kind == InterimReplyKind::FilterRecord);  // the record passes
                    if (kind == InterimReplyKind::DataLoss) w.WriteByte(0);
                }))
                return -1;
        }
        std::abort();
    }

    void Open() {
        // A session whose connection ended stays for a reconnect, with its
        // transaction and locks, until the sweep: the harness sweeps it now,
        // or the next session would wait out those locks.
        if (Session && !Admin) Host.OnServerThread([&] { Host.Server->RemoveSession(Session); });
        Wire = std::make_unique<TWireTestClient>(
            *Host.Engine, Admin ? Host.Server->AdminPort() : Host.Server->MainPort(), TWireTestClient::Plain);
        if (Exchange(request::Connect, [](TMessageWriter& w) {
                w.WriteInt64(TDataServer::ServerVersion);
                w.WriteByte(1);
                w.WriteText("fuzz");
                w.WriteLong(7);
            }) != 0)
            std::abort();
        Session = Wire->Reply().ReadLong();
        Wire->Encrypt();
        if (Exchange(request::Login, [&](TMessageWriter& w) { WriteLogin(w); }) != 0) std::abort();
        if (!Admin) OpenDatabase();
    }

    void WriteLogin(TMessageWriter& w) const {
        std::vector<uint8_t> block = TWireTestClient::LoginBlock(*Host.Engine, Admin ? kAdmin : kUser,
                                                                 Admin ? kAdminPassword : kPassword);
        w.WriteLong(uint32_t(block.size()));
        w.WriteItem(block.data(), uint32_t(block.size()));
    }

    uint32_t NewCursor() {
        if (Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(Database); }) != 0)
            std::abort();
        return Wire->Reply().ReadLong();
    }
    int OpenPeople() {
        return Exchange(request::OpenCursor, [&](TMessageWriter& w) {
            w.WriteLong(Cursor);
            w.WriteText("People");
            w.WriteByte(0);
            w.WriteByte(0);
        });
    }

    // A database, a cursor open on People (made again when an input took
    // it away) and a spare cursor; the key and record sizes of People.
    void OpenDatabase() {
        if (Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Db"); }) != 0) std::abort();
        Database = Wire->Reply().ReadLong();
        Cursor = NewCursor();
        SpareCursor = NewCursor();
        if (Exchange(request::CreateStmt, [&](TMessageWriter& w) { w.WriteLong(Database); }) != 0)
            std::abort();
        Statement = Wire->Reply().ReadLong();
        if (OpenPeople() != 0) {
            Exchange(request::CreateTable, [&](TMessageWriter& w) {
                w.WriteLong(SpareCursor);
                w.WriteText("People");
                WriteCreateItems(w);
            });
            if (OpenPeople() != 0) std::abort();
        }
        if (Exchange(request::SetToBegin, [&](TMessageWriter& w) { w.WriteLong(Cursor); }) != 0) std::abort();
        TMessageReader& r = Wire->Reply();
        for (int i = 0; i < 5; ++i) r.ReadLong();
        r.ReadDouble();
        r.ReadLong();
        std::vector<uint8_t> key(MaxKeyBytes);
        KeySize = r.ReadItem(key.data(), uint32_t(key.size()));
        if (Exchange(request::GetDataHeader, [&](TMessageWriter& w) {
                w.WriteLong(Cursor);
                w.WriteText("People");
            }) != 0)
            std::abort();
        uint8_t header[512];
        Wire->Reply().ReadExact(header, sizeof header);
        RecordSize = uint32_t(header[DataHeader::RecordSize]) | uint32_t(header[DataHeader::RecordSize + 1])
                                                                    << 8;
    }

    // The items of a table creation after the name: People's definition.
    static void WriteCreateItems(TMessageWriter& w) {
        w.WriteByte(0);
        w.WriteLong(0);
        w.WriteWord(1);
        w.WriteWord(0);
        w.WriteByte(0);
        w.WriteText("");
        w.WriteText("");
        w.WriteLong(1024);
        w.WriteLong(512);
        w.WriteLong(uint32_t(-1));
        w.WriteLong(uint32_t(-1));
        w.WriteText("");
        w.WriteText("");
        w.WriteByte(1);
        std::vector<TFieldDefinition> fields = PeopleFields();
        w.WriteWord(uint16_t(fields.size()));
        for (const auto& f : fields) w.WriteItem(f.Bytes.data(), uint32_t(f.Bytes.size()));
        std::vector<TIndexDefinition> indexes = PeopleIndexes();
        w.WriteByte(0);
        w.WriteItem(indexes[0].Bytes.data(), IndexDefinitionSize);
        w.WriteItem(indexes[TextIndexSlot].Bytes.data(), IndexDefinitionSize);
    }

    // Writes the live value of a marker; false for a byte that is none.
    bool WriteMarker(TMessageWriter& w, uint8_t marker, uint32_t dataSession) const {
        switch (marker) {
        case kCursor: w.WriteLong(Cursor); return true;
        case kDatabase: w.WriteLong(Database); return true;
        case kSpareCursor: w.WriteLong(SpareCursor); return true;
        case kSession: w.WriteLong(dataSession); return true;
        case kStatement: w.WriteLong(Statement); return true;
        case kPosition: {
            std::vector<uint8_t> key(KeySize, 0);
            w.WriteItem(key.data(), uint32_t(key.size()));
            w.WriteByte(1);
            w.WriteByte(0);
            return true;
        }
        case kRecord: {
            std::vector<uint8_t> record(RecordSize, 0);
            std::vector<TFieldDefinition> fields = PeopleFields();
            if (RecordSize > uint32_t(fields[1].GetOffset()) + 5) {
                record[fields[0].GetOffset()] = 1;
                std::memcpy(&record[fields[0].GetOffset() + 1u], "Fuzz", 4);
                record[fields[1].GetOffset()] = 1;
                record[fields[1].GetOffset() + 1u] = 42;
            }
            w.WriteItem(record.data(), uint32_t(record.size()));
            return true;
        }
        case kLoginBlock: WriteLogin(w); return true;
        case kSearchKey: {
            std::vector<uint8_t> key(MaxKeyBytes, 0);
            w.WriteItem(key.data(), uint32_t(key.size()));
            return true;
        }
        case kNameField:
        case kAgeField: {
            TFieldDefinition f = PeopleFields()[marker == kNameField ? 0 : 1];
            w.WriteItem(f.Bytes.data(), uint32_t(f.Bytes.size()));
            return true;
        }
        case kPrimaryDef:
        case kTextIndexDef: {
            TIndexDefinition d = PeopleIndexes()[marker == kPrimaryDef ? 0 : TextIndexSlot];
            w.WriteItem(d.Bytes.data(), uint32_t(d.Bytes.size()));
            return true;
        }
        case kFolderText: w.WriteText(Host.Folder + "more"); return true;
        default: return false;
        }
    }
};

struct TFuzz {
    TFuzzServer Host;
    std::unique_ptr<TFuzzClient> Data;
    std::unique_ptr<TFuzzClient> Admin;
    TFuzz() {
        Data = std::make_unique<TFuzzClient>(Host, false);
        Admin = std::make_unique<TFuzzClient>(Host, true);
    }
    ~TFuzz() {
        Data.reset();
        Admin.reset();
        Host.Quit = true;
        MainDispatcher().Wake();
        Host.Pump.join();
    }
};

TFuzz* fuzz = nullptr;

TFuzz& Fuzz() {
    if (!fuzz) {
        fuzz = new TFuzz;
        // The server shuts down in order at exit, before the dispatcher goes.
        std::atexit([] {
            delete fuzz;
            fuzz = nullptr;
        });
    }
    return *fuzz;
}

// Whether a request may end its connection.
bool MayEndConnection(uint16_t code, bool admin) {
    if (code == request::Connect || code == request::Reconnect || code == request::Logout) return true;
    return admin && (code == request::DisconnectSession || code == request::RemoveSession);
}

// Whether a request may change what RestoreCatalogue puts back (the
// administrator's changes of the catalogue, logins and password changes).
bool ChangesCatalogue(uint16_t code, bool admin) {
    if (code == request::Login || code == request::ChangePassword) return true;
    if (!admin) return false;
    switch (code) {
    case request::AddUser:
    case request::ModifyUser:
    case request::DeleteUser:
    case request::AddDb:
    case request::ModifyDb:
    case request::DeleteDb:
    case request::AddDbUser:
    case request::ModifyDbUser:
    case request::DeleteDbUser:
    case request::AddEvent:
    case request::ModifyEvent:
    case request::ModifyConfig: return true;
    default: return false;
    }
}

bool ClosedByServer(TFuzzClient& c) { return !c.Wire->Connected() || c.Wire->ClosedByServer(0); }

// --- seeds: a valid body for each request code ---

class TSeed {
public:
    explicit TSeed(uint16_t code, bool admin = false) : bytes_{uint8_t(code), uint8_t(code >> 8), admin} {}
    // A marker: a one-byte item that stands for a live value.
    TSeed& M(uint8_t marker) {
        bytes_.insert(bytes_.end(), {1, marker});
        return *this;
    }
    TSeed& Byte(uint8_t v) { return Item({v}); }
    TSeed& Word(uint16_t v) { return Item({uint8_t(v), uint8_t(v >> 8)}); }
    TSeed& Long(uint32_t v) {
        return Item({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    TSeed& Int64(uint64_t v) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(v >> (8 * i));
        return Item(b);
    }
    TSeed& Double(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        return Int64(v);
    }
    TSeed& Text(const std::string& s) { return Item(std::vector<uint8_t>(s.begin(), s.end())); }
    TSeed& Zeros(size_t n) { return Item(std::vector<uint8_t>(n, 0)); }
    // A literal item; a long one, or a single byte that looks like a
    // marker, takes the 2-byte length.
    TSeed& Item(const std::vector<uint8_t>& b) {
        if (b.size() >= 255 || (b.size() == 1 && b[0] >= kFolderText))
            bytes_.insert(bytes_.end(), {255, uint8_t(b.size()), uint8_t(b.size() >> 8)});
        else
            bytes_.push_back(uint8_t(b.size()));
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    operator std::vector<uint8_t>() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<std::vector<uint8_t>> DataSeeds() {
    using S = TSeed;
    auto cursorThenPosition = [](uint16_t code) { return S(code).M(kCursor).M(kPosition); };
    std::vector<uint8_t> fieldOne(2 * MaxKeyFields, 0);  // the field numbers of a locate: Name
    fieldOne[0] = 1;
    std::vector<std::vector<uint8_t>> s = {
        S(request::Connect).Int64(40000).Byte(0).Text("PC").Long(1),
        S(request::Ping),
        S(request::Reconnect).Int64(40000).M(kSession).Byte(1).Text("PC").Long(1),
        S(request::Login).M(kLoginBlock),
        S(request::Logout),
        S(request::SessionParams).Byte(1).Byte(0).Byte(3).Word(100).Byte(0).Word(10),
        S(request::ChangePassword).Text(kUser).Text(kPassword).Text(kPassword),
        S(request::GetTableNames).M(kDatabase),
        S(request::OpenDataDir).Text("Db"),
        S(request::OpenDataDir).Text("Memory"),
        S(request::CloseDataDir).M(kDatabase),
        S(request::StartTrans).M(kDatabase),
        S(request::CommitTrans).M(kDatabase).Byte(0).Byte(1),
        S(request::RollbackTrans).M(kDatabase),
        S(request::CreateCursor).M(kDatabase),
        S(request::OpenCursor).M(kSpareCursor).Text("People").Byte(0).Byte(1),
        S(request::CloseCursor).M(kCursor),
        S(request::FreeCursor).M(kSpareCursor),
        cursorThenPosition(request::SetIndexName).Text(""),
        S(request::SetToBegin).M(kCursor),
        S(request::SetToEnd).M(kCursor),
        S(request::SetToRecNo).M(kCursor).Long(1),
        cursorThenPosition(request::SetToCursor).M(kCursor).M(kPosition),
        cursorThenPosition(request::GetCurRecord).M(kRecord).Byte(1),
        cursorThenPosition(request::GetNextRecord).Long(3),
        cursorThenPosition(request::GetPriorRecord).Long(3),
        cursorThenPosition(request::AppendRecord).M(kRecord).Byte(1).Long(0),
        cursorThenPosition(request::ModifyRecord).M(kRecord).Byte(1).Byte(1).Long(0),
        cursorThenPosition(request::DeleteRecord).M(kRecord).Byte(1),
        S(request::CancelRecord).M(kCursor),
        S(request::FlushBuffers).M(kCursor).Byte(1).Byte(1).Byte(1).Byte(0).Byte(0),
        cursorThenPosition(request::Refresh),
        S(request::SetToBookmark).M(kCursor).M(kPosition),
        cursorThenPosition(request::Find).M(kSearchKey).Long(1).Byte(1).Word(0).Byte(1),
        cursorThenPosition(request::Locate).Word(1).Item(fieldOne).M(kRecord).Byte(1).Word(0).Byte(1),
        cursorThenPosition(request::SetRange).M(kSearchKey).Long(1).M(kSearchKey).Long(1),
        cursorThenPosition(request::ResetRange),
        S(request::LockTable).M(kCursor),
        S(request::UnlockTable).M(kCursor),
        cursorThenPosition(request::UnlockRecord).Long(1),
        S(request::LockSemaphore).M(kCursor).Long(5),
        S(request::UnlockSemaphore).M(kCursor).Long(5),
        S(request::GetDataHeader).M(kCursor).Text("People"),
        S(request::TableExists).M(kDatabase).Text("People"),
        S(request::TableSize).M(kCursor),
        S(request::RepairTable).M(kSpareCursor).Text("Other").Byte(1).Byte(0).Byte(0).Byte(0).Byte(0),
        S(request::UpgradeTable).M(kSpareCursor).Text("Other").Byte(0).Byte(0),
        S(request::EmptyTable).M(kCursor),
        S(request::DeleteTable).M(kSpareCursor).Text("Other"),
        S(request::RenameTable).M(kSpareCursor).Text("Other").Text("Another"),
        S(request::OptimizeTable).M(kSpareCursor).Text("Other").Text("").Byte(1).Byte(0),
        S(request::CopyTable).M(kCursor).Text("").Text("Other").Byte(1).Byte(0),
        cursorThenPosition(request::LoadFromStream).Long(4).Zeros(4).Byte(0),
        cursorThenPosition(request::SaveToStream).Byte(0),
        cursorThenPosition(request::AddPrimaryIndex).M(kPrimaryDef).Byte(0),
        cursorThenPosition(request::AddSecondaryIndex).M(kPrimaryDef).Byte(0),
        cursorThenPosition(request::DeleteIndex).Text("Age"),
        cursorThenPosition(request::DeleteAllIndexes),
        S(request::TextIndexParams).M(kCursor),
        S(request::ReadNextRecordBlock).M(kCursor).Long(4),
        S(request::ReadPriorRecordBlock).M(kCursor).Long(4),
        S(request::ReadFirstRecordBlock).M(kCursor).Long(4),
        S(request::ReadLastRecordBlock).M(kCursor).Long(4),
        S(request::ReadAbsoluteRecordBlock).M(kCursor).Long(1).Long(4),
    };
    // Passwords, backups, statements and procedures.
    const std::string sql = "SELECT Name, COUNT(*) FROM People GROUP BY Name";
    std::vector<uint8_t> text(sql.begin(), sql.end());
    for (std::vector<uint8_t> seed : std::vector<std::vector<uint8_t>>{
             S(request::AddPassword).Text("secret"),
             S(request::DelPassword).Text("secret"),
             S(request::DelAllPasswords),
             S(request::Backup).M(kDatabase).Text("backup").Text("").Byte(0).Byte(0),
             S(request::BackupInfo).M(kDatabase).Text("backup").Byte(0),
             S(request::Restore).M(kDatabase).Text("backup").Text("").Byte(0).Byte(0),
             S(request::FlushOSBuffers).M(kDatabase),
             S(request::CreateStmt).M(kDatabase),
             S(request::PrepareStmt).M(kStatement).Long(uint32_t(text.size())).Item(text).Byte(0).Long(100),
             S(request::ExecuteStmt).M(kStatement).Word(0).Byte(0).Byte(0).Byte(0),
             S(request::SaveResult).M(kStatement).Text("").Text("Saved").Byte(0),
             S(request::FreeStmt).M(kStatement),
             S(request::Procedure).Text("Proc").Word(0),
         })
        s.push_back(seed);
    // The cursor's BLOB, filter, table and record-block requests: the live
    // cursor and position, then a few plausible items.
    for (uint16_t code : {request::CloneCurRecord,
                          request::AlterTable,
                          request::ImportTable,
                          request::ExportTable,
                          request::OpenBlob,
                          request::FreeBlob,
                          request::FreeAllBlobs,
                          request::GetBlob,
                          request::PutBlob,
                          request::TruncateBlob,
                          request::GetBlobSize,
                          request::AddExprFilter,
                          request::AddCallbackFilter,
                          request::DropFilter,
                          request::ActivateFilter,
                          request::DeactivateFilter,
                          request::ReadBookmarkRecordBlock,
                          request::RefreshRecordBlock,
                          request::AddRecordBlock,
                          request::UpdateRecordBlock,
                          request::DeleteRecordBlock})
        s.push_back(cursorThenPosition(code).Long(1).Long(2).Byte(1).M(kRecord));
    s.push_back(S(request::AddExprFilter).M(kCursor).Long(8).Text("Age > 30").Byte(0).Byte(0).Word(0));
    // Table creation with People's definition under another name.
    S create(request::CreateTable);
    create.M(kSpareCursor)
        .Text("Other")
        .Byte(0)
        .Long(0)
        .Word(1)
        .Word(0)
        .Byte(0)
        .Text("")
        .Text("made")
        .Long(1024);
    create.Long(512).Long(uint32_t(-1)).Long(2).Text("and").Text("the").Text(" ").Text("").Byte(1).Word(2);
    create.M(kNameField).M(kAgeField).Byte(0).M(kPrimaryDef).M(kTextIndexDef);
    s.push_back(create);
    return s;
}

std::vector<std::vector<uint8_t>> AdminSeeds() {
    auto S = [](uint16_t code) { return TSeed(code, true); };
    auto event = [&](uint16_t code) {
        TSeed e = S(code);
        e.Text("Nightly").Text("a test").Byte(2).Double(46000).Double(47000).Double(0.1).Double(0.2).Word(60);
        e.Zeros(7).Byte(1).Byte(2).Zeros(12);
        return e;
    };
    std::vector<std::vector<uint8_t>> s = {
        S(request::Connect).Int64(40000).Byte(1).Text("PC").Long(1),
        S(request::Reconnect).Int64(40000).M(kSession).Byte(1).Text("PC").Long(1),
        S(request::Login).M(kLoginBlock),
        S(request::Logout),
        S(request::SessionParams),
        S(request::GetUserNames),
        S(request::AddUser).Text("ann").Text("pw").Text("an user").Byte(0),
        S(request::ModifyUser).Text(kUser).Text("").Text("changed").Byte(1),
        S(request::DeleteUser).Text(kUser),
        S(request::GetUser).Text(kUser),
        S(request::GetDbNames),
        S(request::GetProcNames),
        S(request::AddDb).Text("More").Text("more").M(kFolderText),
        S(request::AddProc).Text("Proc").Text("a procedure"),
        S(request::ModifyDb).Text("Db").Text("changed").M(kFolderText),
        S(request::ModifyProc).Text("Proc").Text("changed"),
        S(request::DeleteDb).Text("Db"),
        S(request::DeleteProc).Text("Proc"),
        S(request::GetDb).Text("Db"),
        S(request::GetProc).Text("Proc"),
        S(request::GetDbUserNames).Text("Db"),
        S(request::GetProcUserNames).Text("Proc"),
        S(request::AddDbUser).Text("Db").Text("a*").Long(3),
        S(request::AddProcUser).Text("Proc").Text("a*").Long(1),
        S(request::ModifyDbUser).Text("Db").Text(kUser).Long(1),
        S(request::ModifyProcUser).Text("Proc").Text("a*").Long(0),
        S(request::DeleteDbUser).Text("Db").Text(kUser),
        S(request::DeleteProcUser).Text("Proc").Text("a*"),
        S(request::GetDbUser).Text("Db").Text(kUser),
        S(request::GetProcUser).Text("Proc").Text("a*"),
        S(request::GetEventNames),
        event(request::AddEvent),
        event(request::ModifyEvent),
        S(request::DeleteEvent).Text("Nightly"),
        S(request::GetEvent).Text("Nightly"),
        S(request::ModifyConfig)
            .Byte(0)
            .Word(100)
            .Word(300)
            .Word(30)
            .Word(300)
            .Word(16)
            .M(kFolderText)
            .Long(1)
            .Text("127.0.0.*")
            .Long(1)
            .Text("10.*"),
        S(request::GetConfig),
        S(request::GetLogCount),
        S(request::GetLogRecord).Long(1),
        S(request::GetServerName),
        S(request::GetServerDesc),
        S(request::GetUptime),
        S(request::GetMemoryUsage),
        S(request::GetMainPort),
        S(request::GetAdminPort),
        S(request::GetMainAddress),
        S(request::GetAdminAddress),
        S(request::GetSessions),
        S(request::GetConnectedSessions),
        S(request::GetSessionInfo).Long(1),
        S(request::DisconnectSession).M(kSession),
        S(request::RemoveSession).M(kSession),
        S(request::GetDateTime),
        S(request::GetUtcDateTime),
    };
    return s;
}

// Stopping and starting the main listener reads no items, and takes the
// data client's connection with it: not fuzzed.
bool Skipped(uint16_t code, bool admin) {
    return admin && (code == request::StopServer || code == request::StartServer);
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds = DataSeeds();
    for (auto& seed : AdminSeeds()) seeds.push_back(std::move(seed));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536) return 0;
    const uint16_t code = uint16_t(data[0] | data[1] << 8);
    const bool admin = (data[2] & 1) != 0;
    if (Skipped(code, admin)) return 0;
    TFuzz& f = Fuzz();
    TFuzzClient& client = admin ? *f.Admin : *f.Data;
    const uint32_t dataSession = f.Data->Session;
    int result = client.Exchange(code, [&](TMessageWriter& w) {
        size_t at = 3;
        while (at < size) {
            size_t length = data[at++];
            if (length == 255 && at + 2 <= size) {
                length = size_t(data[at] | data[at + 1] << 8);
                at += 2;
            } else if (length == 1 && at < size && client.WriteMarker(w, data[at], dataSession)) {
                ++at;
                continue;
            }
            length = std::min(length, size - at);
            w.WriteItem(data + at, uint32_t(length));
            at += length;
        }
    });
    const bool ended = result < 0 || ClosedByServer(client);
    if (ended && !MayEndConnection(code, admin)) std::abort();  // the server dropped the client
    if (ChangesCatalogue(code, admin)) f.Host.OnServerThread([&] { f.Host.RestoreCatalogue(); });
    if (ended) client.Open();
    // The data client may have lost its session to the administrator, or
    // its live objects to the request.
    if (admin && ClosedByServer(*f.Data)) f.Data->Open();
    // A cursor an input created goes again, so that the session never runs
    // out of cursors.
    if (!admin && !ended && (code == request::CreateCursor || code == request::CreateStmt) && result == 0) {
        const uint32_t made = f.Data->Wire->Reply().ReadLong();
        f.Data->Exchange(code == request::CreateCursor ? request::FreeCursor : request::FreeStmt,
                         [&](TMessageWriter& w) { w.WriteLong(made); });
    }
    if (!admin && !ended &&
        (code == request::FreeCursor || code == request::CloseCursor || code == request::CloseDataDir ||
         code == request::OpenCursor || code == request::DeleteTable || code == request::FreeStmt ||
         code == request::RenameTable || code == request::CreateTable || code == request::Login)) {
        f.Data->Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(f.Data->Cursor); });
        f.Data->Exchange(request::FreeCursor, [&](TMessageWriter& w) { w.WriteLong(f.Data->SpareCursor); });
        f.Data->Exchange(request::FreeStmt, [&](TMessageWriter& w) { w.WriteLong(f.Data->Statement); });
        f.Data->Exchange(request::CloseDataDir, [&](TMessageWriter& w) { w.WriteLong(f.Data->Database); });
        f.Data->OpenDatabase();
    }
    return 0;
}
