#pragma once

// The proofs of the login exchange, computed alike by the remote client and
// the server.
//
//   challenge   the connect reply's 8-byte identification item is a random
//               nonce drawn for the connection.
//   login       the login block carries, instead of the password, a 16-byte
//               proof MD5("login" nonce user 0 password); a third item, one
//               byte of value ChallengeForm, marks this form. The password
//               never travels, and the proof is worth nothing on another
//               connection, whose nonce differs.
//   secret      the reply to a successful login carries a random 16-byte
//               session secret, enciphered with the key
//               MD5("secret" nonce password): only a client that knows the
//               password can read it.
//   reconnect   appends a 4-byte counter, larger than any the session has
//               seen, and MD5("reconnect" secret handle counter), so that a
//               captured reconnect cannot be sent again.
//
// A login block of the older form (the password itself, enciphered with the
// connection's key) is accepted only where the server is told to.

#include <array>
#include <cstdint>
#include <string>

class TDataEngine;

namespace loginproof {

constexpr uint32_t NonceSize = 8;
constexpr uint32_t SecretSize = 16;
constexpr uint32_t ProofSize = 16;
constexpr uint8_t ChallengeForm = 1;

using TNonce = std::array<uint8_t, NonceSize>;
using TSecret = std::array<uint8_t, SecretSize>;
using TProof = std::array<uint8_t, ProofSize>;

// Fresh random bytes from the operating system.
TNonce NewNonce();
TSecret NewSecret();

TProof LoginProof(const TNonce& nonce, const std::string& user, const std::string& password);
TProof ReconnectProof(const TSecret& secret, uint32_t handle, uint32_t counter);
// Compares in a time that does not depend on where the proofs differ.
bool SameProof(const TProof& a, const TProof& b);

// Enciphers or deciphers the session secret with the key of nonce and
// password, through the engine's cipher.
void CipherSecret(TDataEngine& engine, const TNonce& nonce, const std::string& password, TSecret& secret,
                  bool encipher);

}  // namespace loginproof
