#pragma once

// The engine opened on one "Data" folder for the generator: the engine
// object with the data-table factory, a session that knows the table
// password, and the folder as its data directory. Going, it frees the
// session's databases, the session and the engine object; close the cursors
// on the folder first. Failures are the engine's errors.

#include <string>

class TDataDirectory;
class TDataSession;

class TEngineFolder {
public:
    explicit TEngineFolder(const std::string& folder);
    ~TEngineFolder();
    TEngineFolder(const TEngineFolder&) = delete;
    TEngineFolder& operator=(const TEngineFolder&) = delete;

    TDataDirectory* Database() const { return database_; }

private:
    TDataSession* session_ = nullptr;
    TDataDirectory* database_ = nullptr;
};
