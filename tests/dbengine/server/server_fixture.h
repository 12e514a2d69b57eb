#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/log_record.h"
#include "platform/net/dispatcher.h"
#include "support/temp_folder.h"
#include "support/wire_client.h"

// A server on loopback ports of its own, with a scratch folder for its
// configuration file, hooks that record the session events and log entries,
// and a small stand-in protocol for opening sessions:
//   0 connect:    encrypted flag (1), identity (text), thread id (4) -> handle (4)
//   10 reconnect: identity (text), thread id (4), handle (4)
//   20 login:     user name (text)
//   30 logout:    no reply
//   500 echo:     every text item back
//   501 fail:     raises an engine error naming a table with its path
//   502 ask:      an interim reply of kind 3 (percent 40, abort 0); the final
//                 reply carries the client's answer byte, or 255 without one
//   503 hooks:    database name (text) -> the engine session's password
//                 answer (1), the database's folder (text) and rights (4)
class ServerFixture : public ::testing::Test {
protected:
    static constexpr uint16_t kEcho = 500;
    static constexpr uint16_t kFail = 501;
    static constexpr uint16_t kAsk = 502;
    static constexpr uint16_t kHooks = 503;

    void SetUp() override {
        MainDispatcher().BindToCurrentThread();
        mainThread = std::this_thread::get_id();
        engine = CreateEngineObject();
        engine->ServerMode = true;
        engine->SetSessionFactory(&DataSessionFactory());
        InstallHooks();
        folder = temp.Path();
        settings.ConfigFileName = folder + "test";
        settings.MainAddress = "127.0.0.1";
        settings.MainPort = 0;
        settings.AdminAddress = "127.0.0.1";
        settings.AdminPort = 0;
        settings.MainThreadCacheSize = 2;
        settings.AdminThreadCacheSize = 1;
    }
    void TearDown() override {
        server.reset();
        FreeEngineObject();
    }

    // Creates the server; `configure` may change the catalogue before the
    // listeners open.
    void Start(const std::function<void(TConfiguration&)>& configure = nullptr) {
        // The stand-in login gives no secret: its sessions reconnect as
        // those of the older login form do.
        if (standInHandlers) settings.LegacyLogin = true;
        server = std::make_unique<TDataServer>(*engine, settings);
        server->Clock = [this] { return clock.load(); };
        if (configure) configure(server->Configuration());
        if (standInHandlers) InstallHandlers();
        server->StartAdminServer();
        server->StartServer();
    }
    int Port() const { return server->MainPort(); }

    // Runs client work on a thread of its own while this (the main) thread
    // pumps the dispatcher, as the server's session events need it. The
    // time limit only guards against a hang: sanitizer builds are slow.
    void RunClient(const std::function<void()>& work, uint32_t timeoutMs = 120000) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
            MainDispatcher().Wake();
        });
        bool finished = MainDispatcher().WaitUntil([&] { return done.load(); }, timeoutMs);
        t.join();
        ASSERT_TRUE(finished);
    }
    // RunClient for work that may raise: an exception fails the test instead
    // of ending the test program.
    void RunGuarded(const std::function<void()>& work, uint32_t timeoutMs = 120000) {
        RunClient(
            [&] {
                try {
                    work();
                } catch (const std::exception& e) { ADD_FAILURE() << "client work raised: " << e.what(); }
            },
            timeoutMs);
    }
    bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 5000) {
        return MainDispatcher().WaitUntil(condition, timeoutMs);
    }

    // Connects and logs in (user empty: no login); the session handle or 0.
    uint32_t Open(TWireTestClient& c, const std::string& identity, const std::string& user,
                  bool encrypted = false) {
        if (c.Exchange(0, [&](TMessageWriter& w) {
                w.WriteByte(encrypted);
                w.WriteText(identity);
                w.WriteLong(7);
            }) != 0)
            return 0;
        uint32_t handle = c.Reply().ReadLong();
        if (encrypted) c.Encrypt();
        if (!user.empty() && c.Exchange(20, [&](TMessageWriter& w) { w.WriteText(user); }) != 0) return 0;
        return handle;
    }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    std::vector<TLogEntry> Logs() {
        std::lock_guard<std::mutex> guard(lock);
        return logs;
    }
    int CountLogs(const std::string& message) {
        int n = 0;
        for (const auto& e : Logs())
            if (e.Message == message) ++n;
        return n;
    }

    TDataEngine* engine = nullptr;
    // False: the server's own session requests serve connect, reconnect,
    // login and logout instead of the stand-in protocol.
    bool standInHandlers = true;
    TServerSettings settings;
    std::unique_ptr<TDataServer> server;
    TTempFolder temp;
    std::string folder;
    std::atomic<double> clock{46000.5};  // the server's local time
    std::thread::id mainThread;
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<TLogEntry> logs;

private:
    void Event(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::this_thread::get_id() == mainThread ? name : name + " off the main thread");
    }
    void InstallHooks() {
        engine->SetServerLogEventHook(this, [](void* self, const TLogRecord& r) {
            auto* f = static_cast<ServerFixture*>(self);
            std::lock_guard<std::mutex> guard(f->lock);
            f->logs.push_back(DecodeLogRecord(r));
        });
        engine->SetServerConnectHook(this, [](void* self, bool, const std::string&, void*& data) {
            static_cast<ServerFixture*>(self)->Event("connect");
            data = self;
        });
        engine->SetServerReconnectHook(this, [](void* self, bool, const std::string&, void*) {
            static_cast<ServerFixture*>(self)->Event("reconnect");
        });
        engine->SetServerLoginHook(this, [](void* self, const std::string& user, void*) {
            static_cast<ServerFixture*>(self)->Event("login " + user);
        });
        engine->SetServerLogoutHook(
            this, [](void* self, void*&) { static_cast<ServerFixture*>(self)->Event("logout"); });
        engine->SetServerDisconnectHook(this, [](void* self, void*, const std::string&) {
            static_cast<ServerFixture*>(self)->Event("disconnect");
        });
    }
    void InstallHandlers() {
        TDataServer& s = *server;
        s.DataRequests[0] = [&s](TBaseThread& t) {
            auto& thread = static_cast<TServerThread&>(t);
            bool encrypted = thread.Request().ReadByte() != 0;
            thread.ClientIdentity = thread.Request().ReadText();
            thread.ClientThreadId = thread.Request().ReadLong();
            if (!s.CanAcceptConnection()) {
                thread.Log(lcWarning, leConnectionRefused, "Connection rejected, max connections reached");
                thread.CloseAfterReply = true;
                RaiseEngineError(ISAM_REMOTEMAXCONNECT);
            }
            thread.Encrypted = encrypted;
            TServerSession* session = s.AddSession(thread);
            thread.BeginReply(0);
            thread.Reply().WriteLong(session->Handle());
        };
        s.DataRequests[10] = [&s](TBaseThread& t) {
            auto& thread = static_cast<TServerThread&>(t);
            thread.ClientIdentity = thread.Request().ReadText();
            thread.ClientThreadId = thread.Request().ReadLong();
            uint32_t handle = thread.Request().ReadLong();
            bool retry = true, attached = false;
            for (int i = 0; i < 10 && retry && !attached; ++i) {
                attached = s.ReattachSession(thread, handle, retry);
                if (retry) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!attached) RaiseEngineError(ISAM_REMOTECONNECT);
            thread.BeginReply(0);
        };
        s.DataRequests[20] = [&s](TBaseThread& t) {
            t.Session.load()->UserName = t.Request().ReadText();
            t.LoggedIn();
            s.RunSessionEvent(*t.Session.load(), &TBaseSession::DoLogin);
            t.BeginReply(0);
        };
        s.DataRequests[30] = [&s](TBaseThread& t) {
            t.AfterRequest = [&s, handle = t.SessionHandle()] { s.RemoveSession(handle); };
        };
        s.DataRequests[kEcho] = [](TBaseThread& t) {
            std::vector<std::string> texts;
            while (!t.Request().AtEnd()) texts.push_back(t.Request().ReadText());
            t.BeginReply(0);
            for (const auto& x : texts) t.Reply().WriteText(x);
        };
        s.DataRequests[kAsk] = [](TBaseThread& t) {
            t.SaveReply();
            uint8_t answer = 255;
            bool sent = t.SendInterimReply(InterimReplyKind::AbortProgress, [](TMessageWriter& w) {
                w.WriteWord(40);
                w.WriteByte(0);
            });
            if (sent && t.WaitForCallbackResponse() == TReceiveResult::Message)
                answer = t.Request().ReadByte();
            t.RestoreReply();
            t.BeginReply(0);
            t.Reply().WriteByte(answer);
        };
        s.DataRequests[kHooks] = [](TBaseThread& t) {
            std::string name = t.Request().ReadText();
            TDataSession* engineSession = static_cast<TServerSession*>(t.Session.load())->EngineSession;
            bool again = engineSession->DoPassword();
            std::string folder = engineSession->LookupDatabaseDirectory(name);
            uint32_t rights = engineSession->GetDatabaseRights(name);
            t.BeginReply(0);
            t.Reply().WriteByte(again);
            t.Reply().WriteText(folder);
            t.Reply().WriteLong(rights);
        };
        s.DataRequests[kFail] = [](TBaseThread&) {
            TErrorContext context;
            context.TableName = "/srv/secret/path/Orders.dat";
            RaiseEngineError(ISAM_KEYVIOL, context);
        };
    }
};
