#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The record of a transaction whose commit writes back two or more tables:
// "<16 hex digits of its id>.txj" in the database folder. While it exists
// the commit has not landed: every table journal that names its id holds
// old bytes to put back. Removing it is the commit of all the tables at
// once (a commit of one table needs none: emptying its journal is its
// commit, table_journal.h).
//
// Layout (integers little-endian):
//   0   8   "ZIDTXJ01"
//   8   8   the transaction's id (never 0; drawn at random)
//   16  4   n: the number of table journals
//   20  4   zero
//   24  ... n names of the table journals (file names in the same folder),
//           each a 2-byte length and that many bytes
//   end 4   CRC-32 of every byte before it
//
// A commit over several tables, in this order:
//   1. the record is written (for a forced flush synced, and the folder);
//   2. each table's write-back begins its journal with the record's id,
//      writes its files (a forced flush syncs the journal before and the
//      files after) and keeps its journal;
//   3. the record is removed (for a forced flush the folder synced): the
//      transaction has landed in every table;
//   4. each table's journal is emptied (no sync needed: a journal naming a
//      record that is gone holds nothing to put back).
// A commit that fails on its way puts back the old bytes of the tables it
// wrote, then removes the record; one whose old bytes cannot be put back
// keeps the record, so that whoever opens or locks one of the tables next
// puts them back.
//
// What a crash leaves: a kill (or, for a forced flush, a power cut) before
// step 3 leaves the record, and every journal naming it is replayed: all
// the tables go back to where they were before the commit. After step 3
// every journal naming it is emptied without being replayed: all the
// tables keep the transaction. A record that no journal names any longer
// (its tables were put back, or the writer died before any journal named
// it) is removed by whoever replays one of its journals, or by the next
// commit over several tables; one that does not read whole was never named
// by a journal (it is synced before any journal names it) and goes too.

// The record file's extension.
inline constexpr const char* TransactionRecordExtension = ".txj";

class TTransactionRecord {
public:
    // The path of the record of an id in a folder (with or without its
    // trailing separator).
    static std::string PathOf(const std::string& folder, uint64_t id);
    // Whether the record of an id exists beside a journal at that path.
    static bool ExistsBeside(const std::string& journalPath, uint64_t id);

    // Step 1: writes a new record naming the journals (full paths; only
    // their file names are kept), synced with the folder when asked. Raises
    // the engine's write error and leaves no file when it fails.
    static TTransactionRecord Write(const std::string& folder, const std::vector<std::string>& journals,
                                    bool sync);

    // Step 3 (or after every table was put back): removes the record,
    // the folder synced when asked. Raises the write error when the
    // record stays.
    void Remove(bool sync) const;

    // Removes the record of an id in a folder when none of the journals it
    // names still names it (after one of them was replayed, or for a record
    // left by a commit that died); `stillNames(path)` tells whether the
    // journal at a path may name it. A record that does not read whole goes
    // too. False when it stays.
    template <typename StillNames>
    static bool RemoveIfSettled(const std::string& folder, uint64_t id, StillNames stillNames) {
        std::vector<std::string> journals;
        const std::string path = PathOf(folder, id);
        if (ReadJournals(path, journals))
            for (const std::string& j : journals)
                if (stillNames(InFolder(folder, j))) return false;
        return RemoveFile(path);
    }
    // The ids of the records in a folder.
    static std::vector<uint64_t> List(const std::string& folder);

    uint64_t Id = 0;
    std::string Path;

    // The folder of a path, without its trailing separator; a file name
    // in a folder.
    static std::string FolderOf(const std::string& path);
    static std::string InFolder(const std::string& folder, const std::string& name);

private:
    // The journal names of a record; false when it does not read whole.
    static bool ReadJournals(const std::string& path, std::vector<std::string>& journals);
    static bool RemoveFile(const std::string& path);
};
