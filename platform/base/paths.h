#pragma once

#include <string>
#include <string_view>

// File names as the program spells them: "\" or "/" between folders, any
// case of the letters. On this system "/" separates folders and names are
// case-sensitive, so every name goes through `ResolvePath` before use.

constexpr char PathDelim = '/';

// The folder of the running executable, with a trailing "/". Tests set
// another with `SetProgramFolder` (an empty text returns to the executable's).
std::string ProgramFolder();
void SetProgramFolder(const std::string& folder);

// "\" turned into "/"; nothing else changes.
std::string ToNativePath(std::string_view name);

// The name of an existing file or folder whatever the case of its letters:
// each component that does not exist as spelled is looked up in its folder
// without regard to case (when several match, the first in byte order).
// From the first component that matches nothing on, the rest stays as given,
// so a missing file resolves to its spelling inside its resolved folder.
// "\" becomes "/"; a relative name stays relative.
std::string ResolvePath(std::string_view name);

// The parts of a name ("\" and "/" both separate folders).
std::string ExtractFilePath(std::string_view name);  // up to and with the last separator
std::string ExtractFileName(std::string_view name);  // after the last separator
std::string ExtractFileExt(std::string_view name);   // from the last "." of the file name on
std::string ChangeFileExt(std::string_view name, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view name);
std::string ExcludeTrailingPathDelimiter(std::string_view name);

// These resolve the name first (`ResolvePath`).
bool FileExists(std::string_view name);  // an existing file that is not a folder
bool DirectoryExists(std::string_view name);
bool ForceDirectories(std::string_view name);  // creates every missing folder; true when it exists after
bool DeleteFile(std::string_view name);        // true when a file was removed
