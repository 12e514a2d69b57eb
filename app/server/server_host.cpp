#include "app/server/server_host.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "dbengine/core/data_session.h"
#include "dbengine/server/data_server.h"
#include "platform/net/dispatcher.h"

TServerHost::TServerHost(const TServerHostOptions& options)
    : options_(options),
      log_(options.Command.empty() ? options.LogFile : std::string(), options.Command.empty()) {
    MainDispatcher().BindToCurrentThread();
    engine_ = CreateEngineObject();
    engine_->ServerMode = true;
    engine_->SetSessionFactory(&DataSessionFactory());
    log_.Install(*engine_);
}

TServerHost::~TServerHost() { FreeEngineObject(); }

void TServerHost::Stop() {
    stop_ = true;
    MainDispatcher().Wake();
}

void TServerHost::Reload() {
    reload_ = true;
    MainDispatcher().Wake();
}

int TServerHost::Serve() {
    try {
        TDataServer server(*engine_, options_.Settings);
        TConfiguration& config = server.Configuration();
        if (!std::filesystem::exists(config.FileName())) {
            config.SetSettings(config.GetSettings());  // writes the defaults
            log_.Note("created the configuration file " + config.FileName() + " with the defaults");
        }
        server.StartAdminServer();
        server.StartServer();
        log_.Note("zid-server ready: data port " + std::to_string(server.MainPort()) + ", admin port " +
                  std::to_string(server.AdminPort()) + ", configuration " + config.FileName());
        while (!stop_) {
            MainDispatcher().WaitUntil([this] { return stop_.load() || reload_.load(); }, 1000);
            if (!reload_.exchange(false)) continue;
            try {
                log_.Reopen();
            } catch (const std::exception& e) {
                log_.Note(std::string("zid-server keeps its log: ") + e.what());
            }
            server.ReloadConfiguration();
        }
        log_.Note("zid-server stopping");
    } catch (const std::exception& e) {
        log_.Note(std::string("zid-server cannot run: ") + e.what());
        return 1;
    }
    log_.Note("zid-server stopped");
    return 0;
}

namespace {

std::string PasswordArgument(const std::vector<std::string>& args) {
    if (args.size() > 1) return args[1];
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int TServerHost::RunCommand() {
    try {
        TDataServer server(*engine_, options_.Settings);
        TConfiguration& config = server.Configuration();
        const std::vector<std::string>& a = options_.Arguments;
        bool done = false;
        std::string what;
        if (options_.Command == "add-user") {
            const std::string password = PasswordArgument(a);
            if (password.empty()) throw EServerOptions("the password is empty");
            done = config.AddUser(a[0], password, "", options_.Administrator) ||
                   config.ModifyUser(a[0], password, "", options_.Administrator);
            what = "user " + a[0];
        } else if (options_.Command == "add-database") {
            const std::string folder = std::filesystem::absolute(a[1]).lexically_normal().string();
            if (!std::filesystem::is_directory(folder))
                throw EServerOptions("the folder " + folder + " does not exist");
            bool failed = false;
            done = config.AddDatabase(a[0], "", folder, failed) ||
                   config.ModifyDatabase(a[0], "", folder, failed);
            done = done && !failed;
            what = "database " + a[0] + " in " + folder;
        } else if (options_.Command == "grant") {
            const uint32_t rights = ParseRights(std::vector<std::string>(a.begin() + 2, a.end()));
            std::string description, directory, password;
            bool administrator = false;
            if (!config.GetDatabase(a[0], description, directory))
                throw EServerOptions("there is no database " + a[0]);
            // A pattern (with * or ?) grants to the users it matches, now or later.
            if (a[1].find_first_of("*?") == std::string::npos &&
                !config.GetUser(a[1], password, description, administrator))
                throw EServerOptions("there is no user " + a[1]);
            done =
                config.AddDatabaseUser(a[0], a[1], rights) || config.ModifyDatabaseUser(a[0], a[1], rights);
            what = "rights of " + a[1] + " on " + a[0];
        }
        if (!done) {
            std::fprintf(stderr, "zid-server: could not set the %s\n", what.c_str());
            return 1;
        }
        std::fprintf(stderr, "zid-server: set the %s in %s\n", what.c_str(), config.FileName().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zid-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
