// A table on a 4 MB file system that fills up: a commit that meets the full
// disk raises with its transaction still open, Rollback takes its changes
// out of cache and files, and once space returns the table opens, verifies
// sound in a fresh process and takes writes without repair. The file system
// is a tmpfs the test mounts where it runs as root; elsewhere a file layer
// plays the small disk.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "blob_rows.h"
#include "platform/os/file_layer.h"
#include "tables_fixture.h"

namespace {

using namespace blob_rows;

constexpr int64_t DiskSize = 4 << 20;

// A file layer that plays a small disk under one folder: a write that would
// make the folder's files larger than the quota moves what still fits and
// then fails with ENOSPC.
class TQuotaFileLayer : public TFileLayer {
public:
    TQuotaFileLayer(std::string folder, int64_t quota)
        : folder_(std::move(folder)), quota_(quota), below_(SetFileLayer(this)) {}
    ~TQuotaFileLayer() override { SetFileLayer(below_); }

    int64_t Used() const {
        int64_t used = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.is_regular_file()) used += int64_t(entry.file_size());
        return used;
    }
    int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) override {
        struct stat st {};
        if (!Watched(fd) || fstat(fd, &st) != 0) return below_->WriteAt(fd, buffer, count, offset);
        const int64_t growth = offset + count - int64_t(st.st_size);
        const int64_t room = quota_ - Used();
        if (growth > 0 && growth > room) {
            count -= growth - std::max<int64_t>(room, 0);
            if (count <= 0) return errno = ENOSPC, -1;
        }
        return below_->WriteAt(fd, buffer, count, offset);
    }
    int Open(const std::string& path, int flags, unsigned mode) override {
        return below_->Open(path, flags, mode);
    }
    int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) override {
        return below_->ReadAt(fd, buffer, count, offset);
    }
    bool Sync(int fd) override { return below_->Sync(fd); }
    bool Truncate(int fd, int64_t size) override { return below_->Truncate(fd, size); }
    bool Rename(const std::string& from, const std::string& to, bool replace) override {
        return below_->Rename(from, to, replace);
    }
    bool Remove(const std::string& path) override { return below_->Remove(path); }

private:
    bool Watched(int fd) const {
        std::error_code error;
        const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return !error && path.string().rfind(folder_, 0) == 0;
    }
    std::string folder_;
    int64_t quota_;
    TFileLayer* below_;
};

}  // namespace

class DiskFullTest : public TablesFixture {
protected:
    void SetUp() override {
        TablesFixture::SetUp();
        small = folder + "small/";
        std::filesystem::create_directory(small);
        mounted = geteuid() == 0 && mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4m") == 0;
        if (!mounted)
            quota = std::make_unique<TQuotaFileLayer>(std::filesystem::canonical(small).string(), DiskSize);
        db = session->OpenDataDirectory("", small);
        CreateTable(db, "t");
        cursor = std::make_unique<TDataCursor>(db);
        cursor->SetTableName("t");
        cursor->Open();
    }
    void TearDown() override {
        cursor.reset();
        session->FreeAllDatabases();
        quota.reset();
        if (mounted) umount2(small.c_str(), MNT_DETACH);
        TablesFixture::TearDown();
    }

    int64_t Free() const {
        if (quota) return DiskSize - quota->Used();
        struct statvfs st {};
        statvfs(small.c_str(), &st);
        return int64_t(st.f_bavail) * int64_t(st.f_bsize);
    }
    // Fills the disk up to `room` free bytes, with a file of its own.
    void LeaveRoom(int64_t room) {
        std::ofstream filler(small + "filler.bin", std::ios::binary);
        const std::vector<char> zeros(4096, 0);
        for (int64_t left = Free() - room; left > 0; left -= int64_t(zeros.size()))
            filler.write(zeros.data(), std::streamsize(std::min<int64_t>(left, int64_t(zeros.size()))));
    }
    void FreeSpace() { std::filesystem::remove(small + "filler.bin"); }

    // Commits a transaction appending those rows; false when the commit
    // raised the write error, which leaves the transaction open.
    bool CommitRows(const TRows& rows, bool force) {
        db->StartTransaction();
        for (auto [id, value] : rows) Append(*cursor, id, value);
        try {
            db->Commit(force, true);
            return true;
        } catch (const EIsamEngineError& e) {
            EXPECT_EQ(ISAM_WRITEERR, e.ErrorCode());
            EXPECT_TRUE(db->InTransaction) << "a failed commit ended its transaction";
            return false;
        }
    }

    void ExpectTableHolds(const TRows& rows) {
        cursor.reset();  // the check opens the table exclusively
        const TChecked checked = CheckInFreshProcess(small, "t", folder + "check.txt");
        cursor = std::make_unique<TDataCursor>(db);
        cursor->SetTableName("t");
        cursor->Open();
        EXPECT_TRUE(checked.Verified) << "the table needs repair";
        EXPECT_EQ(rows, checked.Rows);
        EXPECT_EQ(0, checked.BrokenRows);
        EXPECT_EQ(std::vector<std::string>{}, checked.IndexErrors);
        for (auto [index, keys] : checked.Keys) EXPECT_EQ(int64_t(rows.size()), keys) << "index " << index;
    }

    std::string small;
    bool mounted = false;
    std::unique_ptr<TQuotaFileLayer> quota;
    TDataDirectory* db = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

// 300000 is a value whose BLOB has 300,000 bytes.
TEST_F(DiskFullTest, RollbackAfterAFailedCommitTakesItsRowsOut) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced flush" : "plain commit");
        const int32_t base = force ? 10 : 0;
        ASSERT_TRUE(CommitRows({{base + 1, 7}}, force));
        LeaveRoom(100 << 10);
        EXPECT_FALSE(CommitRows({{base + 2, 300000}}, force));
        db->Rollback();
        EXPECT_FALSE(db->InTransaction);
        FreeSpace();
        ASSERT_TRUE(CommitRows({{base + 3, 11}}, force));
        TRows expected{{1, 7}, {3, 11}};
        if (force) expected.insert({{11, 7}, {13, 11}});
        ExpectTableHolds(expected);
    }
}

TEST_F(DiskFullTest, FailedCommitsLeaveTheTableOpenableAndUnchanged) {
    LeaveRoom(1 << 20);
    TRows committed;
    int failed = 0;
    for (int32_t id = 1; failed < 8 && id < 400; id += 3) {
        // Three rows of about 120 KB, 120 KB and 2 KB.
        const TRows rows{{id, 120000 + 6 * id}, {id + 1, 126000 + 6 * id}, {id + 2, 2000 + id}};
        if (CommitRows(rows, id % 2 == 0)) {
            committed.insert(rows.begin(), rows.end());
        } else {
            ++failed;
            db->Rollback();
        }
    }
    ASSERT_EQ(8, failed);
    FreeSpace();
    ExpectTableHolds(committed);
    // Writes go on, without a repair.
    const TRows more{{1000, 5}, {1001, 300000}};
    ASSERT_TRUE(CommitRows(more, true));
    committed.insert(more.begin(), more.end());
    ExpectTableHolds(committed);
}
