/*
 * Puts the People table on disk, starts a server with a small catalogue and speaks the client side
 * of the cursor protocol. A test calls StartWithRights, then OpenStars, then OpenPeople with the
 * database handle; the cursor handle, record size and position it gets feed Append and ReadAhead.
 * Replies are read field by field in the server's order, so values of no interest must still be
 * read.
 */
#pragma once

// A server whose catalogue gives bob a database "Stars" holding the table
// People (Name string 10, Age integer) with the rights of the test, and
// the client side of the cursor requests the tests share.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <filesystem>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/server/cursor_requests.h"
#include "dbengine/tables/data_table.h"
#include "dbengine/tables/index_file.h"
#include "platform/base/string_utils.h"
#include "server_fixture.h"
#include "support/people_table.h"

class CursorFixture : public ServerFixture {
protected:
    // The base class comes first because it provides the folder and engine, and the directory must
    // exist before the table is created in it.
    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
        InstallDataTableFactory();
        stars = folder + "stars/";
        std::filesystem::create_directories(stars);
        CreatePeople();
    }
    // rights is a mask of 1 << dr... bits and applies to Stars only. Moons is a second database
    // that bob may just read, whatever the test passes.
    void StartWithRights(uint32_t rights) {
        Start([&](TConfiguration& c) {
            c.AddUser("bob", "pw1", "", false);
            bool failed;
            c.AddDatabase("Stars", "", stars, failed);
            c.AddDatabaseUser("Stars", "bob", rights);
            std::filesystem::create_directories(folder + "moons");
            c.AddDatabase("Moons", "", folder + "moons", failed);
            c.AddDatabaseUser("Moons", "bob", 1 << drRead);
        });
    }

    void CreatePeople() {
        CreatePeopleTable(*engine, stars);
        // The offsets come from the field definitions, so Person and NameIn need no fixed numbers;
        // the order has to stay Name, then Age.
        std::vector<TFieldDefinition> fields = PeopleFields();
        nameOffset = fields[0].GetOffset();
        ageOffset = fields[1].GetOffset();
    }

    // Where a cursor stands. Only Key and the two flags are sent back with a request; the counts
    // are just for the test to look at.
    struct TPosition {
        uint32_t RecNo = 0, RecordCount = 0, TableCount = 0;
        std::vector<uint8_t> Key;
        bool BeforeFirst = false, AfterLast = false;
    };
    // The results thrown away here keep the reader in step: leaving one out would shift every
    // value after it.
    static TPosition ReadPosition(TMessageReader& r) {
        TPosition p;
        p.RecNo = r.ReadLong();
        r.ReadLong();
        p.RecordCount = r.ReadLong();
        r.ReadLong();
        r.ReadLong();
        r.ReadDouble();
        p.TableCount = r.ReadLong();
        uint8_t key[512];
        uint32_t n = r.ReadItem(key, sizeof key);
        p.Key.assign(key, key + n);
        p.BeforeFirst = r.ReadByte() != 0;
        p.AfterLast = r.ReadByte() != 0;
        return p;
    }
    static void WritePosition(TMessageWriter& w, const TPosition& p) {
        w.WriteItem(p.Key.data(), uint32_t(p.Key.size()));
        w.WriteByte(p.BeforeFirst);
        w.WriteByte(p.AfterLast);
    }

    // Logs in and opens Stars; the database handle.
    uint32_t OpenStars(TWireTestClient& c) {
        EXPECT_EQ(c.Connect(false), 0);
        EXPECT_EQ(c.Login("bob", "pw1"), 0);
        EXPECT_EQ(c.Exchange(request::OpenDataDir, [](TMessageWriter& w) { w.WriteText("Stars"); }), 0);
        uint32_t handle = c.Reply().ReadLong();
        EXPECT_EQ(c.Reply().ReadByte(), 0);
        return handle;
    }
    // Creates and opens a cursor on People; its handle, the record size
    // from the table block when one came (0 else) and the position.
    uint32_t OpenPeople(TWireTestClient& c, uint32_t database, uint32_t& recordSize, TPosition& position) {
        EXPECT_EQ(c.Exchange(request::CreateCursor, [&](TMessageWriter& w) { w.WriteLong(database); }), 0);
        uint32_t cursor = c.Reply().ReadLong();
        EXPECT_EQ(c.Exchange(request::OpenCursor,
                             [&](TMessageWriter& w) {
                                 w.WriteLong(cursor);
                                 w.WriteText("People");
                                 w.WriteByte(0);
                                 w.WriteByte(0);
                             }),
                  0);
        // A table block starts with two flags and the 512-byte data header.
        recordSize = 0;
        uint8_t first[512];
        uint32_t n = c.Reply().ReadItem(first, sizeof first);
        // The length of the first item tells the two replies apart: one byte is the first flag of
        // a table block, four bytes are a record number.
        if (n == 1) {
            readOnlyFlag = first[0];
            c.Reply().ReadByte();
            uint8_t header[512];
            c.Reply().ReadExact(header, 512);
            // Two bytes, lowest first: 0x40 and 0x01 would give 64 + 256 = 320.
            recordSize =
                uint32_t(header[DataHeader::RecordSize]) | uint32_t(header[DataHeader::RecordSize + 1]) << 8;
            // The block sizes and their number fit People as it is created here, with two fields,
            // a primary and a text index. Another field or index means another 768 bytes to read,
            // or the position comes out wrong.
            uint8_t bytes[768];
            for (int i = 0; i < 2; ++i) c.Reply().ReadExact(bytes, 768);  // fields
            c.Reply().ReadExact(header, 512);                             // index header
            c.Reply().ReadExact(bytes, 768);                              // primary index
            c.Reply().ReadExact(bytes, 768);                              // text index
            c.Reply().ReadExact(header, 512);                             // BLOB header
            position = ReadPosition(c.Reply());
        } else {
            // No table block: the item read was the record number.
            EXPECT_EQ(n, 4u);
            // The same layout as in ReadPosition from its second value on. RecNo and RecordCount
            // are not kept here and stay 0.
            position = TPosition();
            for (int i = 0; i < 3; ++i) c.Reply().ReadLong();
            c.Reply().ReadLong();
            c.Reply().ReadDouble();
            position.TableCount = c.Reply().ReadLong();
            uint8_t key[512];
            uint32_t k = c.Reply().ReadItem(key, sizeof key);
            position.Key.assign(key, key + k);
            position.BeforeFirst = c.Reply().ReadByte() != 0;
            position.AfterLast = c.Reply().ReadByte() != 0;
        }
        c.Reply().ReadByte();  // current index number
        return cursor;
    }
    // Each field is a byte set to 1 followed by its value. recordSize must come from a table
    // block, since 0 would give an empty buffer, and the name must fit its field because its
    // length is not checked.
    std::vector<uint8_t> Person(uint32_t recordSize, const std::string& name, int32_t age) const {
        std::vector<uint8_t> record(recordSize, 0);
        record[nameOffset] = 1;
        std::memcpy(&record[nameOffset + 1], name.data(), name.size());
        record[ageOffset] = 1;
        std::memcpy(&record[ageOffset + 1], &age, 4);
        return record;
    }
    // Returns the result code of the exchange, 0 for success; the reply is left for the caller to
    // read.
    int Append(TWireTestClient& c, uint32_t cursor, const TPosition& p, const std::vector<uint8_t>& record) {
        return c.Exchange(request::AppendRecord, [&](TMessageWriter& w) {
            w.WriteLong(cursor);
            WritePosition(w, p);
            w.WriteItem(record.data(), uint32_t(record.size()));
            w.WriteByte(1);
            w.WriteLong(0);
        });
    }
    // code chooses the request, as long as it takes this same layout of cursor, position and
    // count.
    int ReadAhead(TWireTestClient& c, uint16_t code, uint32_t cursor, const TPosition& p, uint32_t count) {
        return c.Exchange(code, [&](TMessageWriter& w) {
            w.WriteLong(cursor);
            WritePosition(w, p);
            w.WriteLong(count);
        });
    }
    // Reads up to the first zero byte, which the zero filling in Person provides after a short
    // name.
    std::string NameIn(const std::vector<uint8_t>& record) const {
        return std::string(reinterpret_cast<const char*>(&record[nameOffset + 1]));
    }

    std::string stars;
    uint16_t nameOffset = 0, ageOffset = 0;
    // Stays 255 until OpenPeople receives a table block. Atomic, so clients on several threads can
    // store it without a data race.
    std::atomic<int> readOnlyFlag{255};
};
