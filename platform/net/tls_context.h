#pragma once

// TLS for the sockets of the remote protocol (OpenSSL): the contexts of the
// two ends, the server's certificate files, and the client's check of the
// certificate a server shows.
//
// Certificates and keys are PEM files. A server without certificate files
// of its own gets a self-signed one (an EC P-256 key, valid for ten years),
// written beside its configuration: the key with mode 0600, created under a
// temporary name and renamed into place, so a failure leaves either the old
// pair or no pair, never half of one.
//
// A fingerprint is the SHA-256 digest of a certificate's DER form, written
// as 32 upper-case hexadecimal pairs joined by ":"; a fingerprint given by a
// person is compared without regard to case, colons and spaces.
//
// The known-hosts file holds one line per server, "host:port fingerprint";
// the first certificate seen for a host and port is written there and from
// then on only that certificate is accepted (trust on first use).

#include <memory>
#include <string>

#include "platform/base/exceptions.h"

struct x509_st;  // OpenSSL's certificate

class ETlsError : public Exception {
public:
    using Exception::Exception;
};

class TTlsContext {
public:
    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    // A server's context with its certificate and key; raises ETlsError when
    // they do not load or do not belong together.
    static std::shared_ptr<TTlsContext> ForServer(const std::string& certificateFile,
                                                  const std::string& keyFile);
    // A client's context; with a CA file the server's chain is verified
    // against it (the result is asked after the handshake). Contexts are
    // shared by CA file within the process.
    static std::shared_ptr<TTlsContext> ForClient(const std::string& caFile = {});

    bool IsServer() const { return server_; }
    bool HasCaFile() const { return hasCa_; }
    // The OpenSSL context (SSL_CTX*).
    void* Native() const { return context_; }

private:
    TTlsContext(void* context, bool server, bool hasCa) : context_(context), server_(server), hasCa_(hasCa) {}
    void* context_;
    bool server_;
    bool hasCa_;
};

// Writes a self-signed certificate and its key for the common name.
void MakeSelfSignedCertificate(const std::string& certificateFile, const std::string& keyFile,
                               const std::string& commonName);
// The fingerprint of the first certificate of a PEM file; raises ETlsError.
std::string CertificateFileFingerprint(const std::string& certificateFile);
// The same of a certificate in memory.
std::string CertificateFingerprint(x509_st* certificate);
// A fingerprint reduced to its hexadecimal digits in upper case.
std::string NormalFingerprint(const std::string& text);

// What a client accepts of a server's certificate: the certificate of the
// fingerprint when one is given; else a chain verified by the CA file (of
// the client's context) for the host's name or address; else the one in
// the known-hosts file, trusting the first one seen; else any (the caller
// warns).
struct TTlsPeerCheck {
    std::string Fingerprint;
    std::string CaFile;
    std::string KnownHostsFile;
    bool Pinned() const { return !Fingerprint.empty() || !CaFile.empty() || !KnownHostsFile.empty(); }
};

// Records the fingerprint for host:port in the known-hosts file when it has
// none; false, with the reason, when it has another.
bool CheckKnownHost(const std::string& knownHostsFile, const std::string& hostAndPort,
                    const std::string& fingerprint, std::string& reason);
