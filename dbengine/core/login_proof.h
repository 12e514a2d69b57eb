#pragma once

// The login exchange and the proof of a reconnect, alike for the remote
// client and the server.
//
//   login       two login requests (20), each a login block (user length
//               and bytes, a text's length and bytes, zero bytes to a
//               multiple of 8; outside TLS enciphered with the key of the
//               encryption password, as every login block travels there)
//               and a form byte:
//                 VerifierStart  the text is the client's nonce; the reply
//                                is the server-first message (scram.h)
//                 VerifierProof  the text is the 32-byte client proof; the
//                                reply is the server's signature (32) and
//                                the session's secret (16) XORed with the
//                                mask of the exchange
//               A proof answers the server nonce of the first step of the
//               same connection and is used up by the second step, so a
//               captured login cannot be sent again.
//   reconnect   appends a 4-byte counter, larger than any the session has
//               seen, and MD5("reconnect" secret handle counter), so that a
//               captured reconnect cannot be sent again.
//
// A login block without a form byte carries the password itself (the
// engine's older form); the server accepts it only where it is told to.

#include <array>
#include <cstdint>
#include <string>

namespace loginproof {

constexpr uint32_t NonceSize = 8;
constexpr uint32_t SecretSize = 16;
constexpr uint32_t ProofSize = 16;
constexpr uint8_t VerifierStart = 2;
constexpr uint8_t VerifierProof = 3;

using TNonce = std::array<uint8_t, NonceSize>;
using TSecret = std::array<uint8_t, SecretSize>;
using TProof = std::array<uint8_t, ProofSize>;

// Fresh random bytes from the operating system.
TNonce NewNonce();
TSecret NewSecret();

TProof ReconnectProof(const TSecret& secret, uint32_t handle, uint32_t counter);
// Compares in a time that does not depend on where the proofs differ.
bool SameProof(const TProof& a, const TProof& b);

}  // namespace loginproof
