// Cursor behaviour written once and run twice: on a local database and on
// the same database through a server on loopback.

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/byte_order.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/core/utils.h"
#include "dbengine/server/configuration.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/delimited_text.h"
#include "dbengine/tables/filter.h"
#include "transports_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Runs one set of cursor and database tests over two transports. Each body is a lambda handed to
// Run, which supplies the database, and the suite instantiation at the end pairs the bodies with
// Local and Remote; Remote() marks the places where the two may differ, such as file paths,
// request counts and refused calls. A typical body fills a table with records built by Person,
// then compares Walk's list of names with the expected order. Walk goes on from where the cursor
// stands, so position is the state that ties the steps together and SetToBegin comes before a full
// forward walk.
TEST_P(CursorTransports, BrowseEditFindAndRanges) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("People");
        c.Open();
        for (auto [name, age] :
             std::vector<std::pair<std::string, int32_t>>{{"Cy", 30}, {"Ada", 41}, {"Bea", 25}}) {
            std::vector<uint8_t> record = Person(c, name, age);
            c.AppendRecord(record.data());
        }
        EXPECT_EQ(c.GetTableRecordCount(), 3);
        c.SetToBegin();
        // With no index chosen yet, the order is that of appending. The three names are appended
        // out of alphabetical order so that this walk and the ByName walk below cannot give the
        // same list.
        EXPECT_EQ(Walk(c, true), (Names{"Cy", "Ada", "Bea"}));

        c.SetIndexName("ByName");
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Bea", "Cy"}));
        // The forward walk ended past Cy, so the backward walk needs no SetToEnd and starts with
        // Cy.
        EXPECT_EQ(Walk(c, false), (Names{"Cy", "Bea", "Ada"}));

        // A bookmark brings the cursor back; the record there is edited.
        std::vector<uint8_t> record = c.NewRecordBuffer();
        c.SetToBegin();
        c.GetNextRecord(record.data());
        c.GetNextRecord(record.data());
        // ByName order is Ada, Bea, Cy, so two reads from the beginning leave the cursor on Bea
        // with number 2; record numbers count from one and follow the index.
        EXPECT_EQ(c.GetRecNo(), 2);
        std::vector<uint8_t> mark = c.GetBookmark();
        // Moving away first makes the bookmark do the work: if the cursor had stayed on Bea, the
        // next read would pass even without a jump.
        c.SetToEnd();
        EXPECT_TRUE(c.SetToBookmark(mark.data()));
        ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
        EXPECT_EQ(NameOf(c, record.data()), "Bea");
        int32_t age = 26;
        // Field numbers count from one, so 2 is the age. The value goes in by address, which is
        // why it needs a variable of the field's own type.
        c.PutFieldData(2, record.data(), &age);
        c.ModifyRecord(record.data());
        // The edited buffer is read over again, so the 26 checked next is the stored value and not
        // the one put there by hand.
        ASSERT_EQ(c.GetCurrentRecord(record.data()), 0);
        EXPECT_EQ(AgeOf(c, record.data()), 26);

        // Find by a record's key fields, and by a field without an index.
        std::vector<uint8_t> key = Person(c, "Cy", 0);
        std::vector<uint8_t> found = c.NewRecordBuffer();
        // The key record has age 0 while the stored Cy has 30: the match is on the name alone, and
        // the whole stored record comes back in found.
        EXPECT_TRUE(c.Find(false, key.data(), found.data(), 0, false, 1));
        EXPECT_EQ(AgeOf(c, found.data()), 30);
        std::vector<uint8_t> missing = Person(c, "Bob", 0);
        // Bob would sort between Bea and Cy, so a search that settled for a neighbour would return
        // true here.
        EXPECT_FALSE(c.Find(false, missing.data(), found.data(), 0, false, 1));
        const int16_t ageField = 2;
        std::vector<uint8_t> values = Person(c, "", 41);
        // Locate takes a count and an array of field numbers, with the wanted values laid out as a
        // record. The empty name in values plays no part because only field 2 is listed.
        EXPECT_TRUE(c.Locate(1, &ageField, found.data(), 0, false, values.data()));
        EXPECT_EQ(NameOf(c, found.data()), "Ada");

        // A range of names, then all of them again.
        std::vector<uint8_t> low = Person(c, "Ada", 0), high = Person(c, "Bea", 0);
        // Both ends belong to the range: Ada to Bea gives 2 records. GetRecordCount follows the
        // range, and goes back to 3 after ResetRange.
        c.SetRange(false, low.data(), 1, high.data(), 1);
        EXPECT_EQ(c.GetRecordCount(), 2);
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Bea"}));
        c.ResetRange();
        EXPECT_EQ(c.GetRecordCount(), 3);

        // Delete the last one.
        c.SetToEnd();
        // The cursor is still on ByName, so the record before the end is Cy, and that is the one
        // deleted.
        ASSERT_EQ(c.GetPriorRecord(record.data()), 0);
        c.DeleteRecord(record.data());
        EXPECT_EQ(c.GetTableRecordCount(), 2);
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Bea"}));
    });
}

// A read-ahead serves the following reads without requests, and the server
// goes back to where the client stands for the next request.
TEST_P(CursorTransports, ReadAheadKeepsTheClientsPosition) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("People");
        c.Open();
        for (const char* name : {"Ada", "Bea", "Cy", "Dee", "Eve"}) {
            std::vector<uint8_t> record = Person(c, name, 20);
            c.AppendRecord(record.data());
        }
        c.SetIndexName("ByName");
        // With three records per request, the first read below fetches Ada, Bea and Cy together
        // and the second is answered from that batch.
        c.RecordsPerRequest = 3;
        c.SetToBegin();
        std::vector<uint8_t> record = c.NewRecordBuffer();
        // Taken after SetToBegin, so that requests made by the positioning do not count towards
        // the reads.
        const uint32_t before = c.RemoteRequestCount();
        ASSERT_EQ(c.GetNextRecord(record.data()), 0);
        ASSERT_EQ(c.GetNextRecord(record.data()), 0);
        // Two reads cost one request. The check is limited to the remote run, as a local cursor
        // has no server to ask.
        if (Remote()) { EXPECT_EQ(c.RemoteRequestCount() - before, 1u); }
        // The server's cursor stands on Cy; the client's on Bea.
        ASSERT_EQ(c.GetCurrentRecord(record.data()), 0);
        EXPECT_EQ(NameOf(c, record.data()), "Bea");
        EXPECT_EQ(c.GetRecNo(), 2);
        // The walk must go on with Cy. Going on from the server's own position would skip Cy and
        // begin with Dee.
        EXPECT_EQ(Walk(c, true), (Names{"Cy", "Dee", "Eve"}));
        // Turning round at the end crosses several batches of three, and all five names must still
        // come back, none twice.
        EXPECT_EQ(Walk(c, false), (Names{"Eve", "Dee", "Cy", "Bea", "Ada"}));
    });
}

// Whole-table work: create, record blocks, indexes added and dropped,
// semaphores, empty, rename and delete.
TEST_P(CursorTransports, TablesAreMadeChangedAndDropped) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("Moons");
        // Exclusive is set before the table is made and stays on through the open, since this body
        // goes on to add and drop an index and to empty the table.
        c.Exclusive = true;
        std::vector<TFieldDefinition> fields = PeopleFields();
        std::vector<TIndexDefinition> indexes = PeopleIndexes();
        c.CreateTable(0, 1, indexes.data(), 0, fields.data(), int32_t(fields.size()), false, -1, 512, 1024,
                      "", "", false, 2);
        EXPECT_TRUE(database.TableExists("Moons"));
        c.Open();
        for (const char* name : {"Io", "Europa", "Titan", "Rhea"}) {
            std::vector<uint8_t> record = Person(c, name, 1);
            c.AppendRecord(record.data());
        }
        // The marks buffer has one slot for each record of a block. A slot is as wide as the key
        // but never under four bytes, and a buffer for three records needs three slots.
        const int32_t keySize = std::max(c.GetKeySize(), 4);
        std::vector<uint8_t> records(size_t(3 * c.GetRecordSize())), marks(size_t(3 * keySize));
        // The count goes both ways: the number of records wanted goes in, the number read comes
        // out. It is therefore set again before each block read.
        int32_t count = 3;
        EXPECT_EQ(c.ReadFirstRecordBlock(count, records.data(), marks.data()), 0);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(NameOf(c, records.data() + 2 * c.GetRecordSize()), "Titan");
        count = 3;
        // Four records in blocks of three leave one for the second call. ISAM_EOF comes together
        // with that last record, so a caller must use count and not take the code to mean an empty
        // block.
        EXPECT_EQ(c.ReadNextRecordBlock(count, records.data(), marks.data()), ISAM_EOF);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(NameOf(c, records.data()), "Rhea");
        count = 2;
        // Absolute positions count from zero: Io is 0, so a block of two from position 1 starts
        // with Europa.
        c.ReadAbsoluteRecordBlock(1, count, records.data(), marks.data());
        ASSERT_EQ(count, 2);
        EXPECT_EQ(NameOf(c, records.data()), "Europa");

        TIndexDefinition byName;
        byName.SetName("ByName");
        // The first argument is the place within the index, counted from zero; the second is the
        // field number, counted from one. The index thus has the name as its first field.
        byName.SetFieldNumber(0, 1);
        c.AddSecondaryIndex(byName);
        c.SetIndexName("ByName");
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Europa", "Io", "Rhea", "Titan"}));
        // The cursor is still ordered by ByName when that index is dropped, and it must stay
        // usable for the calls that follow.
        c.DeleteIndex("ByName");
        EXPECT_THROW(c.SetIndexName("ByName"), EIsamEngineError);
        EXPECT_GT(c.GetTableSize(), 0);

        EXPECT_TRUE(c.LockSemaphore(5));
        EXPECT_TRUE(c.UnlockSemaphore(5));
        c.EmptyTable();
        EXPECT_EQ(c.GetTableRecordCount(), 0);
        // The table is closed before it is renamed and deleted. The rename acts on the table the
        // cursor names, so the cursor is given the new name before DeleteTable.
        c.Close();
        c.RenameTable("Satellites");
        EXPECT_FALSE(database.TableExists("Moons"));
        c.SetTableName("Satellites");
        c.DeleteTable();
        EXPECT_FALSE(database.TableExists("Satellites"));
    });
}

// Streams, copies, headers, text-index parameters, two cursors and the
// whole-table maintenance of a closed table.
TEST_P(CursorTransports, StreamsCopiesAndMaintenance) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("People");
        c.Exclusive = true;
        c.Open();
        for (const char* name : {"Io", "Europa", "Titan"}) {
            std::vector<uint8_t> record = Person(c, name, 1);
            c.AppendRecord(record.data());
        }
        c.FlushBuffers(true, false, false, true, true);
        const std::vector<uint8_t> stream = c.SaveToStream();
        // Emptying the table first means the count of 3 after loading comes from the stream alone;
        // with the old records still there it would be 6.
        c.EmptyTable();
        EXPECT_EQ(c.LoadFromStream(stream.data(), stream.size()), 3);
        EXPECT_EQ(c.GetTableRecordCount(), 3);

        uint8_t header[TableHeaderSize];
        // A starting value that is not empty makes the check below meaningful: the call itself has
        // to clear it.
        std::string password = "x";
        c.GetDataHeader(header, password);
        // The record size is stored as two bytes, low byte first. The shift binds tighter than the
        // or, so bytes 0x34 and 0x12 give 0x1234.
        EXPECT_EQ(header[DataHeader::RecordSize] | header[DataHeader::RecordSize + 1] << 8,
                  c.GetRecordSize());
        EXPECT_TRUE(password.empty());
        EXPECT_FALSE(CharSetToString(c.GetTextIndexSpaceChars()).empty());

        c.CopyTable("", "Copied", true);
        EXPECT_TRUE(database.TableExists("Copied"));
        c.Close();
        // A second cursor is about to open the same table, so this one closes, gives up exclusive
        // use and opens again.
        c.Exclusive = false;
        c.Open();
        TDataCursor other(&database);
        other.SetTableName("People");
        other.Open();
        other.SetIndexName("ByName");
        c.SetIndexName("ByName");
        std::vector<uint8_t> record = c.NewRecordBuffer();
        other.SetToBegin();
        other.GetNextRecord(record.data());
        other.GetNextRecord(record.data());
        // In ByName order the names are Europa, Io, Titan, so two reads put the other cursor on
        // Io. Both cursors are on the same index before the position is taken over.
        c.SetToCursor(other);
        ASSERT_EQ(c.GetCurrentRecord(record.data()), 0);
        EXPECT_EQ(NameOf(c, record.data()), "Io");
        // Both cursors are closed before the maintenance below, which asks for exclusive use of
        // the table again.
        other.Close();
        c.Close();

        c.Exclusive = true;
        EXPECT_TRUE(c.RepairTable(true, false, false));
        c.OptimizeTable("ByName", true);
        c.UpgradeTable();
        c.Open();
        c.SetToBegin();
        // The names come back in the order of appending, so neither the optimising by ByName nor
        // the earlier choice of that index changes the order a fresh open starts with.
        EXPECT_EQ(Walk(c, true), (Names{"Io", "Europa", "Titan"}));
    });
}

// Expression and callback filters narrow the view; the server asks the
// client about each record for a callback filter.
TEST_P(CursorTransports, ExpressionAndCallbackFilters) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("People");
        c.Open();
        for (auto [name, age] : std::vector<std::pair<std::string, int32_t>>{
                 {"Ada", 41}, {"Bea", 25}, {"Cy", 30}, {"Dee", 52}}) {
            std::vector<uint8_t> record = Person(c, name, age);
            c.AppendRecord(record.data());
        }
        TFilter* older = nullptr;
        // The filter comes back through the pointer argument, which serves later to switch it on
        // and off. Adding is separate from activating.
        c.AddFilter(0, "Age > 28", older, false, false, false, false, false);
        c.ActivateFilter(older);
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Cy", "Dee"}));
        // GetRecordCount counts what passes the filter: Bea, at 25, is left out and 3 of the 4
        // records remain.
        EXPECT_EQ(c.GetRecordCount(), 3);

        int asked = 0;
        TFilter* notCy = nullptr;
        // The expression is empty, so the callback decides. It holds asked by reference and must
        // not run after that variable is gone; the filter is dropped before the body ends.
        c.AddFilter(0, "", notCy, false, false, false, false, false,
                    [&](TDataCursor& cursor, const uint8_t* record, int32_t) {
                        ++asked;
                        return NameOf(cursor, record) != "Cy";
                    });
        c.ActivateFilter(notCy);
        c.SetToBegin();
        // Active filters combine, and a record must pass all of them: the age filter leaves Ada,
        // Cy and Dee, and the callback then removes Cy.
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Dee"}));
        EXPECT_GT(asked, 0);
        c.DeactivateFilter(older);
        c.SetToBegin();
        // With the age filter off Bea is back, while the callback filter still hides Cy.
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Bea", "Dee"}));
        // Null names no single filter. The callback filter goes without being named, and all four
        // records show again.
        c.DropFilter(nullptr);
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Bea", "Cy", "Dee"}));
    });
}

// A BLOB value written, read back whole and in part, and rewritten shorter.
TEST_P(CursorTransports, BlobValuesAreWrittenAndRead) {
    Run([&](TDataDirectory& database) {
        std::vector<TFieldDefinition> fields = PeopleFields();
        // Position 1 in this vector is field number 2 in cursor calls, so the age field becomes
        // the memo used below.
        fields[1].SetName("Memo");
        fields[1].SetDataType(dtBlob);
        // Called after the change of type, so that the physical side of the definition does not
        // stay that of the integer it replaces.
        fields[1].ComputePhysical();
        std::vector<TIndexDefinition> indexes = PeopleIndexes();
        TDataCursor c(&database);
        c.SetTableName("Notes");
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 0, fields.data(), int32_t(fields.size()), false, -1, 512, 1024,
                      "", "", false, 2);
        c.Exclusive = false;
        c.Open();
        // The value is 3003 bytes long with a tail of its own, so losing the end or a piece of the
        // middle makes it differ from what was written.
        const std::string text = std::string(3000, 'x') + "end";
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        c.PutFieldData(1, r.data(), "Ada");
        // Starting at -1 shows that OpenBlob itself reports the 0 of a new, empty value.
        int32_t size = -1;
        c.OpenBlob(2, r.data(), false, size, false, false, 2);
        EXPECT_EQ(size, 0);
        c.PutBlob(2, r.data(), false, int32_t(text.size()), text.data(), 0);
        // Keeps the record's bytes as they were while the BLOB was open. FreeBlob is given this
        // copy, so it does not depend on what AppendRecord leaves in r.
        std::vector<uint8_t> open = r;
        c.AppendRecord(r.data());
        c.FreeBlob(2, open.data(), 0, false);

        // Opens the value to learn its length, reads that many bytes from offset 0, cross-checks
        // the length with GetBlobSize and frees the value again. An empty value skips the read and
        // comes back as an empty string.
        auto read = [&](std::vector<uint8_t>& record) {
            int32_t n = 0, got = 0;
            c.OpenBlob(2, record.data(), false, n, false, false, 1);
            std::string value(size_t(n), '\0');
            if (n > 0) c.GetBlob(2, record.data(), false, got, n, value.data(), 0);
            int32_t reported = 0;
            c.GetBlobSize(2, record.data(), false, reported);
            EXPECT_EQ(reported, n);
            char tail[8] = {};
            if (n >= 3) {
                // Eight bytes are asked for where three are left: offset 3000 of 3003, or offset 2
                // of the five in "short". The call throws but still reports the 3 it could read.
                // The guard on n keeps the offset from going negative.
                EXPECT_THROW(c.GetBlob(2, record.data(), false, got, 8, tail, n - 3), EIsamEngineError);
                EXPECT_EQ(got, 3);
            }
            c.FreeBlob(2, record.data(), 0, false);
            return value;
        };
        c.SetToBegin();
        ASSERT_EQ(c.GetNextRecord(r.data()), 0);
        EXPECT_EQ(read(r), text);

        c.OpenBlob(2, r.data(), false, size, false, false, 2);
        // PutBlob writes at an offset, so five bytes over a value of 3003 could leave the old rest
        // behind them; the value is cut to nothing first.
        c.TruncateBlob(2, r.data(), false, 0);
        c.PutBlob(2, r.data(), false, 5, "short", 0);
        open = r;
        c.ModifyRecord(r.data());
        c.FreeBlob(2, open.data(), 0, false);
        ASSERT_EQ(c.GetCurrentRecord(r.data()), 0);
        EXPECT_EQ(read(r), "short");
    });
}

// Alter drops a field only when this client's data-lost handler says yes;
// a no leaves the table as it was.
TEST_P(CursorTransports, AlterAsksThisClientBeforeDroppingData) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("Moons");
        c.Exclusive = true;
        std::vector<TFieldDefinition> fields = PeopleFields();
        std::vector<TIndexDefinition> indexes = PeopleIndexes();
        c.CreateTable(0, 1, indexes.data(), 0, fields.data(), int32_t(fields.size()), false, -1, 512, 1024,
                      "", "", false, 2);
        c.Open();
        for (const char* name : {"Io", "Rhea"}) {
            std::vector<uint8_t> record = Person(c, name, 1);
            c.AppendRecord(record.data());
        }
        c.Close();
        // The no comes first because it leaves the age field in place, so the second round still
        // has something to lose and to ask about.
        for (bool yes : {false, true}) {
            std::vector<std::pair<TDataLossCause, std::string>> asked;
            // Set anew in each round, as the handler holds that round's asked and answer by
            // reference.
            c.SetDataLostHandler(
                [&](TDataLossCause cause, const std::string& context, bool& goOn, bool& stop) {
                    asked.emplace_back(cause, context);
                    // The answer goes back through goOn. As stop is true in both rounds, goOn
                    // alone makes the difference between them.
                    goOn = yes;
                    stop = true;
                });
            TTableStructure s;
            // The new structure lists the name field only; leaving Age out is what asks for its
            // deletion. It is built again for each round because AlterTable takes it by move.
            s.Fields = {fields[0]};
            s.Indexes = indexes;
            s.BlobBlockSize = 512;
            s.IndexPageSize = 1024;
            s.UserMajorVersion = 1;
            s.UserMinorVersion = 2;
            c.AlterTable(std::move(s));
            // One lost field brings one question, although the table holds two records.
            ASSERT_EQ(asked.size(), 1u) << yes;
            EXPECT_EQ(asked[0].first, dlFieldDeletion);
            EXPECT_EQ(asked[0].second, "Age");
            c.Open();
            // Opening again shows the table as stored: two fields after a no, one after a yes, and
            // both records kept either way.
            EXPECT_EQ(c.FieldDefs.size(), yes ? 1u : 2u);
            EXPECT_EQ(c.GetTableRecordCount(), 2);
            c.Close();
        }
    });
}

// Export and import of delimited text in the database's folder; on the
// server a path leading out of it is refused with the server's code.
TEST_P(CursorTransports, ImportAndExportStayInTheDatabaseFolder) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("People");
        c.Open();
        for (auto [name, age] : std::vector<std::pair<std::string, int32_t>>{{"Cy", 30}, {"Ada", 41}}) {
            std::vector<uint8_t> record = Person(c, name, age);
            c.AppendRecord(record.data());
        }
        // The server gets a bare file name and places it in the database's folder, while a local
        // run needs the full path. The existence check below uses the full path for both.
        const std::string file = Remote() ? "people.txt" : stars + "people.txt";
        TDelimitedFormat format;
        format.Delimiter = ';';
        std::vector<const TFieldDefinition*> both{c.FieldDefByName("Name"), c.FieldDefByName("Age")};
        EXPECT_EQ(c.ExportTable(file, format, true, both), 2);
        EXPECT_TRUE(std::filesystem::exists(stars + "people.txt"));
        std::vector<const TFieldDefinition*> none;
        // The export named its fields and the import passes an empty list, yet both records come
        // in, so each name is now there twice.
        EXPECT_EQ(c.ImportTable(file, format, true, none, MaxTableFields), 2);
        EXPECT_EQ(c.GetTableRecordCount(), 4);
        c.SetIndexName("ByName");
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Ada", "Cy", "Cy"}));
        if (!Remote()) return;
        // The second path names the very file just exported, but in full. It is refused all the
        // same, so a remote caller has to use the bare name.
        for (const std::string& outside : {std::string("../people.txt"), stars + "people.txt"}) {
            try {
                c.ImportTable(outside, format, true, none, MaxTableFields);
                // Reached only when nothing was thrown. It records the failure without leaving the
                // loop, so the other path is still tried.
                ADD_FAILURE() << outside;
            } catch (const EIsamEngineError& e) {
                EXPECT_EQ(e.ErrorCode(), ISAM_REMOTEINVREQUEST) << outside;
            }
        }
        // The refused imports must not have added any records.
        EXPECT_EQ(c.GetTableRecordCount(), 4);
    });
}

// Record blocks written by bookmark and field values: a read from a
// bookmark, an update, an add, a refresh and a delete; and a clone of the
// current record appended as a new one.
TEST_P(CursorTransports, RecordBlocksWriteAndCloneRecords) {
    Run([&](TDataDirectory& database) {
        TDataCursor c(&database);
        c.SetTableName("People");
        c.Open();
        for (auto [name, age] :
             std::vector<std::pair<std::string, int32_t>>{{"Cy", 30}, {"Ada", 41}, {"Bea", 25}}) {
            std::vector<uint8_t> record = Person(c, name, age);
            c.AppendRecord(record.data());
        }
        c.SetIndexName("ByName");
        const size_t size = size_t(c.GetRecordSize()), mark = size_t(std::max(c.GetKeySize(), 4));
        std::vector<uint8_t> records(3 * size), marks(3 * mark);
        int32_t count = 3;
        c.ReadFirstRecordBlock(count, records.data(), marks.data());
        ASSERT_EQ(count, 3);
        std::vector<uint8_t> more(3 * size), moreMarks(3 * mark);
        count = 3;
        // The bookmark is the second slot, Bea's. Reading starts after the bookmarked record, so
        // of the three asked for only Cy is left, and count stays at 1 for the update below.
        c.ReadBookmarkRecordBlock(1, marks.data() + mark, more.data(), moreMarks.data(), count, true);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(NameOf(c, more.data()), "Cy");

        // Field values: a null byte and the field's bytes per field.
        auto values = [&](const std::string& name, int32_t age) {
            std::vector<uint8_t> v;
            for (const TFieldDefinition& d : c.FieldDefs) {
                std::vector<uint8_t> bytes(size_t(d.GetPhysicalSize()), 0);
                // The buffer starts as zeros, so a short name is padded with them and a name
                // longer than the field is cut to fit.
                if (d.GetDataType() == dtString)
                    std::memcpy(bytes.data(), name.data(), std::min(name.size(), bytes.size()));
                else
                    std::memcpy(bytes.data(), &age, sizeof(age));
                v.push_back(1);
                v.insert(v.end(), bytes.begin(), bytes.end());
            }
            return v;
        };
        // A copy of Bea's bookmark, so that the block calls work on this buffer and the slots in
        // marks stay as they were read.
        std::vector<uint8_t> record = c.NewRecordBuffer(),
                             bookmark(marks.begin() + ptrdiff_t(mark), marks.begin() + ptrdiff_t(2 * mark));
        std::vector<uint8_t> bea = values("Bea", 26);
        std::memcpy(record.data(), records.data() + size, size);  // the copy the caller holds
        c.UpdateRecordBlock(count, bea.data(), bookmark.data(), record.data(), nullptr);
        EXPECT_EQ(count, 1);
        // The first byte of the record slot holds the outcome, 0 for success. On a failure the
        // message shows the four bytes after it as a little-endian number.
        EXPECT_EQ(record[0], 0) << LoadLE<int32_t>(record.data() + 1);
        std::vector<uint8_t> dee = values("Dee", 50);
        // The buffer still holds what the update left there, so it is made a fresh record before
        // the add.
        c.InitRecord(record.data());
        c.AddRecordBlock(count, dee.data(), bookmark.data(), record.data(), nullptr);
        EXPECT_EQ(count, 1);

        // Rereads the first two slots through their marks. Bea's slot was filled before the update
        // with 25 and must now show 26.
        c.RefreshRecordBlock(2, records.data(), marks.data());
        EXPECT_EQ(records[size], 0);
        EXPECT_EQ(AgeOf(c, records.data() + size), 26);
        int32_t deleted = 0;
        // Points at the third slot, Cy, in both buffers; record and bookmark must be taken from
        // the same slot.
        c.DeleteRecordBlock(1, deleted, records.data() + 2 * size, marks.data() + 2 * mark);
        EXPECT_EQ(deleted, 1);
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Bea", "Dee"}));

        c.SetToBegin();
        ASSERT_EQ(c.GetNextRecord(record.data()), 0);
        std::vector<uint8_t> clone = c.NewRecordBuffer();
        ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
        EXPECT_EQ(NameOf(c, clone.data()), "Ada");
        EXPECT_EQ(AgeOf(c, clone.data()), 41);
        // The appended clone is a record of its own with the same name, which ByName accepts as a
        // duplicate: the count goes from 3 to 4.
        c.AppendRecord(clone.data());
        EXPECT_EQ(c.GetTableRecordCount(), 4);
        c.SetToEnd();
        ASSERT_EQ(c.GetPriorRecord(record.data()), 0);
        c.SetToBegin();
        EXPECT_EQ(Walk(c, true), (Names{"Ada", "Ada", "Bea", "Dee"}));
    });
}

// A clone carries a private copy of each BLOB value: readable at once, and
// stored with the clone when it is appended.
TEST_P(CursorTransports, ClonesCopyBlobValues) {
    Run([&](TDataDirectory& database) {
        std::vector<TFieldDefinition> fields = PeopleFields();
        fields[1].SetName("Memo");
        fields[1].SetDataType(dtBlob);
        fields[1].ComputePhysical();
        std::vector<TIndexDefinition> indexes = PeopleIndexes();
        TDataCursor c(&database);
        c.SetTableName("Notes");
        c.Exclusive = true;
        c.CreateTable(0, 1, indexes.data(), 0, fields.data(), int32_t(fields.size()), false, -1, 512, 1024,
                      "", "", false, 2);
        c.Exclusive = false;
        c.Open();
        std::vector<uint8_t> r = c.NewRecordBuffer();
        c.InitRecord(r.data());
        c.PutFieldData(1, r.data(), "Ada");
        int32_t size = -1;
        c.OpenBlob(2, r.data(), false, size, false, false, 2);
        c.PutBlob(2, r.data(), false, 5, "hello", 0);
        std::vector<uint8_t> open = r;
        c.AppendRecord(r.data());
        c.FreeBlob(2, open.data(), 0, false);

        auto memo = [&](std::vector<uint8_t>& record) {
            int32_t n = 0, got = 0;
            c.OpenBlob(2, record.data(), false, n, false, false, 1);
            std::string value(size_t(n), '\0');
            if (n > 0) c.GetBlob(2, record.data(), false, got, n, value.data(), 0);
            c.FreeBlob(2, record.data(), 0, false);
            return value;
        };
        c.SetToBegin();
        ASSERT_EQ(c.GetNextRecord(r.data()), 0);
        std::vector<uint8_t> clone = c.NewRecordBuffer();
        // The memo of the current record has not been opened here; cloning has to fetch the value
        // by itself.
        ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
        EXPECT_EQ(NameOf(c, clone.data()), "Ada");
        // As with the first append, the bytes from before it are kept, so that the clone's own
        // copy of the value can be freed afterwards.
        std::vector<uint8_t> held = clone;
        c.AppendRecord(clone.data());
        c.FreeBlob(2, held.data(), 0, false);
        EXPECT_EQ(c.GetTableRecordCount(), 2);
        c.SetToBegin();
        // Reads the original and the clone after both open values were freed, so each memo has to
        // come from the table.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(c.GetNextRecord(r.data()), 0);
            EXPECT_EQ(memo(r), "hello") << i;
        }
    });
}

// A plain function as the log hook, with its state in the untyped pointer. The cast is unchecked,
// so SetLogHook must be given a vector of strings, which has to live as long as lines may arrive.
void CollectLine(void* lines, TDataDirectory*, const std::string& line) {
    static_cast<std::vector<std::string>*>(lines)->push_back(line);
}

// A backup of People, its information, and a restore that takes back a
// later append; the log lines reach the database's hook. On the server the
// backup file stays in the database's folder.
TEST_P(CursorTransports, BackupAndRestoreInTheDatabaseFolder) {
    Run([&](TDataDirectory& database) {
        std::vector<std::string> lines;
        database.SetLogHook(&lines, CollectLine);
        const std::string file = Remote() ? "stars.bak" : stars + "stars.bak";
        // The backup is made while People is still empty, which is why the count after the restore
        // is 0.
        ASSERT_TRUE(database.Backup(file, "nightly", 6, {"People"}, false, true));
        EXPECT_TRUE(std::filesystem::exists(stars + "stars.bak"));
        EXPECT_FALSE(lines.empty());
        std::string description;
        double when = 0;
        std::vector<std::string> tables;
        ASSERT_TRUE(database.GetBackupInfo(file, description, when, tables));
        EXPECT_EQ(description, "nightly");
        EXPECT_GT(when, 0);
        EXPECT_EQ(tables, Names{"People"});
        {
            // The inner scope ends this cursor before the restore, so it does not hold the table
            // while People is replaced.
            TDataCursor c(&database);
            c.SetTableName("People");
            c.Open();
            std::vector<uint8_t> record = Person(c, "Eve", 20);
            c.AppendRecord(record.data());
        }
        ASSERT_TRUE(database.Restore(file, {"People"}, false, false));
        TDataCursor c(&database);
        c.SetTableName("People");
        c.Open();
        EXPECT_EQ(c.GetTableRecordCount(), 0);
        // The refusal below is the server's rule for paths, so the local run ends here.
        if (!Remote()) return;
        try {
            database.Backup("../stars.bak", "", 0, {"People"}, false, false);
            ADD_FAILURE();
        } catch (const EIsamEngineError& e) { EXPECT_EQ(e.ErrorCode(), ISAM_REMOTEINVREQUEST); }
    });
}

// An encrypted table opens only while the session holds its password.
TEST_P(CursorTransports, SessionPasswordsOpenEncryptedTables) {
    Run([&](TDataDirectory& database) {
        std::vector<TFieldDefinition> fields = PeopleFields();
        std::vector<TIndexDefinition> indexes = PeopleIndexes();
        {
            // The inner scope ends the cursor that made the table, so the opens below do not lean
            // on it.
            TDataCursor maker(&database);
            maker.SetTableName("Vault");
            maker.Exclusive = true;
            maker.CreateTable(0, 1, indexes.data(), 0, fields.data(), int32_t(fields.size()), false, -1, 512,
                              1024, "", "secret", true, 2);
        }
        // Uses a new cursor for each try, gone again on return, so the result depends on the
        // session's passwords and not on an earlier open.
        auto opens = [&] {
            TDataCursor c(&database);
            c.SetTableName("Vault");
            try {
                c.Open();
                return true;
            } catch (const EIsamEngineError&) { return false; }
        };
        EXPECT_TRUE(opens());  // making it gave the session its password
        session->RemoveAllPasswords();
        EXPECT_FALSE(opens());
        session->AddPassword("secret");
        EXPECT_TRUE(opens());
        session->RemovePassword("secret");
        EXPECT_FALSE(opens());
        session->AddPassword("other");
        // The table's password is added second, so a removal that stopped after the first one
        // would still let the table open.
        session->AddPassword("secret");
        session->RemoveAllPasswords();
        EXPECT_FALSE(opens());
    });
}

// GoogleTest runs a TEST_P body only for the values given here. The names become part of the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transports, CursorTransports,
                         ::testing::Values(TTransport::Local, TTransport::Remote), [](const auto& info) {
                             return info.param == TTransport::Local ? "Local" : "Remote";
                         });

}  // namespace
