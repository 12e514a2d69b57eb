#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/sync.h"

class TBaseFile;

// The catalogue of the process's open files: at most one file object per
// kind (memory or disk) and name; disk names are resolved without regard to
// case, memory names compare case-insensitively after trimming. Every
// operation answers a handle id above 0, 0 for success or a negated engine
// error code, and never raises. Names are resolved on disk, and temporary
// files deleted, outside the catalogue's lock: sessions that open and close
// files at once do not wait for one another's directory scans.
class TFileCatalogue {
public:
    TFileCatalogue() = default;
    ~TFileCatalogue();
    TFileCatalogue(const TFileCatalogue&) = delete;
    TFileCatalogue& operator=(const TFileCatalogue&) = delete;

    // Created files are always exclusive; -11013 while the file has handles.
    int32_t CreateFile(const std::string& name, bool isMemory, bool hidden, bool temporary, TBaseFile*& file);
    // Like CreateFile, but a disk file that already exists is never
    // replaced (-11013).
    int32_t CreateNewFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                          TBaseFile*& file);
    int32_t OpenFile(const std::string& name, bool isMemory, bool hidden, bool temporary, bool exclusive,
                     bool& readOnly, bool& readOnlyAttribute, TBaseFile*& file);
    int32_t CloseFile(TBaseFile* file, bool isMemory, int32_t handleId);
    int32_t RenameFile(const std::string& name, bool isMemory, const std::string& newName);
    int32_t DeleteFile(const std::string& name, bool isMemory);
    bool FileExists(const std::string& name, bool isMemory);
    // The first free name directory + (five digits of the thread id) + n +
    // extension. Only a check: CreateUniqueFile also takes the name.
    std::string MakeUniqueFileName(const std::string& directory, const std::string& extension, bool isMemory);
    // Creates a file under the first free such name (exclusive create, retried
    // with the next number when another creator got there first).
    int32_t CreateUniqueFile(const std::string& directory, const std::string& extension, bool isMemory,
                             bool hidden, bool temporary, std::string& name, TBaseFile*& file);
    // Names (without folder) of the files matching a wildcard pattern.
    void GetFileNames(bool isMemory, const std::string& pattern, std::vector<std::string>& list,
                      bool withExtension);

    // Empties the catalogue (engine deactivation). File objects that open
    // engine files still use are detached instead of freed: their users go
    // on reading and writing, and the last close frees them.
    void FreeAll();
    int32_t Count();
    bool Contains(const TBaseFile* file);

    void Lock() { filesLock_.Enter(); }
    void Unlock() { filesLock_.Leave(); }

    // The key under which a name is catalogued.
    static std::string KeyOf(const std::string& name, bool isMemory);

private:
    TBaseFile* Find(const std::string& key, bool isMemory);
    std::unique_ptr<TBaseFile> Remove(TBaseFile* file);
    // CloseFile under the lock; a temporary disk file whose last handle
    // closed comes back in `temporary`, out of the catalogue, to be deleted.
    int32_t CloseLocked(TBaseFile* file, bool isMemory, int32_t handleId,
                        std::unique_ptr<TBaseFile>& temporary);
    int32_t Create(const std::string& name, bool isMemory, bool hidden, bool temporary, bool replace,
                   TBaseFile*& file);

    TOsCriticalSection filesLock_;
    std::vector<std::unique_ptr<TBaseFile>> files_;
    std::vector<std::unique_ptr<TBaseFile>> detached_;
};

// The engine's catalogue.
TFileCatalogue& EngineFiles();
