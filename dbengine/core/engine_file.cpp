/*
 * Performs file operations through the engine's catalogue and turns failures into engine errors
 * that carry the file name. Open and CreateFile obtain a file object and a handle id; reads,
 * writes and seeks then go to that object with that id until Close drops both. Catalogue results
 * pass through Check, while transfers compare byte counts themselves. The positioned transfers
 * hold the file object's lock across seek and transfer. The two free functions at the end build
 * moves with rollback on top of the class.
 */
#include "dbengine/core/engine_file.h"

#include "dbengine/core/base_file.h"
#include "dbengine/core/engine.h"
#include "dbengine/core/file_catalogue.h"
#include "dbengine/core/file_image.h"

TEngineFile::~TEngineFile() {
    // An exception leaving a destructor would end the process, so a failing close is dropped here.
    // A caller that needs to see that error must call Close itself.
    try {
        TEngineFile::Close();
    } catch (...) {}
}

void TEngineFile::Fail(int code) const {
    TErrorContext context;
    context.TableName = GetFileName();
    RaiseEngineError(uint16_t(code), context);
}

void TEngineFile::Check(int32_t result) const {
    // Failures arrive as negated engine codes: -11010 becomes Fail(11010). Zero and positive
    // results, handle ids among them, pass.
    if (result < 0) Fail(-result);
}

bool TEngineFile::Exists() const { return EngineFiles().FileExists(GetFileName(), IsMemory); }

void TEngineFile::Open() {
    if (!Exists()) Fail(ISAM_OSENOENT);
    ReadOnlyAttribute = false;
    TBaseFile* file = nullptr;
    int32_t id = EngineFiles().OpenFile(GetFileName(), IsMemory, Hidden, Temporary, Exclusive, ReadOnly,
                                        ReadOnlyAttribute, file);
    // The members are set only after this check, so a failed open leaves FileObject and HandleId
    // as they were.
    Check(id);
    FileObject = file;
    HandleId = id;
    IsOpen = true;
}

void TEngineFile::CreateFile() {
    TBaseFile* file = nullptr;
    int32_t id = EngineFiles().CreateFile(GetFileName(), IsMemory, Hidden, Temporary, file);
    Check(id);
    FileObject = file;
    HandleId = id;
    ReadOnly = false;
    IsOpen = true;
}

void TEngineFile::Close() {
    if (HandleId > 0 && FileObject) {
        TBaseFile* file = FileObject;
        int32_t id = HandleId;
        // The handle is forgotten before the catalogue call, so when that call fails, a second
        // Close or the destructor does not close the same id again.
        FileObject = nullptr;
        HandleId = 0;
        IsOpen = false;
        Check(EngineFiles().CloseFile(file, IsMemory, id));
    }
    IsOpen = false;
}

void TEngineFile::Delete() { Check(EngineFiles().DeleteFile(GetFileName(), IsMemory)); }

void TEngineFile::Rename(const std::string& newName) {
    Check(EngineFiles().RenameFile(GetFileName(), IsMemory, newName));
    // Reached only on success; MoveEngineFile relies on the old name still being set after a
    // failed rename.
    FileName = newName;
}

int64_t TEngineFile::Read(void* buffer, int64_t count, bool allowShort) {
    if (!FileObject) Fail(ISAM_READERR);
    int64_t got = FileObject->Read(HandleId, buffer, count);
    // With a count of 512 and 100 bytes read, allowShort returns 100 and otherwise 9217 is raised;
    // a negative result raises in both cases.
    if (got < 0 || (got < count && !allowShort)) Fail(ISAM_READERR);
    return got;
}

void TEngineFile::Write(const void* buffer, int64_t count) {
    if (!FileObject) Fail(ISAM_WRITEERR);
    int64_t put = FileObject->Write(HandleId, buffer, count);
    if (put < count || put < 0) Fail(ISAM_WRITEERR);
}

void TEngineFile::Flush() {
    if (FileObject && !FileObject->Flush()) Fail(ISAM_WRITEERR);
}

int64_t TEngineFile::Seek(int origin, int64_t offset) {
    return FileObject ? FileObject->Seek(HandleId, origin, offset) : 0;
}

int64_t TEngineFile::GetSize() {
    if (!FileObject) return 0;
    // Measuring the size moves the file position to the end and back, so the lock must cover all
    // three seeks.
    TFileObjectLock lock(*this);
    int64_t position = Seek(1, 0);
    int64_t size = Seek(2, 0);
    Seek(0, position);
    return size;
}

bool TEngineFile::ChangeLock(bool lock, int64_t length, int64_t offset) {
    if (!FileObject) return false;
    return lock ? FileObject->LockRange(length, offset) : FileObject->UnlockRange(length, offset);
}

void TEngineFile::LockFileObject() {
    if (FileObject) FileObject->Lock();
}

void TEngineFile::UnlockFileObject() {
    // Closing the file inside a TFileObjectLock scope would clear FileObject, and the lock would
    // then not be released here.
    if (FileObject) FileObject->Unlock();
}

int64_t TEngineFile::ReadAt(int64_t offset, void* buffer, int64_t count, bool allowShort) {
    TFileObjectLock lock(*this);
    Seek(0, offset);
    return Read(buffer, count, allowShort);
}

void TEngineFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
    TFileObjectLock lock(*this);
    Seek(0, offset);
    Write(buffer, count);
}

// ---------------------------------------------------------------------------
// Copies (file_image.cpp does the work)

void TEngineFile::CopyToFile(const std::string& destination, int level, int progressStep,
                             TCopyProgress progress, void* userData) {
    if (!FileObject) Fail(ISAM_READERR);
    Check(CopyFileOut(*FileObject, HandleId, progressStep, progress, userData, level, destination, IsMemory));
}

void TEngineFile::CopyFromFile(const std::string& source, void* userData, int progressStep,
                               TCopyProgress progress) {
    if (!FileObject) Fail(ISAM_WRITEERR);
    Check(CopyFileIn(*FileObject, HandleId, progressStep, progress, userData, source, IsMemory));
}

void TEngineFile::CopyToStream(TEngineFile& stream, int level, int progressStep, TCopyProgress progress,
                               void* userData, int64_t length) {
    if (!FileObject || !stream.FileObject) Fail(ISAM_READERR);
    Check(::CopyToStream(*FileObject, HandleId, progressStep, progress, userData, level, stream.HandleId,
                         *stream.FileObject, length));
}

void TEngineFile::CopyFromStream(TEngineFile& stream, void* userData, int progressStep,
                                 TCopyProgress progress, int64_t length) {
    if (!FileObject || !stream.FileObject) Fail(ISAM_READERR);
    Check(::CopyFromStream(*FileObject, HandleId, progressStep, progress, userData, length, stream.HandleId,
                           *stream.FileObject));
}

void TEngineFile::SkipInStream(TEngineFile& stream, int64_t length) {
    // Only the stream has to be open, but an error still names this object's file.
    if (!stream.FileObject) Fail(ISAM_READERR);
    Check(::SkipInStream(*stream.FileObject, stream.HandleId, length));
}

void MoveEngineFile(const std::string& from, const std::string& to, bool isMemory) {
    TEngineFile source;
    source.FileName = from;
    source.IsMemory = isMemory;
    try {
        source.Rename(to);
        return;
    } catch (const EIsamEngineError& e) {
        // Only 11025 leads on to the copy; other rename errors go to the caller with nothing
        // copied.
        if (e.ErrorCode() != ISAM_OSENOTSAM) throw;
    }
    source.ReadOnly = true;
    source.Open();
    // A copy whose source stays (the copy or the deletion failed) is
    // deleted again: the file is then under its old name alone.
    try {
        source.CopyToFile(to, 0, 100, nullptr, nullptr);
        source.Close();
        source.Delete();
    } catch (...) {
        // The inner try keeps a failing cleanup from replacing the error that is rethrown below.
        try {
            source.Close();
            TEngineFile target;
            target.FileName = to;
            target.IsMemory = isMemory;
            if (target.Exists()) target.Delete();
        } catch (...) {}
        throw;
    }
}

void MoveEngineFiles(const std::vector<std::pair<std::string, std::string>>& moves, bool isMemory) {
    size_t done = 0;
    try {
        for (; done < moves.size(); ++done) MoveEngineFile(moves[done].first, moves[done].second, isMemory);
    } catch (...) {
        // If the third of three moves fails, done is 2 and moves 1 and 0 are undone. The reverse
        // order matters for chains: after b to c and a to b, b must be vacated before c can return
        // to it.
        while (done-- > 0) {
            try {
                MoveEngineFile(moves[done].second, moves[done].first, isMemory);
            } catch (...) {}
        }
        throw;
    }
}
