#pragma once

// How a new or rebuilt table's files take their place, so that a kill or a
// power cut leaves the table whole (old or new) or absent, never half made.
//
// - A new table is written under pending names (each file's name + ".new"),
//   every file synced, then renamed to its own name, the data file last (a
//   table exists once its data file does), and the folder synced. Pending
//   files a cut leaves behind belong to no table; the next create of that
//   name writes over them.
// - A rebuilt table (ALTER TABLE, OPTIMIZE) is first complete and synced
//   under pending names beside the table. Then a swap record
//   "<table>.swp" (one line per file: its extension and its backup's
//   extension) is written and synced with the folder: from then on the
//   swap is decided. The old files go to their backup names, the pending
//   ones to the table's names, the folder is synced and the record
//   removed. Whoever opens the table and finds a record finishes the swap
//   first (each step is skipped when done: a part is still to be swapped
//   while its pending file is there). Without the record the old files
//   stand and the pending ones are left over.
//
// Failures raise the engine's errors; a failed rename before the record
// leaves the old table as it was.

#include <string>
#include <utility>
#include <vector>

// The name a file of a table has until the table is complete.
std::string PendingFileName(const std::string& path);

// The file's bytes to the disk (a file that is not there is skipped).
void SyncTableFile(const std::string& path);

// The folder's entries to the disk.
void SyncTableFolder(const std::string& pathInFolder);

// Renames each pending file to its name (in the order given), then syncs
// the folder. Raises ISAM_WRITEERR on a failed rename, naming the table.
void PlacePendingFiles(const std::vector<std::string>& paths, const std::string& tableName);

// One file of a rebuilt table: its extension, its backup's extension and
// whether the rebuilt table has it.
struct TSwapPart {
    std::string Extension;
    std::string BackupExtension;
    bool Rebuilt = false;
};

// base: the table's path without extension. Writes the swap record (the
// rebuilt files already wait under their pending names, synced), then
// carries it out; keepBackup false removes the old files at the end.
void SwapTableFiles(const std::string& base, const std::vector<TSwapPart>& parts, bool keepBackup,
                    const std::string& tableName);

// Moves a rebuilt table's files (freshBase + each extension, where there;
// freshBase may lie in another folder) beside the table under pending
// names, syncs them and swaps them in (SwapTableFiles). parts: each file's
// extension and its backup's extension. A failure before the swap removes
// the pending files and leaves the old table as it was.
void SwapInRebuiltTable(const std::string& freshBase, const std::string& base,
                        const std::vector<std::pair<std::string, std::string>>& parts, bool keepBackup,
                        const std::string& tableName);

// Finishes a swap whose record a cut left beside the table (nothing when
// there is none).
void FinishTableSwap(const std::string& base, const std::string& tableName);

// The swap record of a table.
std::string SwapRecordName(const std::string& base);
