/*
 * Sets up what a person dialog needs to run in a test without real files or a user at hand. The
 * constructor widens the tables, opens them and hands data and texts to Context, which a test
 * passes to the dialog it runs. A test adds its rows, sets Answer to false if a question is to be
 * declined, runs the dialog and then reads Messages, Questions or Beeps. The beep handler and the
 * modal scripts live outside the object, so the destructor clears them.
 */
#pragma once
// A data folder in memory with the person, group and atlas tables, numbered
// texts of a fixed table, and the dialogs' message boxes recorded.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "astro/language_texts.h"
#include "platform/gui/dialog_form.h"
#include "platform/gui/screen.h"
#include "support/data_fixture.h"
#include "ui/persons/persons_context.h"

class TFixedTexts : public TLanguageTexts {
public:
    std::map<int, std::string> Texts;
    std::string Code = "UK";
    std::string GetText(int id) const override {
        auto it = Texts.find(id);
        return it == Texts.end() ? std::string() : it->second;
    }
    std::string Country() const override { return Code; }
};

class PersonsTest : public ::testing::Test {
protected:
    PersonsTest() {
        // The new columns go at the end, so the twelve values that AddPerson gives by position
        // still meet their own columns; a row it adds has no values for these.
        Data.Store.Table("NAME").Fields.insert(Data.Store.Table("NAME").Fields.end(),
                                               {"Address1", "Address2", "PostalCode", "Town", "Country",
                                                "HomePhone", "WorkPhone", "Fax", "Notes", "Modem",
                                                "Picture"});
        Data.Store.Table("ORBISUK").Fields.push_back("SystemOrbis");
        Data.Data->SetLanguageTables("UK");
        Data.Data->EnsureConnected();
        Data.Data->SetActiveAll(true);
        Texts.Texts = {{516, "Searching..."}, {511, " names"},     {520, " states"},  {523, " towns"},
                       {522, " zones"},       {521, " summer"},    {374, "groups"},   {172, "All"},
                       {463, "Find person"},  {237, "Find state"}, {470, "Find town"}};
        Context.Data = Data.Data.get();
        Context.Language = &Texts;
        // The handler captures this, so it must not outlive the fixture: a later beep would write
        // to a destroyed object.
        SetBeepHandler([this](unsigned type) {
            ++Beeps;
            BeepTypes.push_back(type);
        });
    }
    ~PersonsTest() override {
        SetBeepHandler(nullptr);
        ClearModalScripts();
    }
    void AddPerson(const std::string& first, const std::string& last) {
        Data.Store.AddRow(
            "NAME", {first, last, "M", "", "", "19700101", "120000", "False", "0", "0", "0000W", "+0000"});
    }
    void AddState(const std::string& id, const std::string& name) { Data.Store.AddRow("STATES", {id, name}); }
    void AddPlace(const std::string& state, const std::string& name, int lat = 0, int lon = 0,
                  const std::string& zone = "0000", const std::string& summer = "0000") {
        Data.Store.AddRow("PLACES", {state, name, std::to_string(lat), std::to_string(lon), zone, summer});
    }
    std::size_t Rows(const std::string& table) { return Data.Store.Table(table).Rows.size(); }

    TDataFixture Data;
    TFixedTexts Texts;
    // Messages and questions are recorded; the other services do nothing.
    TPersonsContext Context{
        [](TForm&) {},
        [this](const std::string& text) { Messages.push_back(text); },
        [this](const std::string& text) { Messages.push_back(text); },
        [this](const std::string& text) {
            // The answer is read when the question comes, so a test may still change it while a
            // dialog is open.
            Questions.push_back(text);
            return Answer;
        },
        [](const std::string&, const std::string&, const std::string& fallback) { return fallback; },
        [](const std::string&) {},
        [] {}};
    std::vector<std::string> Messages, Questions;
    bool Answer = true;
    int Beeps = 0;
    std::vector<unsigned> BeepTypes;
};
