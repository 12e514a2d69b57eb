/*
 * Makes the random values of a login and the MD5 proof of a reconnect. Both ends compute
 * ReconnectProof from the same secret, handle and counter, and SameProof compares the results;
 * whether the counter is new is for the caller to check.
 */
#include "dbengine/core/login_proof.h"

#include <random>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/md5.h"

namespace loginproof {

namespace {

template <size_t N>
std::array<uint8_t, N> RandomBytes() {
    std::random_device source;
    std::array<uint8_t, N> bytes{};
    for (auto& b : bytes) b = uint8_t(source());
    return bytes;
}

void Add(TMD5Context& context, const std::string& text) { MD5Update(context, text.data(), text.size()); }

}  // namespace

TNonce NewNonce() { return RandomBytes<NonceSize>(); }

TSecret NewSecret() { return RandomBytes<SecretSize>(); }

TProof ReconnectProof(const TSecret& secret, uint32_t handle, uint32_t counter) {
    uint8_t numbers[8];
    // Fixed little-endian order, so client and server hash the same eight bytes.
    StoreLE<uint32_t>(numbers, handle);
    StoreLE<uint32_t>(numbers + 4, counter);
    TMD5Context context;
    MD5Init(context);
    Add(context, "reconnect");
    MD5Update(context, secret.data(), secret.size());
    MD5Update(context, numbers, sizeof numbers);
    TProof proof;
    MD5Final(proof.data(), context);
    return proof;
}

bool SameProof(const TProof& a, const TProof& b) {
    uint8_t diff = 0;
    // No early exit: each byte pair is visited, whatever differs.
    for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace loginproof
