// Creating and rebuilding a table (CREATE, ALTER by copy, OPTIMIZE) under a
// power cut at every point: each disk the cut may leave holds the table
// whole (old or new) or, for a create, not at all; a table whose files a cut
// left unwritten says so.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "dbengine/tables/data_cursor.h"
#include "platform/os/file_layer.h"
#include "support/temp_folder.h"
#include "tables_fixture.h"

namespace {

// Records what a workload does to the files under a folder, so that every
// disk a power cut may leave can be built afterwards: a file's bytes are
// those its last sync saw (none for a file never synced); names (creates,
// renames, removes) are kept in the order made, and of those since the
// folder's last sync any first part may have reached the disk.
class TCutRecorder : public TFileLayer {
public:
    explicit TCutRecorder(std::string folder) : folder_(std::move(folder)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const int id = nextId_++;
            initial_[entry.path().string()] = id;
            start_[id] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        names_ = initial_;
        below_ = SetFileLayer(this);
    }
    ~TCutRecorder() override { Stop(); }
    TCutRecorder(const TCutRecorder&) = delete;
    TCutRecorder& operator=(const TCutRecorder&) = delete;

    void Stop() {
        if (below_) SetFileLayer(below_ == this ? nullptr : below_);
        below_ = nullptr;
    }

    // Points a cut may fall at: after each recorded call.
    size_t CallCount() const { return ops_.size(); }

    // The disks a cut after `calls` calls may leave, each written into a
    // fresh folder that `check` gets.
    // The disks a cut after `calls` calls may leave and no earlier call
    // left, each written into a fresh folder that `check` gets (without
    // the files of the folder `scratch`, which nothing reads after a cut).
    template <typename Check>
    void ForEachDisk(size_t calls, const std::string& scratch, Check check) {
        size_t lastFolderSync = 0;
        for (size_t i = 0; i < calls; ++i)
            if (ops_[i].kind == kFolderSync) lastFolderSync = i + 1;
        for (size_t names = lastFolderSync; names <= calls; ++names) {
            if (names > lastFolderSync && names < calls && !IsName(ops_[names - 1])) continue;
            const std::map<std::string, std::string> files = Disk(calls, names, scratch);
            std::string key;
            for (const auto& [name, bytes] : files) key += name + '\0' + bytes + '\0';
            if (!seen_.insert(std::hash<std::string>()(key)).second) continue;
            TTempFolder disk;
            for (const auto& [name, bytes] : files) {
                std::filesystem::create_directories(std::filesystem::path(disk.Path(name)).parent_path());
                std::ofstream(disk.Path(name), std::ios::binary) << bytes;
            }
            check(disk.Path(), names);
        }
    }

    int Open(const std::string& path, int flags, unsigned mode) override {
        const bool watched = (path + "/").rfind(folder_, 0) == 0;
        struct stat st {};
        const bool existed = ::stat(path.c_str(), &st) == 0;
        const int fd = below_->Open(path, flags, mode);
        if (fd < 0) return fd;
        std::lock_guard<std::mutex> hold(lock_);
        fds_.erase(fd);
        folders_.erase(fd);
        if (!watched) return fd;
        if (flags & O_DIRECTORY) {
            folders_.insert(fd);
            return fd;
        }
        int id;
        if (!existed || !names_.count(path)) {
            id = nextId_++;
            names_[path] = id;
            Log(kCreate, id, path);
        } else {
            id = names_[path];
            if (flags & O_TRUNC) Log(kTruncate, id, {}, {}, 0);
        }
        fds_[fd] = id;
        return fd;
    }
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) override {
        const int64_t n = below_->WriteAt(fd, buffer, count, offset);
        std::lock_guard<std::mutex> hold(lock_);
        if (n > 0 && fds_.count(fd))
            Log(kWrite, fds_[fd], {}, {}, offset, std::string(static_cast<const char*>(buffer), size_t(n)));
        return n;
    }
    bool Truncate(int fd, int64_t size) override {
        const bool done = below_->Truncate(fd, size);
        std::lock_guard<std::mutex> hold(lock_);
        if (done && fds_.count(fd)) Log(kTruncate, fds_[fd], {}, {}, size);
        return done;
    }
    bool Sync(int fd) override {
        const bool done = below_->Sync(fd);
        std::lock_guard<std::mutex> hold(lock_);
        if (done && folders_.count(fd)) Log(kFolderSync);
        if (done && fds_.count(fd)) Log(kSync, fds_[fd]);
        return done;
    }
    bool Rename(const std::string& from, const std::string& to, bool replace) override {
        const bool done = below_->Rename(from, to, replace);
        std::lock_guard<std::mutex> hold(lock_);
        if (done && names_.count(from)) {
            names_[to] = names_[from];
            names_.erase(from);
            Log(kRename, 0, from, to);
        }
        return done;
    }
    bool Remove(const std::string& path) override {
        const bool done = below_->Remove(path);
        std::lock_guard<std::mutex> hold(lock_);
        if (done && names_.erase(path)) Log(kRemove, 0, path);
        return done;
    }

private:
    enum TKind { kCreate, kWrite, kTruncate, kSync, kFolderSync, kRename, kRemove };
    struct TOp {
        TKind kind;
        int id = 0;
        std::string path, to;
        int64_t offset = 0;  // a write's offset, a truncation's size
        std::string bytes;
    };
    void Log(TKind kind, int id = 0, std::string path = {}, std::string to = {}, int64_t offset = 0,
             std::string bytes = {}) {
        ops_.push_back({kind, id, std::move(path), std::move(to), offset, std::move(bytes)});
    }
    static bool IsName(const TOp& op) {
        return op.kind == kCreate || op.kind == kRename || op.kind == kRemove;
    }

    // The files (by name under the folder) after the first `calls` calls,
    // of whose name changes only those before `names` reached the disk.
    std::map<std::string, std::string> Disk(size_t calls, size_t names, const std::string& scratch) const {
        std::map<int, std::string> now = start_, synced = start_;
        std::map<std::string, int> entries = initial_;
        for (size_t i = 0; i < calls; ++i) {
            const TOp& op = ops_[i];
            switch (op.kind) {
            case kCreate:
                now[op.id].clear();
                synced[op.id].clear();
                if (i < names) entries[op.path] = op.id;
                break;
            case kWrite: {
                std::string& bytes = now[op.id];
                if (bytes.size() < size_t(op.offset) + op.bytes.size())
                    bytes.resize(size_t(op.offset) + op.bytes.size(), '\0');
                std::copy(op.bytes.begin(), op.bytes.end(), bytes.begin() + op.offset);
                break;
            }
            case kTruncate: now[op.id].resize(size_t(op.offset), '\0'); break;
            case kSync: synced[op.id] = now[op.id]; break;
            case kFolderSync: break;
            case kRename:
                if (i < names && entries.count(op.path)) {
                    entries[op.to] = entries[op.path];
                    entries.erase(op.path);
                }
                break;
            case kRemove:
                if (i < names) entries.erase(op.path);
                break;
            }
        }
        std::map<std::string, std::string> files;
        for (const auto& [path, id] : entries) {
            const std::string relative = path.substr(folder_.size());
            if (std::filesystem::path(relative).filename() == "isam.lck") continue;
            if (!scratch.empty() && relative.rfind(scratch, 0) == 0) continue;
            files[relative] = synced[id];
        }
        return files;
    }

    std::string folder_;
    TFileLayer* below_ = nullptr;
    std::mutex lock_;
    int nextId_ = 1;
    std::map<std::string, int> initial_, names_;
    std::map<int, std::string> start_;
    std::map<int, int> fds_;
    std::set<int> folders_;
    std::vector<TOp> ops_;
    std::set<size_t> seen_;  // the disks checked, by a hash of their files
};

// Table "t": Id (primary), Name (string 10), Notes (memo in 64-byte blocks).
class TablePlacementTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        // the rebuilds' scratch tables are made under the recorded folder
        std::filesystem::create_directories(folder + "private");
        session->SetPrivateDirectory(folder + "private");
    }

    void CreateT(TDataDirectory* db) {
        std::vector<TFieldDefinition> fields{MakeField(1, "Id", dtInteger),
                                             MakeField(2, "Name", dtString, 10),
                                             MakeField(3, "Notes", dtBlob, 0, dstMemo)};
        std::vector<TIndexDefinition> defs(IndexSlotCount);
        defs[0].SetFieldNumber(0, 1);
        defs[0].SetUnique(true);
        defs[TextIndexSlot] = TextIndexDefinition();
        TDataCursor c(db);
        c.SetTableName("t");
        c.Exclusive = true;
        c.CreateTable(0, 1, defs.data(), 0, fields.data(), 3, true, -1, 64, 1024, "", "", false, 0);
    }

    // Four rows, the second with a memo of three blocks, written for good.
    void Fill() {
        TDataCursor c(database);
        c.SetTableName("t");
        c.Open();
        for (int32_t id = 1; id <= 4; ++id) {
            std::vector<uint8_t> r = c.NewRecordBuffer();
            c.InitRecord(r.data());
            c.PutFieldData(1, r.data(), &id);
            c.PutFieldData(2, r.data(), "name");
            if (id == 2) {
                const std::string notes(150, 'n');
                c.WriteBlobValue(r.data() + c.FieldDefByNumber(3)->GetOffset(),
                                 reinterpret_cast<const uint8_t*>(notes.data()), notes.size());
            }
            c.AppendRecord(r.data());
        }
        c.FlushBuffers(true, false, true, true, true);
    }

    // What the disk in `path` holds of "t": "absent", or its field count
    // and the Ids of its rows with the memo's length, verified; or the
    // error that opening it raised.
    std::string TableOn(const std::string& path) {
        TDataDirectory* db = session->OpenDataDirectory("", path);
        std::string seen;
        try {
            if (!db->TableExists("t")) {
                seen = "absent";
            } else {
                {
                    TDataCursor c(db);
                    c.SetTableName("t");
                    c.Open();
                    seen = std::to_string(c.GetFieldCount()) + " fields:";
                    std::vector<uint8_t> r = c.NewRecordBuffer();
                    c.SetToBegin();
                    while (c.GetNextRecord(r.data()) == 0) {
                        int32_t id = 0;
                        c.ReadFieldValue(*c.FieldDefByName("Id"), r.data(), &id);
                        const auto notes = c.ReadBlobValue(r.data() + c.FieldDefByName("Notes")->GetOffset());
                        seen += " " + std::to_string(id) + "/" + std::to_string(notes.size());
                    }
                }
                TDataCursor v(db);
                v.SetTableName("t");
                v.Exclusive = true;
                if (!v.RepairTable(true, false, false)) seen += " (Verify failed)";
            }
        } catch (const EIsamEngineError& e) {
            seen = "error " + std::to_string(e.ErrorCode()) + " " + e.what() + " " + e.Context().Message;
        }
        session->CloseDataDirectory(db);
        return seen;
    }

    // Runs the workload under the recorder; every disk a cut may leave must
    // hold one of the allowed tables. Answers the number of disks checked.
    template <typename Workload>
    int CutEverywhere(Workload workload, const std::set<std::string>& allowed) {
        TCutRecorder recorder(folder);
        workload();
        recorder.Stop();
        int disks = 0;
        for (size_t calls = 0; calls <= recorder.CallCount(); ++calls)
            recorder.ForEachDisk(calls, "private/", [&](const std::string& path, size_t names) {
                ++disks;
                const std::string seen = TableOn(path);
                EXPECT_TRUE(allowed.count(seen))
                    << "cut after call " << calls << " (names up to " << names << "): " << seen;
            });
        return disks;
    }
};

TEST_F(TablePlacementTest, ACutCreateLeavesTheTableWholeOrAbsent) {
    const int disks = CutEverywhere([&] { CreateT(database); }, {"absent", "3 fields:"});
    EXPECT_GT(disks, 10);
    // and the name is free for the next create, whatever a cut left
    CreateT(database);
    EXPECT_EQ(TableOn(folder), "3 fields:");
}

TEST_F(TablePlacementTest, ACutRebuildLeavesTheOldTableOrTheNewOne) {
    const std::string rows = " 1/0 2/150 3/0 4/0";
    const struct {
        const char* name;
        std::function<void(TDataCursor&)> rebuild;
        const char* after;
    } cases[] = {
        {"alter by copy",
         [](TDataCursor& c) {
             TTableStructure s;
             c.Open();
             s.Fields = c.FieldDefs;
             s.Indexes.resize(IndexSlotCount);
             s.SecondaryCount = c.GetSecondaryIndexCount();
             for (int32_t n = 0; n <= s.SecondaryCount; ++n) s.Indexes[size_t(n)] = *c.Table->GetIndexDef(n);
             s.Indexes[TextIndexSlot] = *c.Table->GetIndexDef(TextIndexSlot);
             s.BlobBlockSize = 128;
             s.IndexPageSize = c.Table->GetIndexPageSize();
             s.UserMajorVersion = c.Table->GetUserMajorVersion();
             TFieldDefinition added = MakeField(4, "Extra", dtInteger);
             s.Fields.push_back(added);
             c.Close();
             c.AlterTable(std::move(s));
         },
         "4 fields:"},
        {"optimize", [](TDataCursor& c) { c.OptimizeTable("", true); }, "3 fields:"},
        {"alter indexes",
         [](TDataCursor& c) {
             TTableStructure s;
             c.Open();
             s.Fields = c.FieldDefs;
             s.Indexes.resize(IndexSlotCount);
             s.Indexes[0] = *c.Table->GetIndexDef(0);
             s.Indexes[TextIndexSlot] = *c.Table->GetIndexDef(TextIndexSlot);
             s.SecondaryCount = 1;
             s.Indexes[1].SetName("ByName");
             s.Indexes[1].SetFieldNumber(0, 2);
             s.BlobBlockSize = c.Table->GetBlobBlockSize();
             s.IndexPageSize = c.Table->GetIndexPageSize();
             s.UserMajorVersion = c.Table->GetUserMajorVersion();
             c.Close();
             c.AlterTable(std::move(s));
         },
         "3 fields:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        CreateT(database);
        Fill();
        database->CloseUnusedTables();
        const int disks = CutEverywhere(
            [&] {
                TDataCursor cursor(database);
                cursor.SetTableName("t");
                cursor.Exclusive = true;
                c.rebuild(cursor);
            },
            {"3 fields:" + rows, std::string(c.after) + rows});
        EXPECT_GT(disks, 10);
        EXPECT_EQ(TableOn(folder), std::string(c.after) + rows);
    }
}

// Files a cut left before anything reached them say what they are.
TEST_F(TablePlacementTest, AnUnwrittenTableIsReportedAsIncomplete) {
    CreateT(database);
    database->CloseUnusedTables();
    for (const int64_t size : {int64_t{0}, int64_t{100}, int64_t{4096}}) {
        std::filesystem::resize_file(folder + "t.dat", 0);
        std::filesystem::resize_file(folder + "t.dat", uintmax_t(size));
        const std::string seen = TableOn(folder);
        EXPECT_EQ(seen.rfind("error 8961", 0), 0u) << seen;
        EXPECT_NE(seen.find("never written whole"), std::string::npos) << seen;
    }
}

}  // namespace
