/*
 * Checks how an engine error is raised, worded, kept and read back. A fixture creates the engine
 * object around each test; most tests raise by numeric code with a context of names, catch the
 * exception and compare its text, code and context with what the engine remembers. Other tests
 * look up names for codes, requests and table versions, race several threads through one engine,
 * and raise after the engine has been freed. The last one needs no engine object and fills
 * component message templates directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dbengine/core/component_messages.h"
#include "dbengine/core/engine.h"
#include "platform/os/system.h"

namespace {

// Creation and release go through free functions, and FreeEngineObject takes no pointer, so the
// member only borrows the process's engine object. It must not be deleted or used after TearDown.
class EngineErrors : public ::testing::Test {
protected:
    void SetUp() override { engine = CreateEngineObject(); }
    void TearDown() override { FreeEngineObject(); }
    TDataEngine* engine = nullptr;
};

// Turns a raise into a value, so a test can compare several properties of one error. If RaiseError
// came back, the failure is recorded and a zero error returned, which lets the caller's
// comparisons run on instead of crashing.
EIsamEngineError Raised(TDataEngine& e, uint16_t code, const TErrorContext& context) {
    try {
        e.RaiseError(code, context);
    } catch (const EIsamEngineError& x) { return x; }
    ADD_FAILURE() << "RaiseError returned";
    return EIsamEngineError(0, 0, 0, {});
}

}  // namespace

TEST_F(EngineErrors, MessagesFillPlaceholdersFromTheirContexts) {
    struct Case {
        uint16_t code;
        TErrorContext context;
        int osError;
        const char* message;
    };
    // Context fields that a case does not name stay empty and show up as empty quotes, as in the
    // 8706 case. Names that a message has no place for are ignored: 15002 is given a table but
    // prints none. Codes without a text of their own, such as 11284 and 0, fall back to the
    // unknown error text.
    const Case cases[] = {
        {11047,
         {.TableName = "people"},
         1234,
         "ISAM Engine Error # 11047 An unknown operating system error 1234 occurred with the table 'people'"},
        {9729,
         {.TableName = "T", .IndexName = "ByName"},
         0,
         "ISAM Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'T'"},
        {8706, {}, 0, "ISAM Engine Error # 8706 End of table '' unexpectedly encountered"},
        {11016,
         {.TableName = "x", .Message = "y"},
         0,
         "ISAM Engine Error # 11016 There is insufficient operating system memory available for the current "
         "operation"},
        {15002, {.TableName = "x"}, 0, "ISAM Engine Error # 15002 Error uncompressing data"},
        {9480,
         {.DatabaseName = "Data", .TableName = "t"},
         0,
         "ISAM Engine Error # 9480 The database 'Data' is full and cannot contain any more tables"},
        {10223,
         {.DatabaseName = "Data", .TableName = "t"},
         0,
         "ISAM Engine Error # 10223 Cannot write lock the lock file for the database 'Data'"},
        {11949,
         {.TableName = "t", .Message = "Expected FROM"},
         0,
         "ISAM Engine Error # 11949 SQL error - 'Expected FROM'"},
        {11303,
         {.ServerAddress = "srv", .UserName = "bob", .ProcedureName = "p"},
         0,
         "ISAM Engine Error # 11303 The procedure user 'bob' does not exist for the database 'p' on the "
         "database "
         "server at 'srv'"},
        {11284, {.TableName = "t"}, 0, "ISAM Engine Error # 11284 An unknown error occurred"},
        {0, {}, 0, "ISAM Engine Error # 0 An unknown error occurred"},
    };
    for (const auto& c : cases) {
        // Must come before the raise, which picks up the current system error: 1234 set here has
        // to appear both in the text of 11047 and in OSError().
        SetLastOsError(c.osError);
        EIsamEngineError x = Raised(*engine, c.code, c.context);
        EXPECT_STREQ(x.what(), c.message);
        EXPECT_EQ(x.ErrorCode(), c.code);
        EXPECT_EQ(x.OSError(), c.osError);
        EXPECT_EQ(engine->LastError().ErrorCode, c.code);
        // Only the code is passed, yet the text must contain the table and index names, so it has
        // to be built from the context the engine kept from the raise just before. ErrorText() is
        // the message without the "ISAM Engine Error # n" prefix that what() carries.
        EXPECT_EQ(engine->GetErrorMessage(c.code), x.ErrorText());
    }
    // Leaves no system error behind for tests that run later in the same process.
    SetLastOsError(0);
}

// Nine strings in a row are easy to swap unnoticed, so each gets a distinct value and is then read
// back by position. The message alone would prove only the table, field and index places.
TEST_F(EngineErrors, NineStringFormKeepsTheRoleOrder) {
    try {
        engine->RaiseError(10023, "s", "u", "d", "people", "Age", "ByAge", "m", "p", "e");
        FAIL();
    } catch (const EIsamEngineError& x) {
        EXPECT_EQ(x.ErrorText(),
                  "Invalid field number 'Age' specified in the index 'ByAge' for the table 'people'");
        const char* want[] = {"s", "u", "d", "people", "Age", "ByAge", "m", "p", "e"};
        for (int i = 0; i < TErrorContext::Count; ++i) EXPECT_EQ(x.Context()[i], want[i]);
    }
    // Clearing has to reset the context along with the code; a table name left over could turn up
    // in a later message.
    engine->ClearError();
    EXPECT_EQ(engine->LastError().ErrorCode, 0);
    EXPECT_TRUE(engine->LastError().Context.TableName.empty());
}

TEST_F(EngineErrors, NamesAndVocabulary) {
    EXPECT_EQ(TDataEngine::GetErrorName(8705), "ISAM_BOF");
    EXPECT_EQ(TDataEngine::GetErrorName(0), "ISAM_NONE");
    EXPECT_EQ(TDataEngine::GetErrorName(11284), "ISAM_REMOTECALLBACK");
    // Unknown numbers give an empty string instead of raising, for error names, request names and
    // version texts alike. Request numbers have gaps: 0 and 451 are known, 1 and 452 are not.
    EXPECT_EQ(TDataEngine::GetErrorName(11299), "");
    EXPECT_EQ(TDataEngine::GetErrorName(15878), "ISAM_CANNOTLOADLDDRV");
    EXPECT_EQ(TDataEngine::GetRequestName(451), "REQUEST_TABLESIZE");
    EXPECT_EQ(TDataEngine::GetRequestName(452), "");
    EXPECT_EQ(TDataEngine::GetRequestName(1), "");
    EXPECT_EQ(TDataEngine::GetRequestName(0), "REQUEST_CONNECTPARAMS");
    EXPECT_EQ(TDataEngine::GetRequestName(1181), "REQUEST_GETADMINTHREADCACHESIZE");
    EXPECT_EQ(TDataEngine::GetRequestName(1360), "REQUEST_DELETERECORDBLOCK");
    for (uint8_t v = 0; v <= 6; ++v) EXPECT_TRUE(TDataEngine::IsKnownTableVersion(v));
    EXPECT_FALSE(TDataEngine::IsKnownTableVersion(7));
    EXPECT_EQ(TDataEngine::GetTableVersionText(0), "1.00");
    EXPECT_EQ(TDataEngine::GetTableVersionText(6), "4.00");
    EXPECT_EQ(TDataEngine::GetTableVersionText(200), "");
}

TEST_F(EngineErrors, ForeignExceptionsReadAsUnknownOsError) {
    EXPECT_EQ(TDataEngine::GetErrorCode(std::runtime_error("x")), 11047);
    EXPECT_EQ(TDataEngine::GetErrorCode(EIsamEngineError(9217, 0, 0, {})), 9217);
    // A thrown int is no std::exception at all, so this goes through an exception_ptr and still
    // has to come out as 11047, the code that a runtime_error gets too.
    EXPECT_EQ(EngineErrorCodeOf(std::make_exception_ptr(42)), 11047);
}

// Eight threads raise 2000 errors each on the same engine, with names unique to thread and round.
// Text built from shared state would sooner or later carry another thread's names, and such a
// mix-up is counted.
TEST_F(EngineErrors, ThreadsRaisingAtOnceKeepTheirOwnContexts) {
    std::atomic<int> mixed{0};
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes while the threads
    // run; the rest is captured by reference and outlives them thanks to the joins below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                std::string table = "table" + std::to_string(t) + "_" + std::to_string(i);
                std::string index = "index" + std::to_string(t) + "_" + std::to_string(i);
                try {
                    engine->RaiseError(ISAM_KEYVIOL, {.TableName = table, .IndexName = index});
                } catch (const EIsamEngineError& x) {
                    std::string want = "ISAM Engine Error # 9729 Duplicate key found in the index '" + index +
                                       "' of the table '" + table + "'";
                    if (x.what() != want || x.Context().TableName != table) ++mixed;
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mixed.load(), 0);
}

// Uses no fixture, so no engine is created for it. Freeing first also removes one that earlier
// code may have left, and the free function must still produce the full message.
TEST(EngineErrorsWithoutEngine, StillRaiseTheEngineError) {
    FreeEngineObject();
    try {
        RaiseEngineError(ISAM_OSENOENT, {.TableName = "NAME"});
        FAIL();
    } catch (const EIsamEngineError& x) {
        EXPECT_STREQ(x.what(), "ISAM Engine Error # 11010 Table 'NAME' does not exist");
    }
}

// One handler for every failure of the layers: engine errors are caught as
// the class library's Exception and keep their exact message.
TEST_F(EngineErrors, CaughtAsTheClassLibrarysException) {
    // Catching by reference to the base class keeps the engine error whole, so GetErrorCode can
    // still find 11010 in it instead of the code for foreign exceptions.
    try {
        engine->RaiseError(ISAM_OSENOENT, {.TableName = "people"});
        FAIL();
    } catch (const Exception& x) {
        EXPECT_EQ(x.Message(), "ISAM Engine Error # 11010 Table 'people' does not exist");
        EXPECT_EQ(TDataEngine::GetErrorCode(x), ISAM_OSENOENT);
    }
}

TEST(ComponentMessages, FillTheirPlaceholders) {
    EXPECT_EQ(ComponentMessage(cmNoFieldsForLocate), "No fields specified for locate");
    EXPECT_EQ(ComponentMessage(cmSaveStream, "people", "disk full"),
              "An error occurred during the saving of the table 'people' to a stream - 'disk full'");
    EXPECT_EQ(ComponentMessage(cmSessionInactive), "Cannot perform this operation on an inactive session");
    // An argument that is left out fills its placeholder with nothing, which leaves the empty
    // quotes.
    EXPECT_EQ(ComponentMessage(cmFunctionNotFound), "Function '' not found");
}
