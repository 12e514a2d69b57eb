#pragma once

// Sessions of the server: one per client that connected, outliving a broken
// connection so that its client can reattach. The session's handle (its
// wire handle) is what the client gets at connect: a random nonzero 32-bit
// id, unique in its server's session list, so that a client cannot guess
// another client's session and reattach to it.
//
// Invariants: Thread and the thread's Session point at each other or are
// both cleared; attach, detach and the session lists change only under the
// server's session-list lock. PendingEvents counts session events queued
// for the main thread that have not run yet and the request its connection
// is serving; a session with pending events is neither swept nor freed.

#include <atomic>
#include <cstdint>
#include <string>

#include "dbengine/core/login_proof.h"
#include "dbengine/core/safe_object.h"
#include "dbengine/server/session_handles.h"
#include "platform/base/date_time.h"

class TDataServer;
class TBaseThread;
class TDataSession;

class TBaseSession : public TSafeObject {
public:
    explicit TBaseSession(TDataServer& server);
    ~TBaseSession() override;

    // The session's wire handle (hides the process-wide sequential id of
    // the engine object, which stays for the engine's own look-ups).
    uint32_t Handle() const { return wireHandle_; }
    void SetHandle(uint32_t handle) { wireHandle_ = handle; }

    TDataServer& Server;
    TDateTime Created = 0;
    TDateTime LastActivity = 0;
    TBaseThread* Thread = nullptr;
    std::string UserName;
    std::string CurrentAddress;
    std::string LastAddress;
    std::string ClientIdentity;
    uint32_t ClientThreadId = 0;
    bool Encrypted = false;
    // Whether the session was opened encrypted; a reconnect must match it.
    bool OpenedEncrypted = false;
    // The secret a challenge login gave the client; a reconnect proves it
    // holds it with a counter above the last one it used.
    bool HasSecret = false;
    loginproof::TSecret Secret{};
    uint32_t ReconnectCounter = 0;
    // A transaction, cursor or statement of the session went when its
    // connection broke: a reconnect is refused, so that the client learns of
    // it rather than commit what is gone or use handles that are.
    bool HeldLost = false;
    // What the session counts in the server's memory budget while it has no
    // connection (given back at attach and when the session goes).
    uint64_t DeadCharge = 0;
    // What the session held is being released (outside the list lock): a
    // reconnect waits.
    bool Releasing = false;
    std::atomic<int> PendingEvents{0};
    // A free of the session waits for PendingEvents to reach 0: the request
    // that ends a pin wakes the main thread only then.
    std::atomic<bool> FreeWaiting{false};

    // The session events; nothing in the base.
    virtual void DoConnect() {}
    virtual void DoReconnect() {}
    virtual void DoLogin() {}
    virtual void DoLogout() {}
    virtual void DoDisconnect() {}

    // Releases what the session holds; may raise (the server logs it).
    virtual void Close() {}
    // Gives up what the session holds while it has no connection: its
    // transactions are rolled back, its locks released, its statements,
    // cursors, filters and BLOBs freed and its tables closed. Only what a
    // reconnect needs stays: the session's identity and login, and its
    // database handles.
    virtual void ReleaseHeld() {}

    bool IsAttached() const { return Thread != nullptr; }
    void Attach(TBaseThread& thread);
    // Which event a detach fires.
    enum class TDetachEvent : uint8_t { None, Logout, Disconnect };
    // The bookkeeping of a detach: closes the thread's connection, forgets
    // the thread, clears the current address and the encrypted flag, and
    // tells which event is due (logout without a user name, disconnect with
    // one; none for a logged-in session without a thread). The caller runs
    // the event after leaving the session-list lock.
    TDetachEvent Detach();

private:
    uint32_t wireHandle_ = 0;
};

// A data client's session: its engine session holds the client's databases,
// cursors and statements; the user value is what the connect event gave.
class TServerSession : public TBaseSession {
public:
    explicit TServerSession(TDataServer& server);
    ~TServerSession() override;

    TDataSession* EngineSession = nullptr;
    void* UserValue = nullptr;
    // The client's handles on its databases and cursors.
    TSessionHandles Handles;

    void DoConnect() override;
    void DoReconnect() override;
    void DoLogin() override;
    void DoLogout() override;
    void DoDisconnect() override;
    void Close() override;
    void ReleaseHeld() override;

    // The folder of the client's statement results, removed with the session.
    const std::string& PrivateFolder() const { return privateFolder_; }
    // The folder of the session's own in-memory database "Memory", whose
    // files go with the session.
    std::string MemoryFolder() const { return "memory-" + std::to_string(Handle()); }

private:
    bool ownFactory_ = false;  // the engine had no session factory
    std::string privateFolder_;
};

// An administrator's session: no engine session, no events.
class TAdminSession : public TBaseSession {
public:
    using TBaseSession::TBaseSession;
};
