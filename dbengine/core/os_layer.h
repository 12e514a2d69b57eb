#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/disk_file.h"
#include "platform/os/sync.h"
#include "platform/os/system.h"

// The engine's routines over the operating system: files by handle, error
// codes, critical sections, buffer growth and the start-up of the utility
// layer. They never raise: failures answer false, -1 or a null handle, and
// MapOsErrorToEngineError turns the last operating-system error into an
// engine error code. Paths are native paths.

using TDiskHandle = TOsFile*;  // nullptr is the invalid handle

// Engine code for an errno value: 11010 missing file or folder, 11012 too
// many open files, 11013 access denied or sharing violation, 11014 bad
// handle, 11016 out of memory, 11023 no device, 11025 other device, 11047
// anything else.
uint16_t MapOsErrorToEngineError(int osError);
inline uint16_t MapOsErrorToEngineError() { return MapOsErrorToEngineError(LastOsError()); }

// mode: access in bits 0-1 (0 read, 1 write, 2 read-write); sharing in bits
// 4-7 (0 and 1 exclusive, 2 others may read, 3 others may write, 4 others may
// read and write). The temporary and hidden attributes have no effect here.
TDiskHandle OpenDiskFile(const std::string& name, uint32_t mode, bool temporary = false, bool hidden = false);
// Creates or empties a file for reading and writing, not shared.
TDiskHandle CreateDiskFile(const std::string& name, bool temporary = false, bool hidden = false);
bool CloseDiskFile(TDiskHandle& handle);  // and clears the handle
bool DeleteDiskFile(const std::string& name);
bool RenameDiskFile(const std::string& oldName, const std::string& newName);
bool TruncateDiskFile(TDiskHandle handle);  // at the handle's position
bool FlushDiskFile(TDiskHandle handle);
bool LockDiskRange(TDiskHandle handle, int64_t length, int64_t offset);
bool UnlockDiskRange(TDiskHandle handle, int64_t length, int64_t offset);
int64_t SeekDiskFile(TDiskHandle handle, int method, int64_t distance);  // -1 on failure
int64_t ReadDiskFile(TDiskHandle handle, void* buffer, int64_t count);   // -1 on failure
int64_t WriteDiskFile(TDiskHandle handle, const void* buffer, int64_t count);

// 1 read-only, 0 not, -1 when the file cannot be examined (11010 then).
int DiskFileReadOnly(const std::string& name);
// Last write in local time as a packed DOS date-time; -1 for a missing file
// or a folder.
int32_t DiskFileAge(const std::string& name);
bool DiskFileExists(const std::string& name);
// Every file matching the pattern (folder + '/' + mask), with or without its
// extension.
void ListDiskFiles(std::vector<std::string>& list, const std::string& pattern, bool keepExtensions);

// Critical sections, always in pairs: new + init, done + free.
TOsCriticalSection* NewCriticalSection();
inline void InitSection(TOsCriticalSection*) {}
inline void EnterSection(TOsCriticalSection* s) { s->Enter(); }
inline bool TryEnterSection(TOsCriticalSection* s) { return s->TryEnter(); }
inline void LeaveSection(TOsCriticalSection* s) { s->Leave(); }
inline void DoneSection(TOsCriticalSection*) {}
void FreeSection(TOsCriticalSection*& section);

int64_t OsVersionNumber();  // major.minor as currency (ten-thousandths)
int32_t OsPlatformId();     // 2: the platform of the multi-user systems

int64_t RoundUpToMultiple(int64_t n, int64_t step);
// Grows a malloc'ed buffer to newSize rounded up to whole blocks, zero-filling
// the added bytes; never shrinks; a new size below 1 frees it. Raises
// std::bad_alloc when memory runs out.
void GrowBlockBuffer(int64_t newSize, int64_t block, void*& buffer, int64_t& size);

// Start-up and shut-down of the utility layer, counted: only the first
// start-up and the last shut-down act. Layers above register the services
// they start with it (in start-up order; shut down in reverse).
void StartupUtilityLayer();
void ShutdownUtilityLayer();
void RegisterUtilityLayerService(void (*startup)(), void (*shutdown)());
