#pragma once

// A database reached two ways: locally, and as bob's database Stars through
// a server on loopback. A test body written once runs on both.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_directory.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/remote_client.h"
#include "dbengine/server/configuration.h"
#include "dbengine/tables/data_cursor.h"
#include "server_fixture.h"
#include "stars_database.h"
#include "support/people_table.h"

enum class TTransport { Local, Remote };

// People (Name, Age) with a secondary index ByName, reached locally or as
// bob's database Stars on the server.
class CursorTransports : public ServerFixture, public ::testing::WithParamInterface<TTransport> {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
        stars = folder + "stars/";
        std::filesystem::create_directories(stars);
        CreatePeopleTable(*engine, stars);
        AddNameIndex();
        if (GetParam() == TTransport::Remote)
            Start([&](TConfiguration& c) {
                c.AddUser("bob", "pw1", "", false);
                bool failed;
                c.AddDatabase("Stars", "", stars, failed);
                c.AddDatabaseUser("Stars", "bob", 0xFFFFFFFFu);
            });
    }
    void TearDown() override {
        session.reset();
        ServerFixture::TearDown();
    }

    void AddNameIndex() { ::AddNameIndex(*engine, stars); }

    // Runs the body as a client: remote work on a thread of its own while
    // the main thread serves the server's session events (for at most
    // timeoutMs).
    void Run(const std::function<void(TDataDirectory&)>& body, uint32_t timeoutMs = 120000) {
        auto work = [&] {
            session = std::make_unique<TDataSession>(engine);
            TDataDirectory* database;
            if (GetParam() == TTransport::Remote) {
                TRemoteClient& client = session->MakeRemote();
                client.Settings.RemotePort = Port();
                client.Settings.RemoteUser = "bob";
                client.Settings.RemotePassword = "pw1";
                session->Connect();
                session->Login();
                database = session->OpenDataDirectory("Stars", "");
            } else {
                // The engine runs as a server, so SQL finds tables of an
                // unnamed database in the session's folder.
                session->CurrentDirectory = stars;
                database = session->OpenDataDirectory("", stars);
            }
            body(*database);
            session.reset();
        };
        if (GetParam() == TTransport::Remote)
            RunGuarded(work, timeoutMs);
        else
            work();
    }
    bool Remote() const { return GetParam() == TTransport::Remote; }

    static std::vector<uint8_t> Person(TDataCursor& c, const std::string& name, int32_t age) {
        std::vector<uint8_t> record = c.NewRecordBuffer();
        c.InitRecord(record.data());
        c.PutFieldData(1, record.data(), name.c_str());
        c.PutFieldData(2, record.data(), &age);
        return record;
    }
    static std::string NameOf(TDataCursor& c, const uint8_t* record) {
        char name[16] = {};
        c.GetFieldData(1, record, name);
        return name;
    }
    static int32_t AgeOf(TDataCursor& c, const uint8_t* record) {
        int32_t age = 0;
        c.GetFieldData(2, record, &age);
        return age;
    }
    // The names from the current position on, forward or backward.
    static std::vector<std::string> Walk(TDataCursor& c, bool forward) {
        std::vector<std::string> names;
        std::vector<uint8_t> record = c.NewRecordBuffer();
        while ((forward ? c.GetNextRecord(record.data()) : c.GetPriorRecord(record.data())) == 0)
            names.push_back(NameOf(c, record.data()));
        return names;
    }

    std::string stars;
    std::unique_ptr<TDataSession> session;
};

inline std::string TransportName(const ::testing::TestParamInfo<TTransport>& info) {
    return info.param == TTransport::Local ? "Local" : "Remote";
}
