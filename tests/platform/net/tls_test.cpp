// TLS on the layer's sockets: a self-signed pair made for a server, the
// handshake on both ends, waits that answer for whole records, and the
// client's record of the certificates it has seen.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/net/client_socket.h"
#include "platform/net/tls_context.h"
#include "support/temp_folder.h"

namespace {

class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        certificate = temp.Path() + "server.crt";
        key = temp.Path() + "server.key";
        MakeSelfSignedCertificate(certificate, key, "test server");
        NewPair();
    }
    // A connected pair of sockets, the server's end and the client's.
    void NewPair() {
        serverEnd.reset();
        clientEnd.reset();
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        serverEnd = std::make_unique<TClientSocket>(fds[0]);
        clientEnd = std::make_unique<TClientSocket>(fds[1]);
    }
    // Runs both handshakes; the server's reason when it failed.
    bool Handshake(uint32_t timeoutMs = 5000) {
        std::string serverWhy, clientWhy;
        bool served = false;
        std::thread t([&] {
            served = serverEnd->StartTls(*TTlsContext::ForServer(certificate, key), timeoutMs, serverWhy);
        });
        const bool connected = clientEnd->StartTls(*TTlsContext::ForClient(), timeoutMs, clientWhy);
        t.join();
        EXPECT_EQ(served, connected) << serverWhy << " / " << clientWhy;
        return served && connected;
    }

    TTempFolder temp;
    std::string certificate, key;
    int fds[2] = {-1, -1};
    std::unique_ptr<TClientSocket> serverEnd, clientEnd;
};

TEST_F(Tls, AConnectionCarriesBytesAndShowsTheServersFingerprint) {
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(Handshake());
    const std::string fingerprint = CertificateFileFingerprint(certificate);
    EXPECT_EQ(fingerprint.size(), 95u);
    EXPECT_EQ(clientEnd->PeerFingerprint(), fingerprint);
    EXPECT_EQ(serverEnd->PeerFingerprint(), "");  // the client shows none
    // Nothing sent: the wait runs out.
    EXPECT_FALSE(clientEnd->WaitForData(30));
    const std::string big(200000, 'x');
    std::thread writer([&] { EXPECT_EQ(serverEnd->SendBuf(big.data(), int(big.size())), int(big.size())); });
    std::string got;
    char buffer[65536];
    while (got.size() < big.size() && clientEnd->WaitForData(5000)) {
        const int n = clientEnd->ReceiveBuf(buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    writer.join();
    EXPECT_EQ(got, big);
    // The server closes: the client's wait ends and its read sees the end.
    serverEnd.reset();
    ASSERT_TRUE(clientEnd->WaitForData(5000));
    EXPECT_LE(clientEnd->ReceiveBuf(buffer, sizeof buffer), 0);
}

TEST_F(Tls, HalfARecordDoesNotHoldAReaderPastItsWait) {
    ASSERT_TRUE(Handshake());
    // The header of an application-data record and a few of its bytes,
    // written beneath the TLS state.
    const unsigned char half[] = {0x17, 0x03, 0x03, 0x00, 0x40, 1, 2, 3};
    ASSERT_EQ(::send(fds[0], half, sizeof half, 0), ssize_t(sizeof half));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clientEnd->WaitForData(200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Tls, AHandshakeFailsWithinItsTimeOut) {
    // A peer that says nothing, and one that sends what is not TLS.
    for (bool garbage : {false, true}) {
        NewPair();
        if (garbage) { ASSERT_GT(clientEnd->SendBuf("GET / HTTP/1.0\r\n\r\n", 18), 0); }
        std::string why;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(serverEnd->StartTls(*TTlsContext::ForServer(certificate, key), 300, why)) << garbage;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(serverEnd->Connected());
    }
}

TEST_F(Tls, TheKnownHostsFileTrustsTheFirstCertificateOnly) {
    const std::string file = temp.Path() + "known_servers";
    const std::string first = CertificateFileFingerprint(certificate);
    MakeSelfSignedCertificate(certificate, key, "another server");
    const std::string second = CertificateFileFingerprint(certificate);
    ASSERT_NE(first, second);
    std::string why;
    EXPECT_TRUE(CheckKnownHost(file, "db.example:12005", first, why));
    EXPECT_TRUE(CheckKnownHost(file, "db.example:12005", NormalFingerprint(first), why)) << why;
    EXPECT_FALSE(CheckKnownHost(file, "db.example:12005", second, why));
    EXPECT_NE(why.find(second), std::string::npos) << why;
    EXPECT_TRUE(CheckKnownHost(file, "db.example:12006", second, why)) << why;
    EXPECT_FALSE(CheckKnownHost(file, "db.example:12006", first, why));
}

}  // namespace
