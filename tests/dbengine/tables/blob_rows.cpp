/*
 * Checks a table in a separate process and reports what it found as text. The child verifies the
 * table, repairs it only if that fails, then writes its rows and index checks to the scratch file.
 * The parent waits for the child to finish, reads the file and parses the lines into a TChecked,
 * so writer and parser must agree on the line format.
 */
#include "blob_rows.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/child_process.h"

namespace blob_rows {

namespace {

// args: folder, table, output. Verifies (repairs when asked) and lists the
// table:  V <verified> <repaired>   R <id> <value> <whole>
//         I <index> <keys> <error or ->
ZID_CHILD_ROLE(CheckTable) {
    TChildEngine engine;
    InstallDataTableFactory();
    TDataSession* session = engine.engine->NewSession();
    TDataDirectory* database = session->OpenDataDirectory("", args.at(0));
    std::ostringstream out;
    auto run = [&](bool verifyOnly) {
        TDataCursor c(database);
        c.SetTableName(args.at(1));
        c.Exclusive = true;
        return c.RepairTable(verifyOnly, false, false);
    };
    const bool verified = run(true);
    bool repaired = false;
    // Repaired means that the repair succeeded and a second verification passed, so a sound table
    // gives "V 1 0" and a mended one "V 0 1".
    if (!verified) repaired = run(false) && run(true);
    out << "V " << verified << " " << repaired << "\n";
    {
        TDataCursor c(database);
        c.SetTableName(args.at(1));
        c.Open();
        WriteRows(c, out);
        for (int32_t n = 0; n <= 2; ++n) {
            c.SelectIndex(n);
            int64_t keys = 0;
            const std::string error = c.CheckIndexTree(keys);
            out << "I " << n << " " << keys << " " << (error.empty() ? "-" : error) << "\n";
        }
    }
    std::ofstream(args.at(2)) << out.str();
    session->FreeAllDatabases();
    engine.engine->FreeSession(session);
    return 0;
}

TChecked Parse(const std::string& text) {
    TChecked c;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "V") {
            words >> c.Verified >> c.Repaired;
        } else if (tag == "R") {
            int32_t id = 0, value = 0;
            bool whole = false;
            words >> id >> value >> whole;
            c.Rows[id] = value;
            c.BrokenRows += !whole;
        } else if (tag == "I") {
            int32_t n = 0;
            int64_t keys = 0;
            std::string error;
            words >> n >> keys;
            // The rest of the line keeps its leading space, which is why no error reads as " -";
            // an error text may itself hold spaces.
            std::getline(words, error);
            c.Keys[n] = keys;
            if (error != " -") c.IndexErrors.push_back("index " + std::to_string(n) + ":" + error);
        }
    }
    return c;
}

}  // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TChecked CheckInFreshProcess(const std::string& folder, const std::string& table,
                             const std::string& scratch) {
    // Without this, a child that fails before writing would leave an older report to be parsed as
    // its own. A missing file parses to the defaults, with Verified false.
    std::remove(scratch.c_str());
    TChildProcess checker("CheckTable", {folder, table, scratch});
    EXPECT_EQ(0, checker.Finish());
    return Parse(ReadFile(scratch));
}

}  // namespace blob_rows
