#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TBaseFile;

// Progress of a copy: (user data, file name, percentage 0..100).
using TCopyProgress = void (*)(void* userData, const std::string& fileName, int percent);

// A named handle on a catalogued file object. It resolves its name through
// the engine's file catalogue and turns every failure into an engine error
// with the file name as the table context.
class TEngineFile {
public:
    TEngineFile() = default;
    virtual ~TEngineFile();
    TEngineFile(const TEngineFile&) = delete;
    TEngineFile& operator=(const TEngineFile&) = delete;

    virtual std::string GetFileName() const { return FileName; }
    virtual void Open();
    virtual void Close();
    virtual void CreateFile();
    virtual void Delete();
    virtual void Rename(const std::string& newName);

    // Copies of the whole file (file_image.h describes the image format).
    virtual void CopyToFile(const std::string& destination, int level, int progressStep,
                            TCopyProgress progress, void* userData);
    virtual void CopyFromFile(const std::string& source, void* userData, int progressStep,
                              TCopyProgress progress);
    // length -1: the whole file; otherwise exactly that many bytes.
    virtual void CopyToStream(TEngineFile& stream, int level, int progressStep, TCopyProgress progress,
                              void* userData, int64_t length = -1);
    virtual void CopyFromStream(TEngineFile& stream, void* userData, int progressStep, TCopyProgress progress,
                                int64_t length);
    virtual void SkipInStream(TEngineFile& stream, int64_t length);

    // Reads count bytes at the file position; fewer raise 9217 unless
    // allowShort. Returns the count read.
    virtual int64_t Read(void* buffer, int64_t count, bool allowShort = false);
    // Fewer bytes written than asked raise 9218. A count of 0 ends the file
    // at the position.
    virtual void Write(const void* buffer, int64_t count);
    virtual void Flush();

    // Origins: 0 from the start, 1 from the position, 2 from the end.
    int64_t Seek(int origin, int64_t offset);
    int64_t GetSize();
    bool Exists() const;
    // An operating-system byte-range lock (lock true) or unlock; answers
    // whether it was granted. Never waits.
    bool ChangeLock(bool lock, int64_t length, int64_t offset);
    void LockFileObject();
    void UnlockFileObject();

    // Seek and transfer as one step under the file object's lock.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count, bool allowShort = false);
    void WriteAt(int64_t offset, const void* buffer, int64_t count);

    bool IsMemory = false;
    TBaseFile* FileObject = nullptr;
    std::string FileName;
    int32_t HandleId = 0;
    bool Exclusive = false;
    bool ReadOnly = false;           // in: requested; out: effective
    bool ReadOnlyAttribute = false;  // out
    bool IsOpen = false;
    bool Temporary = false;
    bool Hidden = false;

protected:
    [[noreturn]] void Fail(int code) const;
    void Check(int32_t result) const;
};

// Moves a closed file to a new name, also onto another file system (there
// by a copy and the deletion of the source; a failed copy leaves no
// target). The target must not exist.
void MoveEngineFile(const std::string& from, const std::string& to, bool isMemory);

// Moves closed files (old name, new name) one after the other, all or none:
// when a move fails, the files already moved go back to their old names in
// reverse order and the move's error is raised. Only a move back that fails
// as well can leave the files split between the two sets of names.
void MoveEngineFiles(const std::vector<std::pair<std::string, std::string>>& moves, bool isMemory);

// Holds a file object's lock for a scope.
class TFileObjectLock {
public:
    explicit TFileObjectLock(TEngineFile& file) : file_(file) { file_.LockFileObject(); }
    ~TFileObjectLock() { file_.UnlockFileObject(); }
    TFileObjectLock(const TFileObjectLock&) = delete;
    TFileObjectLock& operator=(const TFileObjectLock&) = delete;

private:
    TEngineFile& file_;
};
