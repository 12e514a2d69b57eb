// The remote client against a scripted peer on loopback: broken replies and
// a connection lost while a request runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/wire_format.h"
#include "platform/net/tcp_server.h"

namespace {

// Lets a TMessageReader read from an accepted socket. It keeps a reference, so the socket has to
// outlive it; Serve makes it on its own stack for the length of one connection.
class TSocketSource : public TMessageSource {
public:
    explicit TSocketSource(TClientSocket& socket) : socket_(socket) {}
    bool WaitForData(uint32_t timeoutMs) override { return socket_.WaitForData(timeoutMs); }
    int Receive(void* buffer, int count) override { return socket_.ReceiveBuf(buffer, count); }

private:
    TClientSocket& socket_;
};

// A peer that answers connect and reconnect and treats every other request
// as the script says: answer it, close without a reply, or send garbage
// (plain, without TLS).
class ScriptedPeer : public ::testing::Test {
protected:
    enum class TAction { Answer, Close, Garbage };

    // The accept handler is set before the listener goes active, so no connection can come in
    // without one. No port is chosen here; the client takes it from BoundPort, which is read after
    // activation.
    void SetUp() override {
        engine = CreateEngineObject();
        listener.LocalHost = "127.0.0.1";
        listener.OnAccept = [this](TServerClientThread& thread) { Serve(*thread.ClientSocket()); };
        listener.SetActive(true);
        client = std::make_unique<TRemoteClient>(*engine);
        client->Settings.RemotePort = listener.BoundPort();
        client->Settings.RemoteTimeout = 5;
        client->Settings.RemoteTls = false;  // the peer speaks the engine's own scheme
    }
    // The client goes first, so that its connection ends before the listener stops. The engine
    // goes last because the client and Serve both work with it.
    void TearDown() override {
        client.reset();
        listener.SetActive(false);
        FreeEngineObject();
    }

    // Runs once for an accepted connection, apart from the test's own thread. The loop ends as
    // soon as Receive gives anything but a whole message, such as a closed connection or 5000 ms
    // of silence.
    void Serve(TClientSocket& socket) {
        TSocketSource source(socket);
        TMessageReader request;
        while (request.Receive(source, *engine, 5000) == TReceiveResult::Message) {
            request.Unpack(*engine, nullptr);
            const uint16_t code = request.Code();
            if (code == wire::RequestConnect && connectGarbage) return SendGarbage(socket);
            TMessageWriter reply;
            reply.Begin(0);
            if (code == wire::RequestConnect) {
                // 77 is the session id: the tests look for it in SessionId() and again in what a
                // reconnect sends.
                reply.WriteLong(77);
                reply.WriteInt64(40000);
                reply.WriteItem("ZidSrv40", 8);
            } else if (code == wire::RequestReconnect) {
                // Items can be read only in the order they were written, so the Int64 is read and
                // dropped to reach the session id behind it.
                request.ReadInt64();
                reconnectedId = request.ReadLong();
            } else {
                // Counted before the script decides, so a request that is then dropped or garbled
                // counts too. Connect and reconnect don't, which lets the tests detect a request
                // sent twice.
                ++requests;
                const TAction action = NextAction();
                if (action == TAction::Close) return;
                if (action == TAction::Garbage) return SendGarbage(socket);
                // The request's code goes back as the body, so Exchange can tell that the reply
                // belongs to its request.
                reply.WriteLong(code);
            }
            reply.Finish(*engine, engine->SignatureDigest().data(), 0, nullptr);
            socket.SendBuf(reply.Data(), int(reply.TotalLength()));
        }
    }
    // Uses up one script step for a request, under the lock because the test thread fills the
    // script. After the last step it answers normally: Script({Close}) drops one request and the
    // next one gets its reply.
    TAction NextAction() {
        std::lock_guard<std::mutex> guard(scriptLock);
        if (script.empty()) return TAction::Answer;
        const TAction action = script.front();
        script.erase(script.begin());
        return action;
    }
    void Script(std::vector<TAction> actions) {
        std::lock_guard<std::mutex> guard(scriptLock);
        script = std::move(actions);
    }
    // 64 bytes are more than a frame header, so the client has a complete header to refuse rather
    // than a short read.
    static void SendGarbage(TClientSocket& socket) {
        std::vector<uint8_t> bytes(64, 0xA5);
        socket.SendBuf(bytes.data(), int(bytes.size()));
    }
    // Runs one request and returns 0, or the engine's error code. The client stays locked until
    // the reply has been read; TUnlock releases it on the early return from the catch as well.
    uint16_t Exchange(uint16_t code) {
        client->Lock();
        struct TUnlock {
            TRemoteClient& c;
            ~TUnlock() { c.Unlock(); }
        } unlock{*client};
        client->BeginRequest(code);
        try {
            client->SendAndReceive();
        } catch (const EIsamEngineError& e) { return e.ErrorCode(); }
        EXPECT_EQ(client->Reply().ReadLong(), code);
        return 0;
    }

    TDataEngine* engine = nullptr;
    TTcpServer listener;
    std::unique_ptr<TRemoteClient> client;
    std::mutex scriptLock;
    std::vector<TAction> script;
    // Atomic, like the two below, since the test and the serving threads both use them.
    std::atomic<int> requests{0};
    std::atomic<uint32_t> reconnectedId{0};
    std::atomic<bool> connectGarbage{false};
};

TEST_F(ScriptedPeer, AReplyOfAnotherProtocolLosesTheConnection) {
    connectGarbage = true;
    try {
        client->Connect();
        FAIL();
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ISAM_REMOTECOMMLOST);
        EXPECT_EQ(e.Context().ServerAddress, "127.0.0.1");
    }
    EXPECT_FALSE(client->IsConnected());
}

// A client in TLS (the default) finds no TLS at this peer: it cannot
// connect, and says so with the reason.
TEST_F(ScriptedPeer, APeerWithoutTlsIsNoServerForATlsClient) {
    client->Settings.RemoteTls = true;
    try {
        client->Connect();
        FAIL();
    } catch (const EIsamEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ISAM_REMOTECONNECT);
        EXPECT_NE(e.Context().Message.find("TLS handshake"), std::string::npos) << e.Context().Message;
    }
    EXPECT_FALSE(client->IsConnected());
}

// A request whose reply never comes is not sent again (it may have run);
// the next request reconnects with the session id first.
TEST_F(ScriptedPeer, ALostReplyIsReportedAndTheNextRequestReconnects) {
    client->Connect();
    EXPECT_EQ(client->SessionId(), 77u);
    Script({TAction::Close});
    EXPECT_EQ(Exchange(500), ISAM_REMOTECOMMLOST);
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(client->IsConnected());
    // The reconnect goes through its own branch of Serve, so the count rises from 1 to 2 for
    // request 501 alone.
    EXPECT_EQ(Exchange(501), 0);
    EXPECT_EQ(reconnectedId, 77u);
    EXPECT_EQ(requests, 2);

    Script({TAction::Garbage});
    EXPECT_EQ(Exchange(502), ISAM_REMOTECOMMLOST);
    EXPECT_EQ(Exchange(503), 0);
    // 502 was counted before its garbage and 503 after the reconnect: 2 + 2 = 4. A repeated 502
    // would make it 5.
    EXPECT_EQ(requests, 4);
}

}  // namespace
