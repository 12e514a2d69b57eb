/*
 * Builds OpenSSL contexts for both ends of a connection and handles the certificates they rely on:
 * making a self-signed pair, computing fingerprints and remembering the fingerprint of each host.
 * ForServer and ForClient share the settings of CommonOptions and raise ETlsError with the text
 * from LastTlsError. Fingerprints from a file and from memory go through the same function, and
 * CheckKnownHost compares them in the reduced form of NormalFingerprint. The client contexts and
 * the known-hosts check each have a process-wide lock of their own.
 */
#include "platform/net/tls_context.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// Takes the oldest error in the calling thread's OpenSSL queue and clears the rest, so that a
// later failure does not report a stale one. With an empty queue, as after a failed rename, the
// plain message is returned.
std::string LastTlsError(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return what + " (" + text + ")";
}

// Partial writes let SSL_write return after some of the data, so callers must send the rest. The
// moving-buffer mode lets them repeat a write from another address, as long as the data is the
// same.
void CommonOptions(SSL_CTX* context) {
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A peer that closes without a close-notify has simply closed.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // The record buffers stay with their connection: given back and taken
    // again with every record, they scatter the heap of a connection thread
    // that is growing a large message at the same time.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

// Closes what it holds at the end of the scope.
struct TPkeyHolder {
    // Null until filled; OpenSSL's free functions ignore null, so a holder may go out of scope at
    // any point.
    EVP_PKEY* Key = nullptr;
    ~TPkeyHolder() { EVP_PKEY_free(Key); }
};
struct TX509Holder {
    X509* Certificate = nullptr;
    ~TX509Holder() { X509_free(Certificate); }
};

// Writes through `write` into a new file of the mode under a temporary name,
// then renames it over the name.
void WritePemFile(const std::string& name, mode_t mode, const std::function<int(FILE*)>& write) {
    // The temporary file lies in the same directory, because rename replaces a file in one step
    // only within a file system.
    const std::string temporary = name + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL with the unlink before it guarantees a new file, so the mode applies from the start;
    // an existing file would keep its old mode.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw ETlsError("Cannot create " + temporary);
    FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        throw ETlsError("Cannot create " + temporary);
    }
    // The order matters: fflush hands the buffered text to the kernel and fsync brings it to the
    // disk before the rename. Otherwise a crash could leave the final name on an incomplete file.
    const bool written = write(file) == 1 && std::fflush(file) == 0 && ::fsync(fd) == 0;
    std::fclose(file);
    if (!written || ::rename(temporary.c_str(), name.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw ETlsError(LastTlsError("Cannot write " + name));
    }
}

}  // namespace

// SSL objects hold their own reference to the context, so this drops only the reference held here
// and open connections go on.
TTlsContext::~TTlsContext() { SSL_CTX_free(static_cast<SSL_CTX*>(context_)); }

std::shared_ptr<TTlsContext> TTlsContext::ForServer(const std::string& certificateFile,
                                                    const std::string& keyFile) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) throw ETlsError(LastTlsError("Cannot make a TLS context"));
    // The shared pointer owns the context from here on, so each throw below frees it.
    std::shared_ptr<TTlsContext> result(new TTlsContext(context, true, false));
    CommonOptions(context);
    // Clients connect once and stay: no tickets, no session cache, so that
    // nothing but records of the conversation arrives after the handshake.
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1)
        throw ETlsError(LastTlsError("Cannot read the certificate " + certificateFile));
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw ETlsError(LastTlsError("Cannot read the key " + keyFile));
    if (SSL_CTX_check_private_key(context) != 1)
        throw ETlsError(LastTlsError("The key " + keyFile + " does not belong to " + certificateFile));
    return result;
}

std::shared_ptr<TTlsContext> TTlsContext::ForClient(const std::string& caFile) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<TTlsContext>> contexts;
    std::lock_guard<std::mutex> guard(lock);
    // Creates an empty slot for a new file name. It is filled only after everything has loaded, so
    // a failed call is tried afresh next time. A filled slot stays for the life of the process,
    // and later changes to the CA file are not read.
    auto& slot = contexts[caFile];
    if (slot) return slot;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) throw ETlsError(LastTlsError("Cannot make a TLS context"));
    std::shared_ptr<TTlsContext> result(new TTlsContext(context, false, !caFile.empty()));
    CommonOptions(context);
    // The caller decides after the handshake, by the rules of TTlsPeerCheck.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // With these roots OpenSSL still verifies the chain in the handshake and keeps the result;
    // SSL_VERIFY_NONE only keeps a bad result from ending the handshake.
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1)
        throw ETlsError(LastTlsError("Cannot read the CA file " + caFile));
    slot = result;
    return result;
}

void MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile,
                               const std::string& commonName) {
    TPkeyHolder key;
    key.Key = EVP_EC_gen("P-256");
    if (!key.Key) throw ETlsError(LastTlsError("Cannot make a key"));
    TX509Holder x;
    x.Certificate = X509_new();
    X509* c = x.Certificate;
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial number within 16 bytes: its encoding is signed, so a
    // first byte of F3 would need a zero byte before it, while 73 does not.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // The chain stops at the first failure. Version 2 is how X.509 writes version 3. Validity
    // starts an hour back, for peers whose clocks run slow, and ends 3660 days from now. The
    // issuer is copied from the subject, so the name must be filled in first, and signing comes
    // last because it covers all the other fields.
    const bool made = c && number && X509_set_version(c, 2) == 1 &&
                      BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c)) != nullptr &&
                      X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
                      X509_gmtime_adj(X509_getm_notAfter(c), 10L * 366 * 24 * 3600) != nullptr &&
                      X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_UTF8,
                                                 reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                                 -1, -1, 0) == 1 &&
                      X509_set_issuer_name(c, X509_get_subject_name(c)) == 1 &&
                      X509_set_pubkey(c, key.Key) == 1 && X509_sign(c, key.Key, EVP_sha256()) > 0;
    // The certificate has its own copy of the serial number, so this one is freed on success and
    // failure alike.
    BN_free(number);
    if (!made) throw ETlsError(LastTlsError("Cannot make a certificate"));
    // No cipher is given, so the key is stored unencrypted and the file's mode is what limits
    // reading to its owner.
    WritePemFile(keyFile, 0600, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key.Key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    WritePemFile(certificateFile, 0644, [&](FILE* f) { return PEM_write_X509(f, c); });
}

std::string CertificateFileFingerprint(const std::string& certificateFile) {
    FILE* file = std::fopen(certificateFile.c_str(), "r");
    if (!file) throw ETlsError("Cannot read the certificate " + certificateFile);
    TX509Holder x;
    x.Certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!x.Certificate) throw ETlsError(LastTlsError("Cannot read the certificate " + certificateFile));
    return CertificateFingerprint(x.Certificate);
}

std::string CertificateFingerprint(x509_st* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    static const char* hex = "0123456789ABCDEF";
    std::string text;
    // The high four bits of a byte give the first digit: A7 becomes index 10, "A", then 7. The 32
    // bytes make 95 characters, 64 digits and 31 colons.
    for (unsigned i = 0; i < length; ++i) {
        if (i) text += ':';
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Turns "ab:0c" into "AB0C". Only digits and separators may be passed: a label such as "SHA256:"
// would leave its own "A256" in the result.
std::string NormalFingerprint(const std::string& text) {
    std::string out;
    for (char ch : text)
        if (std::isxdigit(static_cast<unsigned char>(ch)))
            out += char(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool CheckKnownHost(const std::string& knownHostsFile, const std::string& hostAndPort,
                    const std::string& fingerprint, std::string& reason) {
    static std::mutex lock;
    // Held over both reading and appending, so two threads meeting a new host at once cannot both
    // record it.
    std::lock_guard<std::mutex> guard(lock);
    {
        std::ifstream in(knownHostsFile);
        std::string line;
        // The first line for the host decides, and later ones are not looked at. Lines with fewer
        // than two fields are skipped, the host is compared exactly, and a file that does not
        // exist yet reads as empty.
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string host, known;
            if (!(fields >> host >> known) || host != hostAndPort) continue;
            if (NormalFingerprint(known) == NormalFingerprint(fingerprint)) return true;
            reason = "The certificate of " + hostAndPort + " is not the one recorded in " + knownHostsFile +
                     " (" + known + "); it shows " + fingerprint;
            return false;
        }
    }
    // Reached only when the host has no line. Appending creates a missing file and keeps the other
    // hosts' lines; if the file cannot be opened, the host is refused.
    std::ofstream out(knownHostsFile, std::ios::app);
    out << hostAndPort << ' ' << fingerprint << '\n';
    if (!out) {
        reason = "Cannot record the server's certificate in " + knownHostsFile;
        return false;
    }
    return true;
}
