/*
 * Gathers the ways a shell program may check a server's certificate and hands them to the remote
 * client's settings. Default gives a starting value, TakeOption overwrites fields from the command
 * line, and ApplyTo copies all three, empty ones included.
 */
#include "app/shell/server_trust.h"

#include <cstdlib>

#include "dbengine/core/remote_client.h"

TServerTrust TServerTrust::Default() {
    TServerTrust trust;
    // With HOME unset or empty, KnownHosts stays empty rather than naming a file in the root
    // folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        trust.KnownHosts = std::string(home) + "/.zid_known_hosts";
    return trust;
}

void TServerTrust::ApplyTo(TRemoteSettings& settings) const {
    settings.RemoteCertificateFingerprint = Fingerprint;
    settings.RemoteCaFile = CaFile;
    settings.RemoteKnownHostsFile = KnownHosts;
}

bool TServerTrust::TakeOption(const std::string& option, const std::function<const std::string&()>& value) {
    // value() may move the caller on to its next argument, so it is called only once an option has
    // matched.
    if (option == "--fingerprint")
        Fingerprint = value();
    else if (option == "--ca-file")
        CaFile = value();
    else if (option == "--known-hosts")
        KnownHosts = value();
    else
        return false;
    return true;
}

const char* TServerTrust::Usage() {
    return "  --fingerprint SHA256   the server's certificate must have this SHA-256\n"
           "                         fingerprint (the server logs it at its start)\n"
           "  --ca-file FILE         the server's certificate must verify by FILE\n"
           "  --known-hosts FILE     else: the certificate a server first shows is recorded\n"
           "                         in FILE (default ~/.zid_known_hosts) and must stay\n";
}
