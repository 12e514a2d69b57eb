#pragma once
// TRegistry: the registry values of the program, kept in a small ini-style
// file under the user's configuration folder
// ($XDG_CONFIG_HOME, else $HOME/.config, + "/zid/registry.ini").
//
// A key path ("\SOFTWARE\Maker\Program") is a section of that file (its
// leading "\" dropped) under the root key's name ("HKEY_LOCAL_MACHINE\...").
// Values are strings. Every write goes to the file at once; a failure raises
// EIniFileException and leaves the previous file.

#include <memory>
#include <string>

class TIniFile;

enum TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRootKey RootKey = HKEY_CURRENT_USER;
    // Makes the key current; a missing key is made when canCreate, else false.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    void WriteString(const std::string& name, const std::string& value);
    // Empty when the value does not exist.
    std::string ReadString(const std::string& name);

    // The file that holds the values.
    static std::string FileName();

private:
    std::unique_ptr<TIniFile> file_;
    std::string section_;
};
