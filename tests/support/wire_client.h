#pragma once

// A bare client of the remote protocol for tests: sends framed messages of
// any code and items (also raw bytes) to a server on loopback and reads the
// replies, with every wait bounded.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/md5.h"
#include "dbengine/server/wire_format.h"
#include "platform/net/client_socket.h"

class TWireTestClient : private TMessageSource {
public:
    TWireTestClient(TDataEngine& engine, int port) : engine_(engine) {
        socket_ = TClientSocket::Connect("127.0.0.1", port, 2000);
    }
    ~TWireTestClient() override {
        if (cipher_) engine_.CryptoFree(cipher_);
    }
    bool Connected() const { return socket_ && socket_->Connected(); }
    TClientSocket& Socket() { return *socket_; }

    // Enciphers from now on with the key of the password.
    void Encrypt(const std::string& password = "quorbinthal") {
        uint8_t key[16];
        MD5OfString(password, key);
        uint32_t size = 0;
        engine_.CryptoInit(key, 16, size, cipher_);
    }

    bool Send(uint16_t code, const std::function<void(TMessageWriter&)>& items = nullptr, uint8_t level = 0) {
        TMessageWriter w;
        w.Begin(code);
        if (items) items(w);
        w.Finish(engine_, engine_.SignatureDigest().data(), level, cipher_);
        return SendRaw(std::vector<uint8_t>(w.Data(), w.Data() + w.TotalLength()));
    }
    bool SendRaw(const std::vector<uint8_t>& bytes) {
        return socket_ && socket_->SendBuf(bytes.data(), int(bytes.size())) == int(bytes.size());
    }

    // The next message, unpacked; Nothing when none came within the wait.
    TReceiveResult Receive(uint32_t waitMs = 3000) {
        TReceiveResult r = reader_.Receive(*this, engine_, waitMs);
        if (r == TReceiveResult::Message) reader_.Unpack(engine_, cipher_);
        return r;
    }
    TMessageReader& Reply() { return reader_; }

    // True when the server closed the connection within the wait.
    bool ClosedByServer(uint32_t waitMs = 3000) {
        if (!socket_->WaitForData(waitMs)) return false;
        char b;
        return socket_->ReceiveBuf(&b, 1) <= 0;
    }

    // Sends and receives one exchange; the reply's code, or -1 without one.
    int Exchange(uint16_t code, const std::function<void(TMessageWriter&)>& items = nullptr,
                 uint8_t level = 0) {
        if (!Send(code, items, level)) return -1;
        return Receive() == TReceiveResult::Message ? reader_.Code() : -1;
    }

private:
    bool WaitForData(uint32_t timeoutMs) override { return socket_->WaitForData(timeoutMs); }
    int Receive(void* buffer, int count) override { return socket_->ReceiveBuf(buffer, count); }

    TDataEngine& engine_;
    std::unique_ptr<TClientSocket> socket_;
    void* cipher_ = nullptr;
    TMessageReader reader_;
};
