#pragma once

#include <string>
#include <string_view>

// File names as the engine's callers spell them: "\" or "/" between folders
// and any case of the letters. On this system names are case-sensitive, so
// an existing file is found whatever the case of its name.

constexpr char FolderDelim = '/';

// Trimmed, "\" turned into "/", and each component that does not exist as
// spelled looked up in its folder without regard to case. From the first
// component that matches nothing on, the rest stays as given.
std::string ResolveFileName(std::string_view name);
// ASCII letters in upper case (names compare without regard to case).
std::string UpperName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);
std::string FolderOf(std::string_view name);      // up to and with the last separator
std::string NameOf(std::string_view name);        // after the last separator
std::string ExtensionOf(std::string_view name);   // from the last "." of the name on
std::string WithoutExtension(std::string_view name);
// Trimmed, native separators, with one trailing separator (empty stays empty).
std::string FolderWithDelim(std::string_view folder);
std::string FolderWithoutDelim(std::string_view folder);
bool IsExistingFile(std::string_view name);
bool IsExistingFolder(std::string_view name);
