// A journal left beside a table is put back whichever checksum its version
// uses, and not at all when its header does not check.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/core_fixture.h"
#include "dbengine/core/crc32c.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/tables/table_journal.h"

namespace {

using TSum = uint32_t (*)(uint32_t, const uint8_t*, int64_t);

// Builds journals byte by byte, leaves each beside a data file and checks whether the engine puts
// the old contents back. The two checksum functions share one signature, so a case can pair either
// version's magic with either sum. Journal() lays out a 64-byte header and one record of old
// bytes; the test then runs Replay() and compares the whole data file. A matching pair must
// restore it, while a mixed pair or a zeroed header must leave it as it was.
uint32_t ZlibCrc(uint32_t crc, const uint8_t* bytes, int64_t count) {
    return uint32_t(crc32(crc, bytes, uInt(count)));
}
// Takes the running sum first, as zlib's function does, so the chained calls in Journal() work
// with either.
uint32_t CastagnoliCrc(uint32_t crc, const uint8_t* bytes, int64_t count) {
    return Crc32c(crc, bytes, count);
}

// A journal as a writer of the given version leaves it: the data file was
// `oldSize` bytes long and held `old` at `offset`.
std::vector<uint8_t> Journal(const char* magic, TSum sum, int64_t oldSize, int64_t offset,
                             const std::string& old) {
    std::vector<uint8_t> j(64, 0);
    std::memcpy(j.data(), magic, 8);
    // The salt stands in the header and is also summed into the record's checksum, which ties the
    // record to this header.
    const uint32_t salt = 0x5EED1234u;
    StoreLE<uint32_t>(j.data() + 8, salt);
    StoreLE<int64_t>(j.data() + 16, oldSize);
    // The three sizes go with the three files Replay() takes: only the data file has a real one,
    // and the test passes null for the other two.
    StoreLE<int64_t>(j.data() + 24, -1);
    StoreLE<int64_t>(j.data() + 32, -1);
    // Covers bytes 0 to 59, so it must be computed after all header fields are set.
    StoreLE<uint32_t>(j.data() + 60, sum(0, j.data(), 60));
    uint8_t head[20] = {};
    StoreLE<uint32_t>(head + 4, uint32_t(old.size()));
    StoreLE<int64_t>(head + 8, offset);
    uint8_t s[4];
    StoreLE<uint32_t>(s, salt);
    // One running sum over the salt's stored bytes, the first 16 bytes of the head and then the
    // old data; the sum itself goes into bytes 16 to 19, outside what it covers.
    uint32_t crc = sum(sum(0, s, 4), head, 16);
    crc = sum(crc, reinterpret_cast<const uint8_t*>(old.data()), int64_t(old.size()));
    StoreLE<uint32_t>(head + 16, crc);
    j.insert(j.end(), head, head + 20);
    j.insert(j.end(), old.begin(), old.end());
    return j;
}

class TableJournalTest : public CoreFixture {};

TEST_F(TableJournalTest, LeftJournalsOfEitherVersionArePutBackAndMixedOnesAreNot) {
    struct Case {
        const char* what;
        const char* magic;
        TSum sum;
        bool zeroedHeader;  // its first byte, as a finished write-back leaves it
        bool putBack;
    } cases[] = {
        {"first version, CRC-32", "ZIDJRNL1", ZlibCrc, false, true},
        {"current version, CRC-32C", "ZIDJRNL2", CastagnoliCrc, false, true},
        {"first version's name with CRC-32C", "ZIDJRNL1", CastagnoliCrc, false, false},
        {"current version's name with CRC-32", "ZIDJRNL2", ZlibCrc, false, false},
        {"finished write-back", "ZIDJRNL2", CastagnoliCrc, true, false},
    };
    for (const Case& c : cases) {
        const std::string data = folder + "t.dat", journal = folder + "t.jnl";
        std::ofstream(data, std::ios::binary | std::ios::trunc) << std::string(100, 'N');
        std::vector<uint8_t> bytes = Journal(c.magic, c.sum, 80, 8, std::string(16, 'O'));
        // Done after the checksum was computed, so both the magic and the header's sum stop
        // matching.
        if (c.zeroedHeader) bytes[0] = 0;
        // The stream is a temporary, so the journal is flushed and closed at the end of this
        // statement, before Replay() reads it.
        std::ofstream(journal, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        {
            TEngineFile file;
            file.FileName = data;
            file.Open();
            EXPECT_EQ(TTableJournal::Replay(journal, {&file, nullptr, nullptr}), c.putBack) << c.what;
            file.Close();
        }
        std::ifstream in(data, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Put back, the file shrinks from 100 bytes to its old 80: 8 untouched, 16 restored at
        // offset 8, and 56 more untouched.
        const std::string expected = c.putBack
                                         ? std::string(8, 'N') + std::string(16, 'O') + std::string(56, 'N')
                                         : std::string(100, 'N');
        EXPECT_EQ(now, expected) << c.what;
        // Holds for refused journals as well as for replayed ones.
        EXPECT_FALSE(TTableJournal::HoldsWriteBackAt(journal)) << c.what;
        // The next case writes the same two file names again, so the engine's hold on them is
        // dropped first.
        EngineFiles().FreeAll();
    }
}

}  // namespace
