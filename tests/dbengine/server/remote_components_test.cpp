// The database components of a client program over a server on loopback
// (the client's work is in remote_components_client.cpp).

#include <string>

#include "dbengine/components/components_unit.h"
#include "dbengine/server/configuration.h"
#include "platform/gui/dialog_form.h"
#include "remote_components_client.h"
#include "server_fixture.h"
#include "stars_database.h"

namespace {

class RemoteComponents : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        standInHandlers = false;
        const std::string stars = folder + "stars/";
        CreateStarsDatabase(*engine, stars);
        Start([&](TConfiguration& c) {
            c.AddUser("bob", "pw1", "", false);
            bool failed;
            c.AddDatabase("Stars", "", stars, failed);
            c.AddDatabaseUser("Stars", "bob", 0xFFFFFFFFu);
        });
        // This process is the client program from here on: activating the
        // components' engine must not make a second server.
        engine->ServerMode = false;
        DatabaseComponentsStart();
    }
    void TearDown() override {
        // The components share the engine object with the server: the
        // server goes first, the engine with the components.
        server.reset();
        ClearModalScripts();
        DatabaseComponentsEnd();
        engine = nullptr;
        ServerFixture::TearDown();
    }
};

TEST_F(RemoteComponents, ATableComponentBrowsesAndEditsThroughTheServer) {
    RunGuarded([&] { BrowseAndEditRemotely(Port()); });
}

TEST_F(RemoteComponents, ARefusedLoginLeavesTheSessionInactive) {
    RunGuarded([&] { RefuseRemoteLogin(Port()); });
}

}  // namespace
