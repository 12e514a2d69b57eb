// Fuzzes what a damaged table does to the engine: a small sound table (its
// three files made once per process) is damaged by the input's byte
// patches and cuts, then opened and read through every index with its
// BLOBs, verified, repaired, verified again and read again. Reading and
// verifying the damaged table may fail with the engine's errors only; a
// repair that returns must leave a table that verification accepts and
// that reads whole through every index. A crash, a hang or any other
// outcome is a finding.
//
// An input is a list of 4-byte patches:
//   offset  width  field
//        0      1  bits 0-1: the file (0 .dat, 1 .idx, 2 .blb);
//                  bit 7: cut the file at the offset instead of patching
//        1      2  offset into the file, little-endian (modulo its size)
//        3      1  the byte written there
// A trailing part shorter than a patch is ignored.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/errors.h"
#include "dbengine/tables/data_cursor.h"
#include "dbengine/tables/data_table.h"
#include "fuzz_support.h"

namespace {

const char* const kExtensions[] = {".dat", ".idx", ".blb"};
constexpr int32_t kMaxSteps = 4096;  // records read per index: more means a loop

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TFieldDefinition Field(int32_t number, const char* name, uint8_t type, uint16_t size, uint8_t subtype = 0) {
    TFieldDefinition d;
    d.SetNumber(number);
    d.SetName(name);
    d.SetDataType(type);
    d.SetDataSubtype(subtype);
    d.SetDeclaredSize(size);
    return d;
}

// The engine, a session on a scratch folder and the sound table's files.
struct TFuzzTable {
    TDataEngine* Engine = nullptr;
    TDataSession* Session = nullptr;
    TDataDirectory* Database = nullptr;
    std::string Folder;
    std::vector<uint8_t> Files[3];

    TFuzzTable() {
        Engine = CreateEngineObject();
        Engine->SetSessionFactory(&DataSessionFactory());
        Engine->Activate();
        InstallDataTableFactory();
        Folder = (std::filesystem::temp_directory_path() / ("table_files_fuzz." + std::to_string(::getpid())))
                     .string() +
                 "/";
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        Session = Engine->NewSession();
        Database = Session->OpenDataDirectory("", Folder);
        MakeSoundTable();
        for (int f = 0; f < 3; ++f) Files[f] = ReadFile(Folder + "t" + kExtensions[f]);
    }
    ~TFuzzTable() {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }

    // Id (unique primary), Name (non-unique ByName), Notes (memo BLOB of
    // 64-byte blocks); eight records with values of 0 to 300 bytes, two of
    // them deleted again, so that both free chains hold something.
    void MakeSoundTable() {
        std::vector<TFieldDefinition> fields{Field(1, "Id", dtInteger, 0), Field(2, "Name", dtString, 10),
                                             Field(3, "Notes", dtBlob, 0, dstMemo)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[1].SetName("ByName");
        defs[1].SetFieldNumber(0, 2);
        defs[TextIndexSlot].SetName(TextIndexName);
        defs[TextIndexSlot].SetKeySize(68);
        defs[TextIndexSlot].SetCompression(icFull);
        defs[TextIndexSlot].SetUncounted(true);
        TDataCursor c(Database);
        c.SetTableName("t");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 1, fields.data(), 3, true, -1, 64, 1024, "", "", false, 0);
        c.Open();
        for (int32_t id = 1; id <= 8; ++id) {
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.InitRecord(r.data());
            c.PutFieldData(1, r.data(), &id);
            const std::string name = "n" + std::to_string(id % 5);
            c.PutFieldData(2, r.data(), name.c_str());
            std::vector<uint8_t> value(size_t(id * 37 % 301));
            for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 7 + size_t(id));
            int32_t size = 0;
            c.OpenBlob(3, r.data(), false, size, false, false, 2);
            if (!value.empty()) c.PutBlob(3, r.data(), false, int32_t(value.size()), value.data(), 0);
            std::vector<uint8_t> open = r;
            c.AppendRecord(r.data());
            c.FreeBlob(3, open.data(), 0, false);
        }
        std::vector<uint8_t> r = c.NewRecordBuffer();
        for (int32_t id : {3, 6}) {
            c.SetToBegin();
            while (c.GetNextRecord(r.data()) == 0) {
                int32_t got = 0;
                c.GetFieldData(1, r.data(), &got);
                if (got == id) {
                    c.DeleteRecord(r.data());
                    break;
                }
            }
        }
        c.Close();
    }

    void Place(const std::vector<uint8_t> (&files)[3]) {
        for (int f = 0; f < 3; ++f) WriteFile(Folder + "t" + kExtensions[f], files[f]);
    }

    // Reads every record through every index and every BLOB value; the
    // number of records each index gave. Raises what the engine raises.
    std::vector<int32_t> ReadAll() {
        TDataCursor c(Database);
        c.SetTableName("t");
        c.Exclusive = true;
        c.Open();
        std::vector<int32_t> counts;
        std::vector<uint8_t> r = c.NewRecordBuffer();
        for (int32_t index = 0; index <= c.GetSecondaryIndexCount(); ++index) {
            c.SelectIndex(index);
            c.SetToBegin();
            int32_t n = 0;
            while (c.GetNextRecord(r.data()) == 0) {
                if (++n > kMaxSteps) Finding("an index that does not end");
                for (int32_t field = 1; field <= c.GetFieldCount(); ++field) {
                    const TFieldDefinition* d = c.Table->GetFieldDef(field);
                    if (d && d->GetDataType() == dtBlob && d->GetOffset() + 9 <= c.GetRecordSize())
                        c.ReadBlobValue(r.data() + d->GetOffset());
                }
            }
            counts.push_back(n);
        }
        c.Close();
        return counts;
    }

    bool Repair(bool verifyOnly) {
        TDataCursor c(Database);
        c.SetTableName("t");
        c.Exclusive = true;
        // TABLE_FILES_FUZZ_LOG=1 shows the findings (when looking into one).
        if (std::getenv("TABLE_FILES_FUZZ_LOG"))
            c.SetLogHandler([](const std::string& line) { std::fprintf(stderr, "  %s\n", line.c_str()); });
        return c.RepairTable(verifyOnly, false, false);
    }
};

TFuzzTable& Table() {
    static TFuzzTable table;
    return table;
}

// Runs a step that may fail with an engine error only.
template <typename F>
bool Survives(F step) {
    try {
        step();
        return true;
    } catch (const EIsamEngineError&) { return false; }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzTable& t = Table();
    std::vector<uint8_t> files[3] = {t.Files[0], t.Files[1], t.Files[2]};
    for (size_t at = 0; at + 4 <= size; at += 4) {
        std::vector<uint8_t>& file = files[(data[at] & 3) % 3];
        const size_t offset = size_t(data[at + 1] | (data[at + 2] << 8));
        if (data[at] & 0x80) {
            file.resize(std::min(file.size(), offset));
        } else if (!file.empty()) {
            file[offset % file.size()] = data[at + 3];
        }
    }
    t.Place(files);
    Survives([&] { t.ReadAll(); });
    Survives([&] { t.Repair(true); });
    bool repaired = false;
    Survives([&] {
        t.Repair(false);
        repaired = true;
    });
    if (!repaired) return 0;  // not a table of this engine, or no way to open it at all
    std::string failure;
    bool sound = false;
    try {
        sound = t.Repair(true);
    } catch (const EIsamEngineError& e) { failure = e.what(); }
    if (!failure.empty()) Finding("the repaired table cannot be verified: " + failure);
    if (!sound) Finding("the repaired table does not verify");
    std::vector<int32_t> counts;
    try {
        counts = t.ReadAll();
    } catch (const EIsamEngineError& e) {
        Finding(std::string("the repaired table cannot be read: ") + e.what());
    }
    for (int32_t n : counts)
        if (n != counts.front()) Finding("the indexes of the repaired table disagree");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    // The sound table, and damages a table meets: header fields out of
    // range, cut files, a BLOB block emptied. The data file holds the field
    // definitions from 512, 768 bytes each (offset at 172, declared size at
    // 166); block n of the BLOB file lies at 512 + (n - 1) x 64.
    return {{},
            {0x00, 47, 0, 0, 0x00, 48, 0, 0},                  // no fields
            {0x00, 32, 0, 0x7F},                               // next slot with its high byte set
            {0x80, 0x00, 0x06, 0},                             // the data file cut inside the header
            {0x82, 0x50, 0x02, 0},                             // the BLOB file cut short
            {0x02, 0x08, 0x02, 0, 0x02, 0x09, 0x02, 0},        // a BLOB block with 0 used bytes
            {0x00, 0xAC, 0x05, 0xF0, 0x00, 0xAD, 0x05, 0x7F},  // Name's offset far beyond the record
            {0x00, 0xAC, 0x08, 0x05},                          // Notes' offset inside the record header
            {0x00, 49, 0, 5, 0x82, 0x00, 0x01, 0},             // BLOB field count 5, the BLOB file cut
            {0x00, 0xA6, 0x05, 0, 0x00, 0xA7, 0x05, 0, 0x80, 0x0A, 0x0B, 0},  // Name of length 0, records cut
            {0x01, 0x00, 0x62, 0x55}};                                        // a byte of an index page
}
