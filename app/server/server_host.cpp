/*
 * Runs the database server in one of two ways over the same engine object: Serve opens the
 * listeners and waits on the main dispatcher, while RunCommand only edits the configuration and
 * ends. Both build a local TDataServer inside a try block, so it is destroyed before the method
 * returns and any exception becomes exit code 1. Stop and Reload do no work themselves: they set
 * an atomic flag and wake the dispatcher, and the loop in Serve acts on it in its own thread.
 */
#include "app/server/server_host.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/server/secret_input.h"
#include "dbengine/core/data_session.h"
#include "dbengine/server/data_server.h"
#include "dbengine/server/log_record.h"
#include "platform/net/dispatcher.h"

// A command gets an empty log file name, so its records go to standard error alone, and the log
// leaves out listener entries.
TServerHost::TServerHost(const TServerHostOptions& options)
    : options_(options),
      log_(options.Command.empty() ? options.LogFile : std::string(), options.Command.empty()) {
    // The dispatcher belongs to the thread that constructs the host, so Serve has to be called
    // from that same thread.
    MainDispatcher().BindToCurrentThread();
    engine_ = CreateEngineObject();
    engine_->ServerMode = true;
    engine_->SetSessionFactory(&DataSessionFactory());
    log_.Install(*engine_);
}

// The engine goes first, in the destructor's body; the log member is destroyed after it, so the
// hooks that point to the log stay valid while the engine is being freed.
TServerHost::~TServerHost() { FreeEngineObject(); }

void TServerHost::Stop() {
    // The flag is set before the wake, or the waiting loop could test its condition too early and
    // go on sleeping.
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
        // Only a missing file is written here; an existing one keeps its contents.
        if (!std::filesystem::exists(config.FileName())) {
            config.SetSettings(config.GetSettings());  // writes the defaults
            log_.Note("created the configuration file " + config.FileName() + " with the defaults");
        }
        // The warnings come before the listeners open, so they stand in the log ahead of the ready
        // line.
        WarnOfPublicPasswords(server);
        server.StartAdminServer();
        server.StartServer();
        log_.Note("zid-server ready: data port " + std::to_string(server.MainPort()) + ", admin port " +
                  std::to_string(server.AdminPort()) + ", configuration " + config.FileName());
        while (!stop_) {
            // The wait ends on either flag or on its time limit. Exchange clears the reload flag
            // before the work starts, so a Reload that arrives during the work leaves it set and
            // causes one more pass. With only stop set, continue leads back to the loop condition,
            // which ends the loop; with both set, the reload is still done first.
            MainDispatcher().WaitForWake([this] { return stop_.load() || reload_.load(); }, 1000);
            if (!reload_.exchange(false)) continue;
            try {
                log_.Reopen();
            } catch (const std::exception& e) {
                // A log that cannot be reopened does not hold up the reload: the old file stays in
                // use and the configuration is read all the same.
                log_.Note(std::string("zid-server keeps its log: ") + e.what());
            }
            server.ReloadConfiguration();
        }
        log_.Note("zid-server stopping");
    } catch (const std::exception& e) {
        log_.Note(std::string("zid-server cannot run: ") + e.what());
        return 1;
    }
    // The server object went out of scope with the try block, so this line is written after its
    // destructor has finished.
    log_.Note("zid-server stopped");
    return 0;
}

void TServerHost::WarnOfPublicPasswords(TDataServer& server) {
    // Each warning goes to the log and, through it, to standard error.
    if (server.Configuration().HasDefaultAdministrator())
        server.Log(lcWarning, leConfigurationFile,
                   "WARNING: the administrator Admin still has the default password, which everyone can "
                   "read in the documentation; change it (zid-admin set-password Admin) or delete "
                   "the user");
    if (options_.ConfigPasswordGiven || options_.EncryptionPasswordGiven)
        server.Log(lcWarning, leConfigurationFile,
                   "WARNING: a password given on the command line shows in the process list; use "
                   "--config-password-file, --encryption-password-file or the environment instead");
    for (const std::string& file : PublicPasswordFiles())
        server.Log(lcWarning, leConfigurationFile,
                   "WARNING: the password file " + file + " can be read by other users (chmod 600 it)");
}

// Shared by both ways of running: Serve logs the result, RunCommand prints it. A name left empty
// was not given and is skipped.
std::vector<std::string> TServerHost::PublicPasswordFiles() const {
    std::vector<std::string> files;
    for (const std::string* file :
         {&options_.ConfigPasswordFile, &options_.EncryptionPasswordFile, &options_.UserPasswordFile})
        if (!file->empty() && ReadableByOthers(*file)) files.push_back(*file);
    return files;
}

// The first source that is present wins, even if what it holds is empty: with ZID_USER_PASSWORD
// set to nothing this returns an empty string without prompting, and add-user then refuses it.
// a[0] exists because the option parser demands at least one argument for add-user.
std::string TServerHost::UserPassword() const {
    const std::vector<std::string>& a = options_.Arguments;
    if (a.size() > 1) return a[1];
    std::string password;
    if (!options_.UserPasswordFile.empty()) return ReadSecretFile(options_.UserPasswordFile, "Password: ");
    if (TakeSecretFromEnvironment("ZID_USER_PASSWORD", password)) return password;
    return ReadSecretLine("Password for " + a[0] + ": ");
}

int TServerHost::RunCommand() {
    try {
        // No listener is started here; the server object serves only to open the configuration.
        TDataServer server(*engine_, options_.Settings);
        TConfiguration& config = server.Configuration();
        for (const std::string& file : PublicPasswordFiles())
            std::fprintf(
                stderr,
                "zid-server: warning: the password file %s can be read by other users (chmod 600 it)\n",
                file.c_str());
        const std::vector<std::string>& a = options_.Arguments;
        bool done = false;
        std::string what, password, description;
        bool administrator = false;
        if (options_.Command == "add-user") {
            if (a.size() > 1)
                std::fprintf(stderr,
                             "zid-server: warning: a password on the command line shows in the process list; "
                             "leave it out to type it, or use --password-file or ZID_USER_PASSWORD\n");
            const std::string secret = UserPassword();
            if (secret.empty()) throw EServerOptions("the password is empty");
            // If adding returns false, the same values are tried as a modification, so the command
            // can be repeated for a user that exists. The administrator flag sent is the one from
            // this command line.
            done = config.AddUser(a[0], secret, "", options_.Administrator) ||
                   config.ModifyUser(a[0], secret, "", options_.Administrator);
            what = "user " + a[0];
        } else if (options_.Command == "add-database") {
            // A relative folder is resolved against the current directory of this process, and
            // dots are folded as text: "data/../db" given in /srv becomes /srv/db.
            const std::string folder = std::filesystem::absolute(a[1]).lexically_normal().string();
            if (!std::filesystem::is_directory(folder))
                throw EServerOptions("the folder " + folder + " does not exist");
            bool failed = false;
            done = config.AddDatabase(a[0], "", folder, failed) ||
                   config.ModifyDatabase(a[0], "", folder, failed);
            // The calls report trouble with the folder through failed, apart from their result, so
            // success needs both.
            done = done && !failed;
            what = "database " + a[0] + " in " + folder;
        } else if (options_.Command == "grant") {
            // The rights start at the third argument. "grant D U" leaves an empty range, which
            // ParseRights takes as all rights.
            const uint32_t rights = ParseRights(std::vector<std::string>(a.begin() + 2, a.end()));
            std::string directory;
            if (!config.GetDatabase(a[0], description, directory))
                throw EServerOptions("there is no database " + a[0]);
            // A pattern (with * or ?) grants to the users it matches, now or later.
            if (a[1].find_first_of("*?") == std::string::npos &&
                !config.GetUser(a[1], password, description, administrator))
                throw EServerOptions("there is no user " + a[1]);
            done =
                config.AddDatabaseUser(a[0], a[1], rights) || config.ModifyDatabaseUser(a[0], a[1], rights);
            what = "rights of " + a[1] + " on " + a[0];
        } else if (options_.Command == "time-limit") {
            uint32_t seconds = 0;
            try {
                // stoul stops at the first character that is no digit, so used is compared with
                // the full length: "10x" gives 10 with used 2 of 3 and is refused. The upper bound
                // is 366 days, 31622400 seconds. Text without a number raises invalid_argument,
                // which like out_of_range is a logic_error, so the handler below gives one message
                // for all these cases.
                size_t used = 0;
                const unsigned long value = std::stoul(a[1], &used);
                if (used != a[1].size() || value > 86400u * 366) throw std::out_of_range(a[1]);
                seconds = uint32_t(value);
            } catch (const std::logic_error&) {
                throw EServerOptions("the time limit is a number of seconds, not '" + a[1] + "'");
            }
            if (a[0] != "*" && !config.GetUser(a[0], password, description, administrator))
                throw EServerOptions("there is no user " + a[0]);
            done = config.SetStatementTimeLimit(a[0], seconds);
            what = "statement time limit of " + (a[0] == "*" ? std::string("every user") : a[0]);
        }
        // what completes both messages, so each branch words it to fit after "set the".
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
