#include "dbengine/server/server_session.h"

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/server_thread.h"

TBaseSession::TBaseSession(TDataServer& server) : Server(server) {
    Created = server.Clock();
    LastActivity = Created;
}

TBaseSession::~TBaseSession() = default;

void TBaseSession::Attach(TBaseThread& thread) {
    thread.Session = this;
    thread.SessionAttached();
    Thread = &thread;
    CurrentAddress = thread.ClientAddress;
    LastAddress = thread.ClientAddress;
    ClientIdentity = thread.ClientIdentity;
    ClientThreadId = thread.ClientThreadId;
    Encrypted = thread.Encrypted;
    LastActivity = Server.Clock();
}

TBaseSession::TDetachEvent TBaseSession::Detach() {
    TDetachEvent event;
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
    CurrentAddress.clear();
    Encrypted = false;
    Thread = nullptr;
    return event;
}

// --- data sessions ---

TServerSession::TServerSession(TDataServer& server) : TBaseSession(server) {
    TDataEngine& engine = server.Engine();
    EngineSession = engine.NewSession();
    if (!EngineSession) {
        ownFactory_ = true;
        EngineSession = DataSessionFactory().NewSession(engine);
    }
    std::string temp = server.Configuration().GetSettings().TempDirectory;
    EngineSession->SetPrivateDirectory(ExpandConfigDirectory(temp));
}

TServerSession::~TServerSession() {
    try {
        TServerSession::Close();
    } catch (...) {}
}

void TServerSession::Close() {
    // Frees the engine session with every database, cursor and statement the
    // client left open.
    Handles.FreeAll();
    TDataSession* session = EngineSession;
    EngineSession = nullptr;
    if (!session) return;
    if (ownFactory_)
        DataSessionFactory().FreeSession(session);
    else
        Server.Engine().FreeSession(session);
}

void TServerSession::DoConnect() { UserValue = Server.DoSessionConnect(Encrypted, CurrentAddress); }

void TServerSession::DoReconnect() { Server.DoSessionReconnect(Encrypted, CurrentAddress, UserValue); }

void TServerSession::DoLogin() { Server.DoSessionLogin(UserName, UserValue); }

void TServerSession::DoLogout() { Server.DoSessionLogout(UserValue); }

void TServerSession::DoDisconnect() { Server.DoSessionDisconnect(UserValue, LastAddress); }
