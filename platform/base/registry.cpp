/*
 * Stores registry values as entries of an ini file, with the key path as the section name. OpenKey
 * sets up the file object and the section that reads and writes then use, so it comes first:
 * without it WriteString raises and ReadString gives an empty text.
 */
#include "platform/base/registry.h"

#include <cstdlib>

#include "platform/base/exceptions.h"
#include "platform/base/ini_file.h"
#include "platform/base/paths.h"
#include "platform/base/strings.h"

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

std::string TRegistry::FileName() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return IncludeTrailingPathDelimiter(base) + "zid/registry.ini";
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string path = key;
    while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.erase(0, 1);
    std::string section =
        std::string(RootKey == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
    // "\SOFTWARE\Maker" under the default root becomes "HKEY_CURRENT_USER\SOFTWARE\Maker".
    if (!path.empty()) section += "\\" + path;
    const std::string name = FileName();
    if (!canCreate && !FileExists(name)) return false;
    if (!ForceDirectories(ExtractFilePath(name)))
        throw EIniFileException("Cannot create the folder of " + name);
    // Held in a local until the section is known to exist, so a failed open leaves the previously
    // opened key current.
    auto file = std::make_unique<TIniFile>(name);
    if (!canCreate && !file->SectionExists(section)) return false;
    file_ = std::move(file);
    section_ = section;
    return true;
}

void TRegistry::CloseKey() {
    // Written explicitly because the destructor of the ini file drops a failure; if this raises,
    // the key stays open.
    if (file_) file_->UpdateFile();
    file_.reset();
    section_.clear();
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    if (!file_) throw EIniFileException("No registry key is open");
    file_->WriteString(section_, name, value);
    file_->UpdateFile();
}

std::string TRegistry::ReadString(const std::string& name) {
    if (!file_) return {};
    return file_->ReadString(section_, name, "");
}
