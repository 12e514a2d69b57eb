/*
 * Computes and checks the messages, keys and proofs of the salted login; the functions share no
 * state, so the caller carries nonces and texts from step to step. The client reads the server's
 * message with ParseServerFirst, gets its keys from DeriveKeys and answers with ClientProof. The
 * server starts from a decoded verifier, tests that answer with CheckClientProof and replies with
 * ServerSignature. Both sides must feed the same AuthMessage into these steps, and SecretMask then
 * derives the mask from the client key.
 */
#include "dbengine/core/scram.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace scram {

namespace {

// SHA-256 gives 32 bytes, which is exactly KeySize, so the digest fills the array.
TKey Hmac(const uint8_t* key, size_t keyLength, const std::string& text) {
    TKey out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, int(keyLength), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
         out.data(), &length);
    return out;
}

TKey Hmac(const TKey& key, const std::string& text) { return Hmac(key.data(), key.size(), text); }

TKey SaltedPassword(const std::string& password, const std::string& salt, uint32_t iterations) {
    TKey out{};
    // A failure throws, so no caller goes on with a key that was never derived.
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          int(iterations), EVP_sha256(), int(out.size()), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

TKey Sha256(const TKey& key) {
    TKey out{};
    SHA256(key.data(), key.size(), out.data());
    return out;
}

bool ToKey(const std::string& text, TKey& key) {
    std::string bytes;
    // The exact length matters: 32 bytes are 44 base64 characters, and a shorter or longer key is
    // refused before the copy, leaving the output as it was.
    if (!FromBase64(text, bytes) || bytes.size() != key.size()) return false;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

bool ToNumber(const std::string& text, uint32_t& value) {
    // Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot
    // overflow. Signs and spaces are refused as non-digits.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + uint32_t(ch - '0');
    }
    return true;
}

// A user name as SCRAM writes it: "," and "=" escaped.
std::string SaslName(const std::string& user) {
    // One pass over the input keeps the "=" of an escape from being escaped again: "a=b,c" becomes
    // "a=3Db=2Cc".
    std::string out;
    for (char ch : user) {
        if (ch == ',')
            out += "=2C";
        else if (ch == '=')
            out += "=3D";
        else
            out += ch;
    }
    return out;
}

}  // namespace

std::string Base64(const void* bytes, size_t length) {
    // Every started group of 3 bytes takes 4 characters, and EVP_EncodeBlock adds a closing zero
    // byte: 16 bytes need 4 * 6 + 1 = 25, and the resize below cuts the result to 24.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  static_cast<const unsigned char*>(bytes), int(length));
    out.resize(size_t(n));
    return out;
}

bool FromBase64(const std::string& text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return false;
    size_t length = size_t(n);
    // EVP_DecodeBlock counts padding as decoded bytes, so each trailing "=" takes one off: 24
    // characters ending in "==" decode to 18, of which 16 are real.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
    out.resize(length);
    bytes = std::move(out);
    return true;
}

bool IsVerifier(const std::string& text) {
    TVerifier v;
    return DecodeVerifier(text, v);
}

bool DecodeVerifier(const std::string& text, TVerifier& verifier) {
    const std::string prefix = VerifierPrefix;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = text.substr(prefix.size());
    // Neither ":" nor "$" occurs in base64 or in the number, so the first of each, and the next
    // ":" after the "$", split the text without doubt.
    const size_t colon1 = rest.find(':'), dollar = rest.find('$');
    if (colon1 == std::string::npos || dollar == std::string::npos || dollar < colon1) return false;
    const size_t colon2 = rest.find(':', dollar);
    if (colon2 == std::string::npos) return false;
    // Parsed into a local value, so the caller's verifier changes only when every part is valid.
    TVerifier v;
    // The upper bound limits the work that a stored text can demand of PasswordMatches.
    if (!ToNumber(rest.substr(0, colon1), v.Iterations) || v.Iterations == 0 || v.Iterations > MaxIterations)
        return false;
    if (!FromBase64(rest.substr(colon1 + 1, dollar - colon1 - 1), v.Salt) || v.Salt.empty()) return false;
    if (!ToKey(rest.substr(dollar + 1, colon2 - dollar - 1), v.StoredKey)) return false;
    if (!ToKey(rest.substr(colon2 + 1), v.ServerKey)) return false;
    verifier = v;
    return true;
}

std::string EncodeVerifier(const TVerifier& v) {
    return std::string(VerifierPrefix) + std::to_string(v.Iterations) + ":" + Base64(v.Salt) + "$" +
           Base64(v.StoredKey.data(), v.StoredKey.size()) + ":" +
           Base64(v.ServerKey.data(), v.ServerKey.size());
}

TVerifier MakeVerifier(const std::string& password, uint32_t iterations) {
    TVerifier v;
    v.Iterations = iterations;
    v.Salt.resize(16);
    RAND_bytes(reinterpret_cast<unsigned char*>(v.Salt.data()), int(v.Salt.size()));
    const TClientKeys keys = DeriveKeys(password, v.Salt, iterations);
    // ClientKey is left out: the verifier can check a proof but does not hold the key a proof is
    // made from.
    v.StoredKey = keys.StoredKey;
    v.ServerKey = keys.ServerKey;
    return v;
}

std::string MakeVerifierText(const std::string& password, uint32_t iterations) {
    return EncodeVerifier(MakeVerifier(password, iterations));
}

// Repeats the derivation with the verifier's own salt and iterations, since another value of
// either would give other keys for the same password.
bool PasswordMatches(const TVerifier& verifier, const std::string& password) {
    const TClientKeys keys = DeriveKeys(password, verifier.Salt, verifier.Iterations);
    return SameKey(keys.StoredKey, verifier.StoredKey);
}

std::string NewNonce() {
    // 18 is a multiple of 3, so the text is 24 characters without "=" padding, and base64 has no
    // "," that could break the message fields.
    uint8_t bytes[18];
    RAND_bytes(bytes, sizeof bytes);
    return Base64(bytes, sizeof bytes);
}

std::string ClientFirstBare(const std::string& user, const std::string& clientNonce) {
    return "n=" + SaslName(user) + ",r=" + clientNonce;
}

std::string ServerFirst(const std::string& nonce, const std::string& salt, uint32_t iterations) {
    return "r=" + nonce + ",s=" + Base64(salt) + ",i=" + std::to_string(iterations);
}

std::string ClientFinalWithoutProof(const std::string& nonce) { return "c=biws,r=" + nonce; }

std::string AuthMessage(const std::string& clientFirstBare, const std::string& serverFirst,
                        const std::string& clientFinalWithoutProof) {
    // Every proof and signature is computed over this text, so both ends must join the very same
    // strings; one differing byte makes the check fail.
    return clientFirstBare + "," + serverFirst + "," + clientFinalWithoutProof;
}

bool ParseServerFirst(const std::string& text, const std::string& clientNonce, std::string& nonce,
                      std::string& salt, uint32_t& iterations) {
    if (text.compare(0, 2, "r=") != 0) return false;
    const size_t s = text.find(",s=");
    // For "r=abXY,s=c2FsdA==,i=4096" s is 6 and i is 17, so the nonce is "abXY", the salt text is
    // the 8 characters from 9 on, and the number starts at 20.
    const size_t i = s == std::string::npos ? s : text.find(",i=", s);
    if (i == std::string::npos) return false;
    nonce = text.substr(2, s - 2);
    // The nonce must begin with the client's own and be longer, which ties the message to this
    // login and shows that the server added its part.
    if (nonce.size() <= clientNonce.size() || nonce.compare(0, clientNonce.size(), clientNonce) != 0)
        return false;
    if (!FromBase64(text.substr(s + 3, i - s - 3), salt) || salt.empty()) return false;
    // Checked before any key derivation, so the server cannot make the client compute more than
    // MaxIterations or accept fewer than MinIterations.
    return ToNumber(text.substr(i + 3), iterations) && iterations >= MinIterations &&
           iterations <= MaxIterations;
}

TClientKeys DeriveKeys(const std::string& password, const std::string& salt, uint32_t iterations) {
    TKey salted = SaltedPassword(password, salt, iterations);
    TClientKeys keys;
    // The two labels draw independent keys from one salted password, so knowing ServerKey does not
    // give ClientKey.
    keys.ClientKey = Hmac(salted, "Client Key");
    keys.StoredKey = Sha256(keys.ClientKey);
    keys.ServerKey = Hmac(salted, "Server Key");
    // OPENSSL_cleanse is used because a plain memset of a variable about to go out of scope may be
    // optimized away.
    OPENSSL_cleanse(salted.data(), salted.size());
    return keys;
}

TKey ClientProof(const TClientKeys& keys, const std::string& authMessage) {
    const TKey signature = Hmac(keys.StoredKey, authMessage);
    TKey proof{};
    for (size_t k = 0; k < KeySize; ++k) proof[k] = uint8_t(keys.ClientKey[k] ^ signature[k]);
    return proof;
}

TKey ServerSignature(const TKey& serverKey, const std::string& authMessage) {
    return Hmac(serverKey, authMessage);
}

bool CheckClientProof(const TVerifier& verifier, const std::string& authMessage, const TKey& proof,
                      TKey& clientKey) {
    const TKey signature = Hmac(verifier.StoredKey, authMessage);
    // Undoes the XOR of ClientProof: a key byte 0x5A with signature byte 0x3C travels as 0x66, and
    // 0x66 XOR 0x3C is 0x5A again. The output is written even when the check fails, so it counts
    // only after a true result.
    for (size_t k = 0; k < KeySize; ++k) clientKey[k] = uint8_t(proof[k] ^ signature[k]);
    return SameKey(Sha256(clientKey), verifier.StoredKey);
}

TSecretMask SecretMask(const TKey& clientKey, const std::string& authMessage) {
    // The label keeps this value apart from the other HMACs over the same message, and the message
    // makes the mask differ from login to login. The first 16 of the 32 bytes are used.
    const TKey full = Hmac(clientKey, "Session Secret," + authMessage);
    TSecretMask mask{};
    std::copy(full.begin(), full.begin() + SecretSize, mask.begin());
    return mask;
}

TKey HmacOf(const TKey& key, const std::string& text) { return Hmac(key, text); }

TKey RandomKey() {
    TKey key{};
    RAND_bytes(key.data(), int(key.size()));
    return key;
}

bool SameKey(const TKey& a, const TKey& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

}  // namespace scram
