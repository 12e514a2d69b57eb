#pragma once

// The server's configuration file (".scf", the previous one kept as ".scb").
//
//   offset  size  content
//        0     8  version: 64-bit integer 40000 (a higher version reads alike)
//        8  rest  the plain body compressed at zlib level 9, then enciphered
//                 (Blowfish-CBC from a zero vector, whole 8-byte blocks, a
//                 shorter tail left plain) under the MD5 digest of the
//                 configuration password
//
// Plain body (integers little-endian; a text is a 32-bit length and at most
// 255 bytes):
//   allowed addresses   count (32), texts
//   blocked addresses   count (32), texts
//   logins disabled     1 byte
//   maximum connections, connection time-out, sweep interval,
//   dead-session expiry, dead-session limit    16 bits each
//   temporary directory text
//   users       count (32); each: name, display name, password, description
//               (texts), administrator flag (1 byte)
//   databases   count (32); each: name, directory (texts), count (32) of
//               user entries, each: pattern (text), rights (32 bits)
//   events      count (32); each: name, description (texts), run kind (1),
//               start date, end date, start time, end time (doubles),
//               interval (16), weekday flags 0 and 1 again (2), weekday
//               flags (7, Sunday first), day byte (1), weekday (1), month
//               flags (12, January first), last run (double)
//   time limits (only when there are any; a reader of the layout above
//               stops before them) the tag "TLIM" (4 bytes), count (32);
//               each: user name or "*" (text), seconds (32 bits)
//   padding     zero bytes up to the next multiple of 4096
// Procedures, database descriptions and the events' running flags are not
// kept. Versions below 40000 (an older, scrambled layout) are refused as
// unreadable.
//
// Failures: a file that cannot be read (wrong password, damage, a text over
// 255 bytes, a count beyond the bytes left, an unknown layout) stops the
// load with EConfigurationUnreadable and stays exactly as it is; nothing of
// it and no defaults are taken. A save writes the whole file under a new
// name (".tmp", mode 0600), syncs it, renames it over the old one and syncs
// the folder; the old file goes to ".scb" first in the same way. A failed
// save leaves both the configuration and its backup as they were, and a
// crash at any point leaves each of them old or new, whole.
//
// Two programs share the file (the server and its offline commands): each
// change, with its save, runs under an exclusive flock of the folder and
// first takes in a file that differs from the one this catalogue last read
// or wrote, so that neither writes over what the other added.

#include <cstdint>
#include <string>
#include <vector>

class TConfiguration;

class TConfigFileCodec {
public:
    static constexpr uint32_t PaddingStep = 4096;
    static constexpr uint32_t MaxBodyLength = 64u * 1024 * 1024;
    static constexpr uint32_t TimeLimitsTag = 0x4D494C54;  // "TLIM" little-endian

    // The plain body of the catalogue, padded.
    static std::vector<uint8_t> WriteBody(const TConfiguration& configuration);
    // Reads the plain body into the catalogue; raises on anything malformed
    // (what was read before the failure stays in the catalogue).
    static void ReadBody(TConfiguration& configuration, const uint8_t* body, size_t length);

    // The whole file for a catalogue, and the catalogue from a whole file.
    static std::vector<uint8_t> EncodeFile(TConfiguration& configuration);
    static void DecodeFile(TConfiguration& configuration, const std::vector<uint8_t>& file);
};

// The backup name of a configuration file: ".scf" becomes ".scb", any other
// name gets ".scb" appended.
std::string ConfigBackupFileName(const std::string& fileName);
