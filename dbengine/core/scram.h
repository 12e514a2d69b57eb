#pragma once

// The salted challenge-response login of the remote protocol, in the manner
// of SCRAM-SHA-256: the messages, keys and proofs as that mechanism defines
// them, without channel binding ("c=biws"), since TLS carries the
// connection. OpenSSL gives the primitives.
//
//   verifier  what the configuration keeps of a password, one text:
//             "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>"
//             (salt and keys in base64), where
//               SaltedPassword = PBKDF2-HMAC-SHA-256(password, salt, iterations)
//               ClientKey      = HMAC(SaltedPassword, "Client Key")
//               StoredKey      = SHA-256(ClientKey)
//               ServerKey      = HMAC(SaltedPassword, "Server Key")
//             A stolen verifier gives the password only to a search that
//             pays the iterations for every guess, and it does not log in.
//   exchange  client-first-bare   "n=<user>,r=<client nonce>"
//             server-first        "r=<client nonce><server nonce>,s=<salt>,i=<iterations>"
//             client-final-without-proof  "c=biws,r=<nonce>"
//             AuthMessage = the three joined by ","
//             ClientProof     = ClientKey XOR HMAC(StoredKey, AuthMessage)
//             ServerSignature = HMAC(ServerKey, AuthMessage)
//             The server draws its nonce afresh for every login, so a proof
//             is worth nothing in another login; the signature shows the
//             client that the server holds the verifier.
//   secret    a 16-byte session secret travels XORed with SecretMask, which
//             only the two ends of the exchange can compute (ClientKey is
//             never on the wire).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace scram {

constexpr uint32_t DefaultIterations = 4096;
// What a client agrees to compute, and what a verifier may hold.
constexpr uint32_t MinIterations = 1000;
constexpr uint32_t MaxIterations = 1000000;
constexpr size_t KeySize = 32;
constexpr size_t SecretSize = 16;
constexpr const char* VerifierPrefix = "SCRAM-SHA-256$";

using TKey = std::array<uint8_t, KeySize>;
using TSecretMask = std::array<uint8_t, SecretSize>;

struct TVerifier {
    uint32_t Iterations = 0;
    std::string Salt;  // raw bytes
    TKey StoredKey{};
    TKey ServerKey{};
};

std::string Base64(const void* bytes, size_t length);
inline std::string Base64(const std::string& bytes) { return Base64(bytes.data(), bytes.size()); }
// False for text that is not base64.
bool FromBase64(const std::string& text, std::string& bytes);

bool IsVerifier(const std::string& text);
bool DecodeVerifier(const std::string& text, TVerifier& verifier);
std::string EncodeVerifier(const TVerifier& verifier);
// A verifier of the password with a fresh 16-byte salt.
TVerifier MakeVerifier(const std::string& password, uint32_t iterations = DefaultIterations);
std::string MakeVerifierText(const std::string& password, uint32_t iterations = DefaultIterations);
// Whether the password is the verifier's (the iterated work, once).
bool PasswordMatches(const TVerifier& verifier, const std::string& password);

// 18 random bytes in base64: printable, without "," or "=".
std::string NewNonce();

std::string ClientFirstBare(const std::string& user, const std::string& clientNonce);
std::string ServerFirst(const std::string& nonce, const std::string& salt, uint32_t iterations);
std::string ClientFinalWithoutProof(const std::string& nonce);
std::string AuthMessage(const std::string& clientFirstBare, const std::string& serverFirst,
                        const std::string& clientFinalWithoutProof);
// Reads a server-first message; false when it is malformed, its nonce does
// not extend the client's, or its iterations lie outside the bounds.
bool ParseServerFirst(const std::string& text, const std::string& clientNonce, std::string& nonce,
                      std::string& salt, uint32_t& iterations);

struct TClientKeys {
    TKey ClientKey{};
    TKey StoredKey{};
    TKey ServerKey{};
};
TClientKeys DeriveKeys(const std::string& password, const std::string& salt, uint32_t iterations);
TKey ClientProof(const TClientKeys& keys, const std::string& authMessage);
TKey ServerSignature(const TKey& serverKey, const std::string& authMessage);
// The server's check of a proof; the client key it recovers (for the mask).
bool CheckClientProof(const TVerifier& verifier, const std::string& authMessage, const TKey& proof,
                      TKey& clientKey);
TSecretMask SecretMask(const TKey& clientKey, const std::string& authMessage);
TKey HmacOf(const TKey& key, const std::string& text);
// 32 random bytes.
TKey RandomKey();
// Compares in a time that does not depend on where the keys differ.
bool SameKey(const TKey& a, const TKey& b);

}  // namespace scram
