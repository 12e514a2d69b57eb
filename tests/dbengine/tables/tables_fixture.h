/*
 * Gives the table tests a scratch folder with an engine, a session and an open data directory, and
 * helpers to build, open, read and damage table files in it. A test describes a table with
 * TTableShape, Create lays out its fields and writes the files, and CloseTable must then release
 * them before the table is opened shared or its bytes are patched. The session and directory are
 * shared by the helpers and live from SetUp to TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/core/core_fixture.h"
#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_types.h"
#include "dbengine/core/engine.h"
#include "dbengine/tables/data_table.h"

// A field definition of a type (and declared size for strings and bytes).
inline TFieldDefinition MakeField(int32_t number, const std::string& name, uint8_t type, uint16_t size = 0,
                                  uint8_t subtype = 0) {
    TFieldDefinition d;
    d.SetNumber(number);
    d.SetName(name);
    d.SetDataType(type);
    d.SetDataSubtype(subtype);
    d.SetDeclaredSize(size);
    // Comes last because the physical size follows from the type and declared size set above.
    d.ComputePhysical();
    return d;
}

// The shape of a new table; by default two fields (Name string 10, Age
// integer), the default primary index and an empty full-text index.
struct TTableShape {
    std::vector<TFieldDefinition> fields{MakeField(1, "Name", dtString, 10), MakeField(2, "Age", dtInteger)};
    std::vector<TIndexDefinition> secondary;
    TIndexDefinition primary = TIndexDefinition::DefaultPrimary();
    int32_t blobBlockSize = 512;
    int32_t indexPageSize = 1024;
    std::string password;
    std::string description = "two fields";
};

// Sets field offsets in definition order, as a cursor does before creating.
inline void LayOutFields(std::vector<TFieldDefinition>& fields) {
    uint16_t offset = RecordHeaderSize;
    for (auto& f : fields) {
        f.SetOffset(offset);
        // One byte more than the value, for the null flag in front of it. In the default shape
        // this puts Age's flag at byte 37, an offset that a two-process test writes to directly.
        offset = uint16_t(offset + f.GetPhysicalSize() + 1);
    }
}

inline TIndexDefinition TextIndexDefinition() {
    TIndexDefinition d;
    d.SetName(TextIndexName);
    d.SetKeySize(68);
    d.SetCompression(icFull);
    d.SetUncounted(true);
    return d;
}

// An engine, one session on a scratch folder and the table factory.
class TablesFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        InstallDataTableFactory();
        session = engine->NewSession();
        database = session->OpenDataDirectory("", folder);
        // Few retries and a short wait keep the tests that expect a lock to fail quick.
        session->SetLockRetryCount(2);
        session->SetLockWaitTime(1);
    }
    void TearDown() override {
        session->FreeAllDatabases();
        engine->FreeSession(session);
        CoreFixture::TearDown();
    }

    // Creates a table (its files left open, exclusive) and returns it.
    TDataTable* Create(const std::string& name, TTableShape shape = TTableShape(), bool temporary = false) {
        // The shape is passed by value, so the offsets are set in a private copy.
        LayOutFields(shape.fields);
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0] = shape.primary;
        // Slot 0 is the primary index and secondary ones follow from 1; they must end before
        // TextIndexSlot, which is filled afterwards.
        for (size_t i = 0; i < shape.secondary.size(); ++i) defs[i + 1] = shape.secondary[i];
        defs[TextIndexSlot] = TextIndexDefinition();
        TDirectoryTable* t = database->CreateTable(name, temporary, [&](TDirectoryTable& table) {
            static_cast<TDataTable&>(table).CreateFiles(
                0, 1, defs.data(), int32_t(shape.secondary.size()), shape.fields.data(),
                int32_t(shape.fields.size()), -1, shape.blobBlockSize, shape.indexPageSize, shape.description,
                shape.password, !shape.password.empty(), 2);
        });
        return static_cast<TDataTable*>(t);
    }
    void CloseTable(TDataTable*& table) {
        TDirectoryTable* t = table;
        database->CloseTable(t, false, false, false);
        // Clears the caller's pointer so that a closed table is not used again.
        table = nullptr;
    }
    TDataTable* OpenShared(const std::string& name, TDataDirectory* db = nullptr) {
        return static_cast<TDataTable*>((db ? db : database)->OpenTable(name, false, false, false, false));
    }

    std::vector<uint8_t> FileBytes(const std::string& name) {
        // A file that cannot be opened gives an empty vector, not an error.
        std::ifstream in(folder + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void PatchFile(const std::string& name, int64_t offset, const std::vector<uint8_t>& bytes) {
        // Opening for both reading and writing keeps the rest of the file; output alone would
        // truncate it.
        std::fstream f(folder + name, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(offset);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    TDataSession* session = nullptr;
    TDataDirectory* database = nullptr;
};
