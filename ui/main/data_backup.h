#pragma once
// Backup and restore of the data folder: every regular file of one folder is
// copied into another, in name order, overwriting files of the same name and
// leaving the target's other files alone. The target is created when
// missing; an empty or missing source copies nothing. Paths have no length
// limit. A file that cannot be copied is passed over and named in the
// result, so the caller can report it; the target then holds the files that
// were copied and, for the failed one, whatever the system left.

#include <string>
#include <vector>

struct TFolderCopyResult {
    int Copied = 0;
    // "name: reason" of every file that failed, and of a target that could not be made.
    std::vector<std::string> Failures;
};

TFolderCopyResult CopyFolderFiles(const std::string& source, const std::string& target);
