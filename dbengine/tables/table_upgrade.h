#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDataDirectory;

// The table files of the engine's older versions (version codes 0..5) and
// their conversion into the current format. Integers little-endian; a short
// string of n is a length byte and n characters.
//
// Old data file
//   0     4   change counter            4    4   BLOB block size
//   8     1   version code 0..5         9    4   first free slot
//   13    4   next slot                 17   4   last RecordID (and autoinc)
//   21    2   record size               23   2   field count
//   25    2   BLOB field count          27   8   last updated
//   35    51  description (short 50)    86   1   encrypted
//   87    16  password (short 15)       103  2   language   105  2  sort
//   107   2   user major version        109  2   user minor version
//   112   4   last BLOB identifier (codes 4 and 5)
//   127       field definitions: 768 bytes (codes 3..5) or 265 (0..2)
//   then      record slots of the old record size; a slot holds status,
//             link and RecordID in bytes 0..8, each field at its old offset
//             as a null flag and its value
// Old field definition (768 / 265): number 0 (2), name 2 (short 30),
// description 33 (short 50), type 84, subtype 85, declared size 86 (1),
// declared scale 87, old BCD scale 89 (768 only), offset 90 / 88 (2),
// required 92 / 90, character case 93 (codes 4 and 5), minimum, maximum and
// default 94 / 92, 145 / 143, 196 / 194 (short 50 each).
// Old field values: BLOB codes 0..3 a 4-byte file offset, code 4 an offset
// and an identifier, code 5 a block number and an identifier; BCD codes
// 0..4 an 8-byte currency.
//
// Old index file: header of 4096 bytes (codes 3..5) or 2560 (0..2); byte 13
// the secondary index count; definitions from 14, primary first, of 120
// bytes (name 0, key size 31 (2), descending 33, case-insensitive 34,
// unique 35, compression 36, field count 37, 16 field numbers from 54 (2
// each)) or 76 bytes (name 0, key size 31 (1), descending 32,
// case-insensitive 33, unique 34, field count 35, 16 field numbers from 36);
// codes 3..5: default-primary flag at 3978; code 5: full-text field count
// 3891, its 16 field numbers from 3908, first full-text parameter page
// 3950 (page n at n x 4096, the next page number at byte 7 of each).
//
// Old BLOB file: change counter 0, free-block chain head 9, next block 13;
// blocks of the old block size from byte 512 with the current 18-byte block
// header. Codes 0..4 hold byte offsets where the current format holds
// block numbers: offset o is block (o - 512) div old block size + 1.
//
// The conversion writes the new files in the session's private folder and
// moves them in only when all are complete, the old ones kept under the
// upgrade extensions (".dup", ".iup", ".bup"); a failure before that leaves
// the table as it was. Every index of the new files starts empty: the
// caller rebuilds them from the records (RepairTable). Old encrypted tables
// are refused: their scrambler keys are not known to this engine.

using TUpgradeLog = std::function<void(const std::string& line)>;
using TUpgradeProgress = std::function<void(const std::string& step, int percent)>;

// Converts a closed table; false when it was not converted (already at the
// current or a newer version: logged). Logs as it goes; raises 12035 for an
// old encrypted table and 8962 for old files whose layout does not hold.
bool UpgradeTableFiles(TDataDirectory& database, const std::string& tableName, const TUpgradeLog& log,
                       const TUpgradeProgress& progress);
