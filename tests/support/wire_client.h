#pragma once

// A bare client of the remote protocol for tests: sends framed messages of
// any code and items (also raw bytes) to a server on loopback and reads the
// replies, with every wait bounded. It opens TLS as the server's own
// clients do (any certificate accepted; ServerFingerprint tells the one
// shown), or speaks plain when told to.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine.h"
#include "dbengine/core/login_proof.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/scram.h"
#include "dbengine/core/wire_format.h"
#include "platform/net/client_socket.h"
#include "platform/net/tls_context.h"

class TWireTestClient : private TMessageSource {
public:
    static constexpr uint32_t kDefaultWaitMs = 30000;
    // TLS as the server's own clients open it, or the engine's own plain scheme.
    enum TTransport { Tls, Plain };
    // From `source`, a loopback address of the client's own (127.0.0.2 ...),
    // when one is given.
    TWireTestClient(TDataEngine& engine, int port, const std::string& source = std::string(),
                    TTransport transport = Tls)
        : engine_(engine) {
        socket_ =
            source.empty() ? TClientSocket::Connect("127.0.0.1", port, 2000) : ConnectFrom(source, port);
        if (socket_ && transport == Tls && socket_->StartTls(*TTlsContext::ForClient(), 10000, TlsProblem))
            ServerFingerprint = socket_->PeerFingerprint();
    }
    TWireTestClient(TDataEngine& engine, int port, TTransport transport)
        : TWireTestClient(engine, port, std::string(), transport) {}
    std::string TlsProblem;
    std::string ServerFingerprint;
    ~TWireTestClient() override {
        if (cipher_) engine_.CryptoFree(cipher_);
    }
    bool Connected() const { return socket_ && socket_->Connected(); }
    TClientSocket& Socket() { return *socket_; }

    // Enciphers from now on with the key of the password.
    void Encrypt(const std::string& password = "quorbinthal") {
        if (cipher_) engine_.CryptoFree(cipher_);
        cipher_ = nullptr;
        uint8_t key[16];
        MD5OfString(password, key);
        uint32_t size = 0;
        engine_.CryptoInit(key, 16, size, cipher_);
    }

    // The server's encryption password, for Connect, Reconnect and Login.
    std::string KeyPassword = "quorbinthal";

    // The login block of a user and a text (the password in the older
    // form), enciphered with the key of the server's encryption password (as
    // every login block travels).
    static std::vector<uint8_t> LoginBlock(TDataEngine& engine, const std::string& user,
                                           const std::string& password,
                                           const std::string& keyPassword = "quorbinthal") {
        return Encipher(engine, Block(user, password), keyPassword);
    }
    static std::vector<uint8_t> Block(const std::string& user, const std::string& secret) {
        std::vector<uint8_t> block;
        block.push_back(uint8_t(user.size()));
        block.insert(block.end(), user.begin(), user.end());
        block.push_back(uint8_t(secret.size()));
        block.insert(block.end(), secret.begin(), secret.end());
        return block;
    }
    static std::vector<uint8_t> Encipher(TDataEngine& engine, std::vector<uint8_t> block,
                                         const std::string& keyPassword) {
        block.resize((block.size() + 7) / 8 * 8, 0);
        uint8_t key[16];
        MD5OfString(keyPassword, key);
        uint32_t size = 0;
        void* cipher = nullptr;
        engine.CryptoInit(key, 16, size, cipher);
        engine.EncryptBuffer(cipher, block.data(), uint32_t(block.size()));
        engine.CryptoFree(cipher);
        return block;
    }

    // Connect (code 0) with the items of a client of this system; the reply's
    // code, -1 without one. An accepted encrypted connect enciphers from then on.
    int Connect(bool encrypted, const std::string& identity = "PC 1", uint32_t threadId = 7,
                int64_t version = 40000) {
        int code = Exchange(0, [&](TMessageWriter& w) {
            w.WriteInt64(version);
            w.WriteByte(encrypted);
            w.WriteText(identity);
            w.WriteLong(threadId);
        });
        if (code == 0) {
            Handle = reader_.ReadLong();
            reader_.Rewind();
        }
        if (code == 0 && encrypted) Encrypt(KeyPassword);
        return code;
    }
    // Reconnect (code 10) to the session of the handle, with the proof of
    // the secret that the login gave (or UseSessionSecret brought) under
    // `counter` (0: the one after the last used).
    int Reconnect(uint32_t handle, bool encrypted, const std::string& identity = "PC 1",
                  uint32_t threadId = 7, uint32_t counter = 0) {
        if (counter == 0) counter = ++Counter;
        int code = Exchange(10, [&](TMessageWriter& w) {
            w.WriteInt64(40000);
            w.WriteLong(handle);
            w.WriteByte(encrypted);
            w.WriteText(identity);
            w.WriteLong(threadId);
            if (HasSecret) {
                w.WriteLong(counter);
                const loginproof::TProof proof = loginproof::ReconnectProof(Secret, handle, counter);
                w.WriteItem(proof.data(), uint32_t(proof.size()));
            }
        });
        if (code == 0 && encrypted) Encrypt(KeyPassword);
        return code;
    }
    // The secret of a login, carried to another connection of the client.
    struct TSessionSecret {
        bool Has = false;
        loginproof::TSecret Secret{};
        uint32_t Counter = 0;
    };
    TSessionSecret SessionSecret() const { return {HasSecret, Secret, Counter}; }
    void UseSessionSecret(const TSessionSecret& s) {
        HasSecret = s.Has;
        Secret = s.Secret;
        Counter = s.Counter;
    }
    // Login (code 20) by the verifier exchange: the session's secret is
    // kept for reconnects, the proof and what it answered for a replay.
    int Login(const std::string& user, const std::string& password) {
        const std::string clientNonce = scram::NewNonce();
        int code = LoginStep(user, clientNonce, loginproof::VerifierStart);
        if (code != 0) return code;
        ServerFirst = reader_.ReadText();
        reader_.Rewind();
        std::string nonce, salt;
        uint32_t iterations = 0;
        if (!scram::ParseServerFirst(ServerFirst, clientNonce, nonce, salt, iterations)) return -2;
        const scram::TClientKeys keys = scram::DeriveKeys(password, salt, iterations);
        const std::string auth = scram::AuthMessage(scram::ClientFirstBare(user, clientNonce), ServerFirst,
                                                    scram::ClientFinalWithoutProof(nonce));
        Proof = scram::ClientProof(keys, auth);
        code = SendProof(user, Proof);
        HasSecret = false;
        ServerVerified = false;
        if (code == 0) {
            scram::TKey signature{};
            reader_.ReadExact(signature.data(), uint32_t(signature.size()));
            ServerVerified = scram::SameKey(signature, scram::ServerSignature(keys.ServerKey, auth));
            reader_.ReadExact(Secret.data(), uint32_t(Secret.size()));
            const scram::TSecretMask mask = scram::SecretMask(keys.ClientKey, auth);
            for (size_t i = 0; i < Secret.size(); ++i) Secret[i] ^= mask[i];
            reader_.Rewind();
            HasSecret = true;
            Counter = 0;
        }
        return code;
    }
    // One step of the verifier login: the block of user and text, and the form.
    int LoginStep(const std::string& user, const std::string& text, uint8_t form) {
        std::vector<uint8_t> block = Block(user, text);
        block.resize((block.size() + 7) / 8 * 8, 0);
        if (!socket_->Tls()) block = Encipher(engine_, block, KeyPassword);
        return Exchange(20, [&](TMessageWriter& w) {
            w.WriteLong(uint32_t(block.size()));
            w.WriteItem(block.data(), uint32_t(block.size()));
            w.WriteByte(form);
        });
    }
    int SendProof(const std::string& user, const scram::TKey& proof) {
        return LoginStep(user, std::string(proof.begin(), proof.end()), loginproof::VerifierProof);
    }
    // Login (code 20) in the older form, the password in the block.
    int LoginLegacy(const std::string& user, const std::string& password) {
        std::vector<uint8_t> block = Block(user, password);
        block.resize((block.size() + 7) / 8 * 8, 0);
        if (!socket_->Tls()) block = Encipher(engine_, block, KeyPassword);
        return Exchange(20, [&](TMessageWriter& w) {
            w.WriteLong(uint32_t(block.size()));
            w.WriteItem(block.data(), uint32_t(block.size()));
        });
    }
    // What the connect and login replies gave.
    uint32_t Handle = 0;
    std::string ServerFirst;
    scram::TKey Proof{};
    bool ServerVerified = false;
    bool HasSecret = false;
    loginproof::TSecret Secret{};
    uint32_t Counter = 0;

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
    // The default wait only bounds a failing test: a loaded machine (two
    // cores under the sanitizers) can take seconds for a busy request.
    TReceiveResult Receive(uint32_t waitMs = kDefaultWaitMs) {
        TReceiveResult r = reader_.Receive(*this, engine_, waitMs);
        if (r == TReceiveResult::Message) reader_.Unpack(engine_, cipher_);
        return r;
    }
    TMessageReader& Reply() { return reader_; }

    // True when the server closed the connection within the wait.
    bool ClosedByServer(uint32_t waitMs = kDefaultWaitMs) {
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
    static std::unique_ptr<TClientSocket> ConnectFrom(const std::string& source, int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(uint16_t(port));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
        return std::make_unique<TClientSocket>(fd);
    }
    bool WaitForData(uint32_t timeoutMs) override { return socket_->WaitForData(timeoutMs); }
    int Receive(void* buffer, int count) override { return socket_->ReceiveBuf(buffer, count); }

    TDataEngine& engine_;
    std::unique_ptr<TClientSocket> socket_;
    void* cipher_ = nullptr;
    TMessageReader reader_;
};
