#include "dbengine/tables/table_placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "dbengine/core/engine.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/table_link.h"
#include "platform/base/paths.h"
#include "platform/os/file_layer.h"

namespace {

constexpr const char* kPendingSuffix = ".new";

[[noreturn]] void FailOn(uint16_t code, const std::string& tableName) {
    TErrorContext context;
    context.TableName = tableName;
    RaiseEngineError(code, context);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

// A rename within the folder; where renames cross file systems (a folder
// mounted from elsewhere) a copy, synced, then the source removed.
void Move(const std::string& from, const std::string& to, const std::string& tableName) {
    if (FileLayer().Rename(from, to, true)) return;
    if (errno != EXDEV) FailOn(ISAM_WRITEERR, tableName);
    if (!FileLayer().Remove(to) && errno != ENOENT) FailOn(ISAM_WRITEERR, tableName);
    MoveEngineFile(from, to, false);
    SyncTableFile(to);
}

void Remove(const std::string& path, const std::string& tableName) {
    if (!FileLayer().Remove(path) && errno != ENOENT) FailOn(ISAM_WRITEERR, tableName);
}

// The record's lines: extension, backup extension, rebuilt (0/1), keep
// the backup (0/1), separated by tabs; then "end", so that a record cut
// short is told from a whole one.
constexpr const char* kRecordEnd = "end";
std::string RecordText(const std::vector<TSwapPart>& parts, bool keepBackup) {
    std::string text;
    for (const TSwapPart& part : parts)
        text += part.Extension + '\t' + part.BackupExtension + '\t' + (part.Rebuilt ? "1" : "0") + '\t' +
                (keepBackup ? "1" : "0") + '\n';
    return text + kRecordEnd + '\n';
}

bool ParseRecord(const std::string& text, std::vector<TSwapPart>& parts, bool& keepBackup) {
    std::istringstream lines(text);
    std::string line;
    keepBackup = true;
    while (std::getline(lines, line)) {
        if (line == kRecordEnd) return !parts.empty();
        std::istringstream fields(line);
        TSwapPart part;
        std::string rebuilt, keep;
        if (!std::getline(fields, part.Extension, '\t') ||
            !std::getline(fields, part.BackupExtension, '\t') || !std::getline(fields, rebuilt, '\t') ||
            !std::getline(fields, keep, '\t'))
            return false;
        if (part.Extension.empty() || part.BackupExtension.empty()) return false;
        part.Rebuilt = rebuilt == "1";
        keepBackup = keep == "1";
        parts.push_back(part);
    }
    return false;
}

void WriteRecord(const std::string& path, const std::string& text, const std::string& tableName) {
    const int fd = FileLayer().Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) FailOn(ISAM_WRITEERR, tableName);
    const bool written = FileWriteFull(fd, text.data(), int64_t(text.size()), 0) && FileLayer().Sync(fd);
    ::close(fd);
    if (!written) FailOn(ISAM_WRITEERR, tableName);
}

bool ReadRecord(const std::string& path, std::string& text, const std::string& tableName) {
    const int fd = FileLayer().Open(path, O_RDONLY, 0);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        FailOn(ISAM_READERR, tableName);
    }
    char buffer[4096];
    const int64_t got = FileReadFull(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (got < 0) FailOn(ISAM_READERR, tableName);
    text.assign(buffer, size_t(got));
    return true;
}

using TMoves = std::vector<std::pair<std::string, std::string>>;

// The moves of a swap. Each step is skipped once done, so that a swap cut
// anywhere finishes alike: a rebuilt part still waits while its pending
// file is there. `done` gets each move made.
void MoveParts(const std::string& base, const std::vector<TSwapPart>& parts, TMoves& done,
               const std::string& tableName) {
    const auto move = [&](const std::string& from, const std::string& to) {
        Move(from, to, tableName);
        done.emplace_back(from, to);
    };
    for (const TSwapPart& part : parts) {
        const std::string own = base + part.Extension, backup = base + part.BackupExtension;
        const std::string pending = PendingFileName(own);
        if (part.Rebuilt) {
            if (!Exists(pending)) continue;
            if (Exists(own)) move(own, backup);
            move(pending, own);
        } else if (Exists(own)) {
            move(own, backup);  // the old table's file that the new one lacks
        }
    }
    SyncTableFolder(base);
}

// After the moves: the backups not wanted and the record go.
void CleanUp(const std::string& base, const std::vector<TSwapPart>& parts, bool keepBackup,
             const std::string& tableName) {
    if (!keepBackup)
        for (const TSwapPart& part : parts) Remove(base + part.BackupExtension, tableName);
    Remove(SwapRecordName(base), tableName);
    SyncTableFolder(base);
}

}  // namespace

std::string PendingFileName(const std::string& path) { return path + kPendingSuffix; }

std::string SwapRecordName(const std::string& base) { return base + TableSwapExtension; }

void SyncTableFile(const std::string& path) {
    const int fd = FileLayer().Open(path, O_RDONLY, 0);
    if (fd < 0) {
        if (errno == ENOENT) return;
        FailOn(ISAM_WRITEERR, path);
    }
    const bool synced = FileLayer().Sync(fd);
    ::close(fd);
    if (!synced) FailOn(ISAM_WRITEERR, path);
}

void SyncTableFolder(const std::string& pathInFolder) {
    if (!FileLayer().SyncFolder(FolderOf(ResolvePath(pathInFolder)))) FailOn(ISAM_WRITEERR, pathInFolder);
}

void PlacePendingFiles(const std::vector<std::string>& paths, const std::string& tableName) {
    for (const std::string& path : paths) Move(PendingFileName(path), path, tableName);
    if (!paths.empty()) SyncTableFolder(paths.front());
}

void SwapTableFiles(const std::string& base, const std::vector<TSwapPart>& parts, bool keepBackup,
                    const std::string& tableName) {
    const std::string resolved = ResolvePath(base);
    const std::string record = SwapRecordName(resolved);
    TMoves done;
    try {
        WriteRecord(record, RecordText(parts, keepBackup), tableName);
        SyncTableFolder(record);
        MoveParts(resolved, parts, done, tableName);
    } catch (...) {
        // The swap fails as a whole: the moves made go back, then the
        // record goes (while it stands, an opener would finish the swap:
        // a table whole either way), then the rebuilt files.
        try {
            for (auto move = done.rbegin(); move != done.rend(); ++move)
                Move(move->second, move->first, tableName);
            Remove(record, tableName);
            for (const TSwapPart& part : parts)
                if (part.Rebuilt) FileLayer().Remove(PendingFileName(resolved + part.Extension));
            SyncTableFolder(record);
        } catch (const EIsamEngineError&) {
            // the swap's own error is the one raised
        }
        throw;
    }
    // Done: what is left to tidy up, the next opener tidies when this fails.
    try {
        CleanUp(resolved, parts, keepBackup, tableName);
    } catch (const EIsamEngineError&) {
        // the table is whole under its name; the record only repeats the tidying
    }
}

void FinishTableSwap(const std::string& base, const std::string& tableName) {
    const std::string resolved = ResolvePath(base);
    std::string text;
    if (!ReadRecord(SwapRecordName(resolved), text, tableName)) return;
    std::vector<TSwapPart> parts;
    bool keepBackup = true;
    // A record cut short was never synced: the swap was not decided, and
    // the old files stand.
    if (!ParseRecord(text, parts, keepBackup)) {
        Remove(SwapRecordName(resolved), tableName);
        SyncTableFolder(resolved);
        return;
    }
    TMoves done;
    MoveParts(resolved, parts, done, tableName);
    CleanUp(resolved, parts, keepBackup, tableName);
}

void SwapInRebuiltTable(const std::string& freshBase, const std::string& base,
                        const std::vector<std::pair<std::string, std::string>>& parts, bool keepBackup,
                        const std::string& tableName) {
    std::vector<TSwapPart> swap;
    std::vector<std::string> moved;
    try {
        for (const auto& [plain, backup] : parts) {
            const std::string fresh = ResolvePath(freshBase + plain);
            const bool has = Exists(fresh);
            if (has) {
                const std::string pending = PendingFileName(ResolvePath(base + plain));
                Remove(pending, tableName);  // left by a rebuild that a cut stopped
                MoveEngineFile(fresh, pending, false);
                moved.push_back(pending);
                SyncTableFile(pending);
            }
            swap.push_back({plain, backup, has});
        }
        SyncTableFolder(base);
    } catch (...) {
        for (const std::string& pending : moved) FileLayer().Remove(pending);
        throw;
    }
    SwapTableFiles(base, swap, keepBackup, tableName);
}
