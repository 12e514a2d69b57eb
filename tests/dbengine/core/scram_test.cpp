// The verifier login's primitives against the published example exchange of
// SCRAM-SHA-256, and the server's and client's checks of each other.

#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/scram.h"

namespace {

std::string B64(const scram::TKey& key) { return scram::Base64(key.data(), key.size()); }

// The example exchange for user "user" with password "pencil".
struct TExample {
    // The server's nonce has to begin with this one; in Nonce the server's own part follows it.
    std::string ClientNonce = "rOprNGfwEbeRWgbNEkqO";
    std::string Nonce = "rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
    std::string ServerFirst =
        "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
    // Joins the three messages that both sides sign. ServerFirst goes in exactly as received,
    // since one changed byte would change the proof and the signature.
    std::string Auth() const {
        return scram::AuthMessage(scram::ClientFirstBare("user", ClientNonce), ServerFirst,
                                  scram::ClientFinalWithoutProof(Nonce));
    }
};

TEST(VerifierLogin, MatchesThePublishedExampleExchange) {
    const TExample x;
    std::string nonce, salt;
    uint32_t iterations = 0;
    // Asserted rather than expected, because the keys below are derived from the salt and
    // iterations it fills in.
    ASSERT_TRUE(scram::ParseServerFirst(x.ServerFirst, x.ClientNonce, nonce, salt, iterations));
    EXPECT_EQ(nonce, x.Nonce);
    EXPECT_EQ(iterations, 4096u);
    const scram::TClientKeys keys = scram::DeriveKeys("pencil", salt, iterations);
    EXPECT_EQ(B64(scram::ClientProof(keys, x.Auth())), "dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
    EXPECT_EQ(B64(scram::ServerSignature(keys.ServerKey, x.Auth())),
              "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=");
}

TEST(VerifierLogin, TheServerChecksAProofByTheVerifierAlone) {
    const scram::TVerifier verifier = scram::MakeVerifier("pencil");
    // The checks below use this decoded copy, so they also show that the encoded text keeps
    // everything a login needs.
    scram::TVerifier back;
    ASSERT_TRUE(scram::DecodeVerifier(scram::EncodeVerifier(verifier), back));
    EXPECT_EQ(scram::EncodeVerifier(back), scram::EncodeVerifier(verifier));
    EXPECT_EQ(scram::EncodeVerifier(verifier).find("pencil"), std::string::npos);
    EXPECT_TRUE(scram::PasswordMatches(back, "pencil"));
    // The trailing blank counts: passwords are not trimmed before they are compared.
    EXPECT_FALSE(scram::PasswordMatches(back, "pencil "));
    // Two verifiers of one password differ by their salts.
    EXPECT_NE(scram::EncodeVerifier(scram::MakeVerifier("pencil")), scram::EncodeVerifier(verifier));

    const std::string auth =
        scram::AuthMessage(scram::ClientFirstBare("user", "abcdefgh"),
                           scram::ServerFirst("abcdefgh12345678", back.Salt, back.Iterations),
                           scram::ClientFinalWithoutProof("abcdefgh12345678"));
    const scram::TClientKeys right = scram::DeriveKeys("pencil", back.Salt, back.Iterations);
    // Same salt and iterations as the right keys, so the password is the one difference that can
    // make the proof fail.
    const scram::TClientKeys wrong = scram::DeriveKeys("pen", back.Salt, back.Iterations);
    // Filled by a successful check. The verifier doesn't hold the client key; the server recovers
    // it from the proof, which the next comparison confirms.
    scram::TKey clientKey{};
    EXPECT_TRUE(scram::CheckClientProof(back, auth, scram::ClientProof(right, auth), clientKey));
    EXPECT_EQ(clientKey, right.ClientKey);
    // Both sides reach the same mask, the client from its password and the server from the key it
    // recovered, so the key itself need not be sent.
    EXPECT_EQ(scram::SecretMask(clientKey, auth), scram::SecretMask(right.ClientKey, auth));
    EXPECT_FALSE(scram::CheckClientProof(back, auth, scram::ClientProof(wrong, auth), clientKey));
    // A proof for another exchange (another server nonce) does not hold.
    const std::string other =
        scram::AuthMessage(scram::ClientFirstBare("user", "abcdefgh"),
                           scram::ServerFirst("abcdefgh87654321", back.Salt, back.Iterations),
                           scram::ClientFinalWithoutProof("abcdefgh87654321"));
    // The proof is the one accepted above; it fails here because it is bound to the text of the
    // whole exchange, and the nonce in that text has changed.
    EXPECT_FALSE(scram::CheckClientProof(back, other, scram::ClientProof(right, auth), clientKey));
}

TEST(VerifierLogin, AClientRefusesAServerFirstMessageOutsideTheExchange) {
    // Each row breaks a single rule and is otherwise well formed, so a row that gets accepted
    // points at the check that let it through.
    const struct {
        const char* Text;
        const char* Why;
    } refused[] = {
        {"r=other123456,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "the nonce does not extend the client's"},
        {"r=abcdefgh,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "the server added nothing to the nonce"},
        {"r=abcdefghX,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=100000000", "iterations beyond the bound"},
        {"r=abcdefghX,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=10", "too few iterations"},
        {"r=abcdefghX,s=not base64!,i=4096", "a salt that is not base64"},
        {"r=abcdefghX,i=4096", "no salt"},
    };
    for (const auto& c : refused) {
        std::string nonce, salt;
        uint32_t iterations = 0;
        EXPECT_FALSE(scram::ParseServerFirst(c.Text, "abcdefgh", nonce, salt, iterations)) << c.Why;
    }
    // In turn: keys of the wrong length, a plain password without the verifier's form, and an
    // iteration count of zero.
    for (const char* text :
         {"SCRAM-SHA-256$4096:c2FsdA==$short:short", "pw1", "SCRAM-SHA-256$0:c2FsdA==$a:b"})
        EXPECT_FALSE(scram::IsVerifier(text)) << text;
}

}  // namespace
