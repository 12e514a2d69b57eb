/*
 * Checks the collection that declares custom functions to the engine. Each function owns a name, a
 * result type and a parameter list; BuildDescriptors packs these into fixed-position bytes, and
 * GetDeclarations delivers the same facts as objects. Incomplete or oversized declarations are
 * refused with a message that names the function.
 */
#include <gtest/gtest.h>

#include "dbengine/components/isam_functions.h"
#include "dbengine/core/engine_hooks.h"
#include "platform/data/db_errors.h"

namespace {

// An empty result means that no EDatabaseError was thrown, so a call that wrongly succeeds shows
// up as a text mismatch. Other exceptions pass through.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) { return e.what(); }
    return "";
}

TEST(CustomFunctions, DescriptorsCarryNamesAndEngineTypes) {
    TIsamFunctions functions(nullptr);
    TIsamFunction* age = functions.AddFunction("AgeOf", ftInteger);
    age->Params().AddParam(ftDate);
    age->Params().AddParam(ftString);
    functions.AddFunction("Notes", ftMemo);
    std::vector<TFunctionDescriptor> d;
    ASSERT_EQ(functions.BuildDescriptors(d), 2);
    // The name is stored as a length byte followed by its characters, so the text is cut by that
    // length, 5 here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[0][1]), d[0][0]), "AgeOf");
    EXPECT_EQ(d[0][129], 6);  // 32-bit integer
    // Byte 131 counts the parameters; their types follow from byte 132, two bytes apart.
    EXPECT_EQ(d[0][131], 2);
    EXPECT_EQ(d[0][132], 2);  // date
    EXPECT_EQ(d[0][134], 1);  // string
    EXPECT_EQ(d[1][129], 3);  // a memo is a BLOB of subtype 22
    EXPECT_EQ(d[1][130], 22);

    std::vector<std::unique_ptr<TCustomFunctionDecl>> decls;
    functions.GetDeclarations(decls, 10);
    ASSERT_EQ(decls.size(), 2u);
    EXPECT_EQ(decls[0]->Name, "AgeOf");
    EXPECT_EQ(decls[0]->ArgumentDecls, (std::vector<uint8_t>{2, 0, 1, 0}));
}

TEST(CustomFunctions, SameNamesShareTheResultType) {
    TIsamFunctions functions(nullptr);
    TIsamFunction* first = functions.AddFunction("Score", ftFloat);
    // Added without a type, the second item takes over the one already declared for that name,
    // whatever the case.
    TIsamFunction* second = functions.AddFunction("SCORE", ftUnknown);
    EXPECT_EQ(second->ResultType(), ftFloat);
    second->SetResultType(ftInteger);
    EXPECT_EQ(first->ResultType(), ftInteger);
    EXPECT_EQ(functions.FunctionByName("score"), first);
    EXPECT_EQ(MessageOf([&] { functions.FunctionByName("Other"); }), "Function 'Other' not found");
}

TEST(CustomFunctions, IncompleteDeclarationsAreRefused) {
    std::vector<TFunctionDescriptor> d;
    TIsamFunctions noResult(nullptr);
    noResult.AddFunction("F", ftUnknown);
    EXPECT_EQ(MessageOf([&] { noResult.BuildDescriptors(d); }), "No function result type for function 'F'");

    TIsamFunctions untyped(nullptr);
    TIsamFunction* g = untyped.AddFunction("G", ftInteger);
    g->Params().AddParam(ftInteger);
    // The first parameter is typed, so the check has to go through the whole list to find this
    // one.
    g->Params().AddParam(ftUnknown);
    EXPECT_EQ(MessageOf([&] { untyped.BuildDescriptors(d); }),
              "Function parameter data type missing for function 'G'");

    TIsamFunctions tooMany(nullptr);
    TIsamFunction* h = tooMany.AddFunction("H", ftInteger);
    for (int i = 0; i < 65; ++i) h->Params().AddParam(ftInteger);
    EXPECT_EQ(MessageOf([&] { tooMany.BuildDescriptors(d); }), "Too many parameters for function 'H'");
    // Removes the last of 65; 64 parameters are still accepted.
    h->Params().Delete(64);
    EXPECT_EQ(tooMany.BuildDescriptors(d), 1);
    EXPECT_EQ(d[0][131], 64);
}

}  // namespace
