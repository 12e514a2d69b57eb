#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TEngineFile;

// Backup file of a database (TDataDirectory::Backup writes it, Restore and
// GetBackupInfo read it). Integers little-endian; a string is a length byte
// and that many characters.
//
//    offset 0     16  signature digest of the engine that wrote it
//    offset 16     8  format version 40000 (signed)
//    offset 24     8  when the backup started: local time as a double, days
//                     since 30 December 1899
//    offset 32   1+n  description
//    33+n          4  table count t (signed)
//    37+n             t table names, in the caller's order
//    then             t table sections, in the same order:
//        1+k  data file name (name and extension, no folder)
//        4    BLOB field count b (signed; 0: no BLOB part follows)
//        8    data file size s (signed): the file's logical end
//        ..   file image (file_image.h) of exactly s bytes once expanded
//        1+k  index file name, 8 size, image
//        1+k  BLOB file name, 8 size, image       (only when b > 0)
//
// Reading checks what it takes from the file: the digest (12036), counts
// and sizes that are negative or larger than the file (11315), file names
// that are not plain names in the database folder with the table file
// extensions, or whose stems differ within a section (11315); a file that
// ends early gives the read error (9217).
//
// A backup that fails deletes its file. A restore writes each table's files
// under temporary names beside the table and swaps them in only once all
// of them are complete: a failure leaves every table as it was and no
// partial file behind.

constexpr int64_t BackupFormatVersion = 40000;

// The header of a backup file.
struct TBackupHeader {
    std::array<uint8_t, 16> Digest{};
    int64_t Version = BackupFormatVersion;
    double DateTime = 0;
    std::string Description;
    std::vector<std::string> TableNames;
};

// The items of a backup file, read and written at the file's position.
void WriteBackupString(TEngineFile& file, const std::string& text);
std::string ReadBackupString(TEngineFile& file);
void WriteBackupHeader(TEngineFile& file, const TBackupHeader& header);
// Checks the digest (12036 with the file and database names) and bounds
// every count by the file's size (11315).
TBackupHeader ReadBackupHeader(TEngineFile& file, const std::string& databaseName);
