/*
 * Keeps a shared list of file objects and turns create, open, close, rename and delete requests
 * into calls on them. A name is normalised and upper-cased into a key, then looked up in files_
 * under filesLock_, so later openers of a shared file join the object already there. Create and
 * open give a positive handle id on success; refusals made here are negated ISAM codes. The last
 * close drops a disk object, while a memory file stays listed unless it is temporary. FreeAll
 * moves objects still in use to detached_, where their close finds them.
 */
#include "dbengine/core/file_catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "dbengine/core/base_file.h"
#include "dbengine/core/errors.h"
#include "dbengine/core/utils.h"
#include "platform/base/paths.h"
#include "platform/base/string_utils.h"
#include "platform/os/disk_file.h"
#include "platform/os/system.h"

namespace {

std::string DiskName(const std::string& name) { return ResolvePath(Trim(name)); }

// Either separator names the same memory file, as on disk.
std::string MemoryName(const std::string& name) { return ToNativePath(Trim(name)); }

// A transient disk file object for a file that nobody has open.
int32_t WithTransientFile(const std::string& name, int32_t (*op)(TPhysicalFile&, const std::string&),
                          const std::string& arg) {
    // This object lives only for the call and never enters files_. The lambdas passed as op
    // capture nothing, since only such lambdas convert to a plain function pointer.
    TPhysicalFile file(DiskName(name));
    return op(file, arg);
}

// Creates a file object's file, exclusive and writable; a disk file that
// exists is replaced only when asked.
int32_t CreateOn(TBaseFile& f, bool hidden, bool temporary, bool replace) {
    f.Exclusive = true;
    f.Temporary = temporary;
    f.Hidden = hidden;
    f.ReadOnly = false;
    // A memory file takes CreateFile even when replace is false, because Create has already
    // refused a listed one. The cast is valid only for disk objects, which the IsMemory test
    // ensures.
    return replace || f.IsMemory() ? f.CreateFile() : static_cast<TPhysicalFile&>(f).CreateNewFile();
}

// Opens a file object that has no handles with the requested flags and
// reports the access it was granted.
int32_t OpenOn(TBaseFile& f, bool hidden, bool temporary, bool exclusive, bool& readOnly,
               bool& readOnlyAttribute) {
    f.Exclusive = exclusive;
    f.Temporary = temporary;
    f.Hidden = hidden;
    f.ReadOnly = readOnly;
    int32_t id = f.OpenFile();
    // readOnly goes in as the wish and comes out as the granted mode; after a failed open both
    // output arguments keep their old values.
    if (id > 0) {
        readOnlyAttribute = f.ReadOnlyAttribute;
        readOnly = f.ReadOnly;
    }
    return id;
}

}  // namespace

TFileCatalogue::~TFileCatalogue() {
    FreeAll();
    detached_.clear();
}

std::string TFileCatalogue::KeyOf(const std::string& name, bool isMemory) {
    return UpperCase(isMemory ? MemoryName(name) : DiskName(name));
}

// Takes no lock itself, so callers hold filesLock_. A memory file and a disk file of the same name
// do not clash, because the kind must agree too.
TBaseFile* TFileCatalogue::Find(const std::string& key, bool isMemory) {
    for (auto& f : files_)
        if (f->IsMemory() == isMemory && SameText(f->Name, key)) return f.get();  // key is upper case
    return nullptr;
}

// Ownership passes to the caller, so ignoring the result destroys the object at once; several
// callers drop objects that way. Needs filesLock_ held.
std::unique_ptr<TBaseFile> TFileCatalogue::Remove(TBaseFile* file) {
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].get() == file) {
            std::unique_ptr<TBaseFile> removed = std::move(files_[i]);
            files_.erase(files_.begin() + i);
            return removed;
        }
    return nullptr;
}

// Compares addresses without dereferencing the argument, so it can be asked about an object that
// is already gone.
bool TFileCatalogue::Contains(const TBaseFile* file) {
    std::lock_guard guard(filesLock_);
    for (auto& f : files_)
        if (f.get() == file) return true;
    return false;
}

int32_t TFileCatalogue::Count() {
    std::lock_guard guard(filesLock_);
    return int32_t(files_.size());
}

void TFileCatalogue::FreeAll() {
    std::lock_guard guard(filesLock_);
    // Moving an object out leaves a null pointer in files_, which is why clear must follow under
    // the same lock. Objects without users, unopened memory files included, are destroyed by that
    // clear.
    for (auto& f : files_)
        if (f->UseCount > 0) detached_.push_back(std::move(f));  // freed at their last close
    files_.clear();
}

int32_t TFileCatalogue::Create(const std::string& name, bool isMemory, bool hidden, bool temporary,
                               bool replace, TBaseFile*& file) {
    // Names are resolved on disk before the catalogue is locked.
    const std::string resolved = isMemory ? MemoryName(name) : DiskName(name);
    const std::string key = UpperCase(resolved);
    std::lock_guard guard(filesLock_);
    file = nullptr;
    TBaseFile* existing = Find(key, isMemory);
    if (existing) {
        // A file in use is refused with -11013 even when replacing. For an unused disk object
        // without replace, the decision is left to CreateNewFile.
        if (existing->UseCount > 0) return -int32_t(ISAM_OSEACCES);
        if (!replace && isMemory) return -int32_t(ISAM_OSEACCES);
        int32_t id = CreateOn(*existing, hidden, temporary, replace);
        if (id > 0) file = existing;
        return id;
    }
    std::unique_ptr<TBaseFile> created;
    if (isMemory)
        created = std::make_unique<TMemoryFile>(resolved);
    else
        created = std::make_unique<TPhysicalFile>(resolved);
    int32_t id = CreateOn(*created, hidden, temporary, replace);
    // The object joins the list only after success; otherwise it is destroyed on return and file
    // stays null.
    if (id > 0) {
        file = created.get();
        files_.push_back(std::move(created));
    }
    return id;
}

int32_t TFileCatalogue::CreateFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                                   TBaseFile*& file) {
    return Create(name, isMemory, hidden, temporary, true, file);
}

int32_t TFileCatalogue::CreateNewFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                                      TBaseFile*& file) {
    return Create(name, isMemory, hidden, temporary, false, file);
}

int32_t TFileCatalogue::OpenFile(const std::string& name, bool isMemory, bool hidden, bool temporary,
                                 bool exclusive, bool& readOnly, bool& readOnlyAttribute, TBaseFile*& file) {
    const std::string resolved = isMemory ? MemoryName(name) : DiskName(name);
    std::lock_guard guard(filesLock_);
    file = nullptr;
    TBaseFile* existing = Find(UpperCase(resolved), isMemory);
    if (existing) {
        if (existing->UseCount == 0) {
            int32_t id = OpenOn(*existing, hidden, temporary, exclusive, readOnly, readOnlyAttribute);
            // A disk object that fails to open is dropped, but a memory object stays, since its
            // entry here is the only way to find that file again.
            if (id > 0)
                file = existing;
            else if (!isMemory)
                Remove(existing);
            return id;
        }
        // Exclusive access conflicts in both directions: the present users may hold it, or the
        // newcomer may ask for it.
        if (existing->Exclusive || exclusive) return -int32_t(ISAM_OSEACCES);
        // A shared file keeps the access mode its first user opened it with.
        std::lock_guard objectGuard(existing->FileLock);
        // The qualified call runs the base class version even where the object's own class
        // overrides OpenFile. FileLock is taken while filesLock_ is held, so taking the two in the
        // opposite order elsewhere could deadlock.
        int32_t id = existing->TBaseFile::OpenFile();
        readOnlyAttribute = existing->ReadOnlyAttribute;
        // Access can only narrow: asking to write to a file first opened read-only reports true,
        // and so does asking for read-only on a writable one.
        readOnly = readOnly || existing->ReadOnly;
        file = existing;
        return id;
    }
    if (isMemory) return -int32_t(ISAM_OSENOENT);
    auto created = std::make_unique<TPhysicalFile>(resolved);
    int32_t id = OpenOn(*created, hidden, temporary, exclusive, readOnly, readOnlyAttribute);
    if (id > 0) {
        file = created.get();
        files_.push_back(std::move(created));
    }
    return id;
}

int32_t TFileCatalogue::CloseFile(TBaseFile* file, bool isMemory, int32_t handleId) {
    std::unique_ptr<TBaseFile> temporary;  // deleted once the catalogue is unlocked
    {
        std::lock_guard guard(filesLock_);
        int32_t result = CloseLocked(file, isMemory, handleId, temporary);
        if (!temporary) return result;
    }
    // The object has already left files_, so no other thread can reach it through the catalogue.
    // The close reports 0 whatever Delete returns.
    temporary->Delete();
    return 0;
}

int32_t TFileCatalogue::CloseLocked(TBaseFile* file, bool isMemory, int32_t handleId,
                                    std::unique_ptr<TBaseFile>& temporary) {
    TBaseFile* found = nullptr;
    for (auto& f : files_)
        if (f.get() == file && f->IsMemory() == isMemory) found = f.get();
    // The pointer is matched by address before it is used; one found in neither list gives -11010.
    if (!found) {
        for (size_t i = 0; i < detached_.size(); ++i)
            if (detached_[i].get() == file) {
                file->CloseFile(handleId);
                // Erasing the entry destroys the object, so file must not be touched afterwards.
                if (file->UseCount == 0) detached_.erase(detached_.begin() + i);
                return 0;
            }
    }
    if (!found || found->UseCount == 0) return -int32_t(ISAM_OSENOENT);
    found->CloseFile(handleId);
    if (found->UseCount > 0) return 0;
    if (found->Temporary && !isMemory) {
        // Its name is unique to its creator and no one opens it meanwhile.
        temporary = Remove(found);
    } else if (found->Temporary) {
        found->Delete();
        Remove(found);
    } else if (!isMemory) {
        // An ordinary memory file matches none of these branches and stays listed with no users,
        // ready for a later OpenFile.
        Remove(found);
    }
    return 0;
}

int32_t TFileCatalogue::RenameFile(const std::string& name, bool isMemory, const std::string& newName) {
    const std::string key = KeyOf(name, isMemory), newKey = KeyOf(newName, isMemory);
    // The target keeps its letter case; upper case serves only for the lookup keys.
    const std::string target = isMemory ? MemoryName(newName) : DiskName(newName);
    std::lock_guard guard(filesLock_);
    TBaseFile* existing = Find(key, isMemory);
    if (existing) {
        if (existing->UseCount > 0) return -int32_t(ISAM_OSEACCES);
        if (isMemory && Find(newKey, true)) return -int32_t(ISAM_OSEACCES);
        int32_t result = existing->Rename(target);
        if (!isMemory) Remove(existing);  // a disk object without handles is not kept
        return result;
    }
    if (isMemory) return -int32_t(ISAM_OSENOENT);
    // An unused object listed under the new name is dropped before another file moves there, while
    // one in use blocks the rename.
    if (TBaseFile* other = Find(newKey, false)) {
        if (other->UseCount > 0) return -int32_t(ISAM_OSEACCES);
        Remove(other);
    }
    return WithTransientFile(
        name, [](TPhysicalFile& f, const std::string& to) { return f.Rename(to); }, target);
}

int32_t TFileCatalogue::DeleteFile(const std::string& name, bool isMemory) {
    const std::string key = KeyOf(name, isMemory);
    std::lock_guard guard(filesLock_);
    TBaseFile* existing = Find(key, isMemory);
    if (existing) {
        if (existing->UseCount > 0) return -int32_t(ISAM_OSEACCES);
        int32_t result = existing->Delete();
        // The object leaves the list whether or not Delete succeeded, so result is saved first.
        Remove(existing);
        return result;
    }
    if (isMemory) return -int32_t(ISAM_OSENOENT);
    return WithTransientFile(name, [](TPhysicalFile& f, const std::string&) { return f.Delete(); }, {});
}

bool TFileCatalogue::FileExists(const std::string& name, bool isMemory) {
    const std::string key = KeyOf(name, isMemory);
    {
        std::lock_guard guard(filesLock_);
        if (Find(key, isMemory)) return true;
    }
    // The disk is asked after the lock is released, so the answer can be outdated by the time it
    // is used.
    return !isMemory && ::FileExists(Trim(name));
}

namespace {
// Widening before llabs keeps the lowest 32-bit value from overflowing: -2147483648 gives "21474".
// Threads can share a prefix, as 1234567 and 1234599 both give "12345", so uniqueness rests on the
// counter and the existence check.
std::string UniquePrefix() {
    std::string id =
        std::to_string(std::llabs(static_cast<long long>(static_cast<int32_t>(CurrentThreadId()))));
    return id.substr(0, 5);
}

// With prefix "12345", n 0 and extension ".tmp" the file name is "123450.tmp"; the extension is
// appended as given, so it must bring its own dot.
std::string UniqueCandidate(const std::string& directory, const std::string& extension, int n) {
    return IncludeTrailingPathDelimiter(Trim(directory)) + UniquePrefix() + std::to_string(n) + extension;
}
}  // namespace

// Only finds a free name and reserves nothing, so another thread may take it first;
// CreateUniqueFile covers that case.
std::string TFileCatalogue::MakeUniqueFileName(const std::string& directory, const std::string& extension,
                                               bool isMemory) {
    for (int n = 0;; ++n) {
        std::string name = UniqueCandidate(directory, extension, n);
        if (!FileExists(name, isMemory)) return name;
    }
}

int32_t TFileCatalogue::CreateUniqueFile(const std::string& directory, const std::string& extension,
                                         bool isMemory, bool hidden, bool temporary, std::string& name,
                                         TBaseFile*& file) {
    for (int n = 0;; ++n) {
        name = UniqueCandidate(directory, extension, n);
        if (FileExists(name, isMemory)) continue;
        int32_t id = CreateNewFile(name, isMemory, hidden, temporary, file);
        // If the name exists after a failed create, someone else took it and the next n is tried.
        // Any other failure is returned, as retrying it could loop forever.
        if (id > 0 || !FileExists(name, isMemory))
            return id;  // created, or a failure other than "taken meanwhile"
    }
}

void TFileCatalogue::GetFileNames(bool isMemory, const std::string& pattern, std::vector<std::string>& list,
                                  bool withExtension) {
    list.clear();
    if (isMemory) {
        std::lock_guard guard(filesLock_);
        // The whole name matches, folder included: memory files of other
        // folders are not listed.
        std::string mask = MemoryName(pattern);
        for (auto& f : files_)
            if (f->IsMemory() && OsNameMatches(f->Name, mask)) list.push_back(ExtractFileName(f->Name));
    } else {
        OsListFiles(ResolvePath(Trim(pattern)), list);
    }
    // Stripping can produce equal entries, "a.dat" and "a.idx" both becoming "a"; they are not
    // merged.
    if (!withExtension)
        for (std::string& s : list) s = ChangeFileExt(s, "");
}

// A local static is initialised once even if several threads make the first call together.
TFileCatalogue& EngineFiles() {
    // Never destroyed: file objects may be closed by engine objects that
    // outlive the static destructors at exit.
    static TFileCatalogue* catalogue = new TFileCatalogue;
    return *catalogue;
}
