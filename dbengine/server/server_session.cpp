/*
 * Keeps a client's session alive independently of its connection. Attach ties it to a connection
 * thread and Detach unties it and reports which event is due; ReleaseHeld then gives up
 * transactions, locks and cursors while leaving the session fit for a reconnect, and Close frees
 * everything for good. A data session owns an engine session and, where it could create one, a
 * private folder for results, which Close removes after the engine session.
 */
#include "dbengine/server/server_session.h"

#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/server_thread.h"
#include "dbengine/tables/data_table.h"

TBaseSession::TBaseSession(TDataServer& server) : Server(server) {
    Created = server.Clock();
    LastActivity = Created;
}

TBaseSession::~TBaseSession() {
    if (DeadCharge) Server.ReleaseMemory(DeadCharge);
}

void TBaseSession::Attach(TBaseThread& thread) {
    // A connected session no longer counts as a dead one. Zeroing the charge keeps the destructor
    // from giving it back twice.
    if (DeadCharge) Server.ReleaseMemory(DeadCharge);
    DeadCharge = 0;
    thread.Session = this;
    if (!UserName.empty()) thread.LoggedIn();  // a reattached session
    Thread = &thread;
    CurrentAddress = thread.ClientAddress;
    LastAddress = thread.ClientAddress;
    ClientIdentity = thread.ClientIdentity;
    ClientThreadId = thread.ClientThreadId;
    Encrypted = thread.Secure();
    LastActivity = Server.Clock();
}

TBaseSession::TDetachEvent TBaseSession::Detach() {
    TDetachEvent event;
    // Without a user name a logout is due even if no thread is attached; a logged-in session whose
    // thread is already gone has had its event and gets None.
    if (UserName.empty())
        event = TDetachEvent::Logout;
    else if (Thread)
        event = TDetachEvent::Disconnect;
    else
        return TDetachEvent::None;
    if (!Thread) return event;  // a logout without a connection
    Thread->Disconnect();
    LastActivity = Server.Clock();
    Thread->Session.store(nullptr);
    // LastAddress stays, because the disconnect event runs after this and reports it.
    CurrentAddress.clear();
    Encrypted = false;
    Thread = nullptr;
    return event;
}

// --- data sessions ---

TServerSession::TServerSession(TDataServer& server) : TBaseSession(server) {
    TDataEngine& engine = server.Engine();
    EngineSession = engine.NewSession();
    // Close must free the session through the factory that made it, which ownFactory_ remembers.
    if (!EngineSession) {
        ownFactory_ = true;
        EngineSession = DataSessionFactory().NewSession(engine);
    }
    // Result tables of the client's statements go to a folder of this
    // session's own, inside the configured temporary folder.
    std::string temp = ExpandConfigDirectory(server.Configuration().GetSettings().TempDirectory);
    if (temp.empty()) temp = EngineSession->GetPrivateDirectory();
    std::error_code error;
    // A name no other session (of this or another server) has: a random part
    // beside the handle, and a folder this session makes itself.
    std::random_device random;
    std::filesystem::path folder =
        std::filesystem::path(temp) / ("session-" + std::to_string(TSafeObject::Handle()) + "-" +
                                       std::to_string(random()) + std::to_string(random()));
    // create_directories returns false for a folder that already exists as well as on failure.
    // Either way the session uses the shared temporary folder and privateFolder_ stays empty, so
    // Close never removes a folder it did not make.
    if (std::filesystem::create_directories(folder, error)) {
        privateFolder_ = folder.string();
        EngineSession->SetPrivateDirectory(privateFolder_);
    } else {
        EngineSession->SetPrivateDirectory(temp);
    }
}

TServerSession::~TServerSession() {
    // An exception must not leave a destructor. A session closed earlier returns early from Close.
    try {
        TServerSession::Close();
    } catch (...) {}
}

void TServerSession::Close() {
    // Frees the engine session with every database, cursor and statement the
    // client left open.
    Handles.FreeAll();
    TDataSession* session = EngineSession;
    // Cleared before the freeing, so that a second Close finds nothing to free.
    EngineSession = nullptr;
    if (!session) return;
    // Has to be read while the engine session still exists.
    const std::string resultFolder = privateFolder_.empty() ? std::string() : session->GetPrivateDirectory();
    if (ownFactory_)
        DataSessionFactory().FreeSession(session);
    else
        Server.Engine().FreeSession(session);
    // The session's memory files: its in-memory database's, and those its
    // statements' results made under the private folder's name (the lock
    // file of that database).
    std::vector<std::string> memoryFolders{MemoryFolder() + "/"};
    if (!resultFolder.empty()) memoryFolders.push_back(resultFolder);
    for (const std::string& memory : memoryFolders) {
        std::vector<std::string> names;
        EngineFiles().GetFileNames(true, memory + "*", names, true);
        for (const std::string& name : names) EngineFiles().DeleteFile(memory + name, true);
    }
    // Comes last, when the engine session that used the folder is gone.
    if (!privateFolder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(privateFolder_, error);
        privateFolder_.clear();
    }
}

// One failure does not stop the rest: the first exception is kept, the other databases and tables
// are still released, and it is raised at the end.
void TServerSession::ReleaseHeld() {
    if (!EngineSession) return;
    std::exception_ptr error;
    for (auto& database : EngineSession->Databases) {
        // Read before the rollback, which ends the transaction.
        HeldLost = HeldLost || database->InTransaction;
        try {
            database->Rollback();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
        for (auto& table : database->Tables) {
            auto* data = dynamic_cast<TDataTable*>(table.get());
            if (!data) continue;
            try {
                data->UnlockAllRecords(false);
                data->UnlockAllRecords(true);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
    }
    // FreeCursors stands first so that it runs even when HeldLost is already true.
    HeldLost = Handles.FreeCursors() || HeldLost;
    // A second pass, because tables can only become unused once the cursors are freed.
    for (auto& database : EngineSession->Databases) {
        try {
            database->CloseUnusedTables();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
}

void TServerSession::DoConnect() { UserValue = Server.DoSessionConnect(Encrypted, CurrentAddress); }

void TServerSession::DoReconnect() { Server.DoSessionReconnect(Encrypted, CurrentAddress, UserValue); }

void TServerSession::DoLogin() { Server.DoSessionLogin(UserName, UserValue); }

void TServerSession::DoLogout() { Server.DoSessionLogout(UserValue); }

void TServerSession::DoDisconnect() { Server.DoSessionDisconnect(UserValue, LastAddress); }
