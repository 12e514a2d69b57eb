#pragma once

#include <string>

// What a database and a session component ask of the datasets that work
// through them (the dataset components implement it): a dataset names its
// session and database, is handed an automatic session name, and closes when
// its database closes.
class TIsamDataSetLink {
public:
    virtual ~TIsamDataSetLink() = default;
    virtual std::string SessionName() const = 0;
    virtual void SetSessionName(const std::string& value) = 0;
    // Closes the dataset; a closing dataset leaves its database's list.
    virtual void CloseForDatabase() = 0;
};
