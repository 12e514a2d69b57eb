#pragma once

// How a shell program trusts a server's certificate: by its SHA-256
// fingerprint, else by a CA file, else by the user's known-hosts file
// (~/.zid_known_hosts: the first certificate a server shows is recorded and
// a different one later is refused, as a secure shell does).

#include <functional>
#include <string>

struct TRemoteSettings;

struct TServerTrust {
    std::string Fingerprint;
    std::string CaFile;
    std::string KnownHosts;

    // The known-hosts file in the user's home folder, where there is one.
    static TServerTrust Default();
    void ApplyTo(TRemoteSettings& settings) const;
    // Takes --fingerprint, --ca-file and --known-hosts with their value;
    // false for any other option.
    bool TakeOption(const std::string& option, const std::function<const std::string&()>& value);
    // The options' lines of a usage text.
    static const char* Usage();
};
