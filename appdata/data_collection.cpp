/*
 * Sets up the database and its tables, and connects, opens and renames them. The constructor only
 * creates and names them; EnsureConnected then connects and opens the preferences, and
 * SetActiveAll opens the rest. tablesActive_ is shared with the atlas name index: it decides
 * whether SetLanguageTables reopens what it renamed and whether a name table may be opened on
 * first use.
 */
#include "appdata/data_collection.h"

#include "appdata/place_names.h"
#include "platform/base/code_page.h"
#include "platform/base/paths.h"
#include "platform/base/streams.h"
#include "platform/base/strings.h"

namespace {
TDataCollection* gDataCollection = nullptr;

std::string DataFolder() { return ProgramFolder() + "Data"; }
}  // namespace

TDataCollection* DataCollection() { return gDataCollection; }
void SetDataCollection(TDataCollection* collection) { gDataCollection = collection; }

// The order of these calls is the order in which SetActiveAll opens the tables.
TDataCollection::TDataCollection(TZidDataProvider& provider, const std::string& interpretationSuffix)
    : provider_(provider), database_(provider.CreateDatabase()) {
    database_->SetDatabaseName(DatabaseAlias);
    database_->SetDirectory(DataFolder());
    preferences_ = &CreateTable("Preferences");
    persons_ = &CreateTable("NAME");
    currentPersons_ = &CreateTable("CurrNAME");
    interpretationTexts_ = &CreateTable("zadavi" + interpretationSuffix);
    tips_ = &CreateTable("Tips");
    orbSetNames_ = &CreateTable("ORBIS");
    groups_ = &CreateTable("GROUPS");
    personGroups_ = &CreateTable("NAMEGRPS");
    zoneDefinitions_ = &CreateTable("ZONEID");
    zoneHistory_ = &CreateTable("ZONE");
    summerDefinitions_ = &CreateTable("SUMMERID");
    summerHistory_ = &CreateTable("SUMMER");
    orbValues_ = &CreateTable("ORBISDEF");
    places_ = &CreateTable("PLACES");
    states_ = &CreateTable("STATES");
    helpTexts_ = &CreateTable("HELPUK");
    secondHelpTexts_ = &CreateTable("KHLPUK");
    // These three stay out of tables_, so SetActiveAll does not open them and TableCount does not
    // count them.
    for (const auto& [table, name] : {std::pair{&placeNames_, "PLACENAMES"},
                                      {&townNames_, "TOWNNAMESUK"},
                                      {&stateNames_, "STATENAMESUK"}}) {
        *table = provider_.CreateTable();
        (*table)->SetDatabaseName(TableDatabaseName);
        (*table)->SetTableName(name);
    }
}

// Clears the global pointer only if it refers to this object, so another registered collection
// stays in place.
TDataCollection::~TDataCollection() {
    if (gDataCollection == this) gDataCollection = nullptr;
}

// tables_ holds pointers, so the reference returned stays valid when later calls make the vector
// grow.
TZidTable& TDataCollection::CreateTable(const std::string& name) {
    tables_.push_back(provider_.CreateTable());
    TZidTable& table = *tables_.back();
    table.SetDatabaseName(TableDatabaseName);
    table.SetTableName(name);
    return table;
}

void TDataCollection::EnsureConnected() {
    if (database_->Connected()) return;
    database_->SetDirectory(DataFolder());
    database_->SetConnected(true);
    // The password is registered after connecting and before the first table is opened.
    database_->AddPassword(TablePassword);
    database_->UpgradeNameTables();
    preferences_->SetDatabaseName(DatabaseAlias);
    preferences_->Open();
}

void TDataCollection::SetActiveAll(bool active) {
    tablesActive_ = active;
    for (auto& table : tables_) table->SetActive(active);
    // The name tables open on first use.
    for (TZidTable* table : {placeNames_.get(), townNames_.get(), stateNames_.get()})
        if (!active) table->Close();
    // Lets NameTable try again the tables that failed to open before.
    missingNameTables_.clear();
}

// Each table is closed before it gets its new name. With code "XX" the orb values come from
// "ORBDEFXX", not from the constructor's "ORBISDEF" with a suffix. The name tables stay closed
// until NameTable next needs them.
void TDataCollection::SetLanguageTables(const std::string& code) {
    if (code == languageCode_) return;
    languageCode_ = code;
    for (TZidTable* table :
         {secondHelpTexts_, helpTexts_, interpretationTexts_, tips_, orbSetNames_, orbValues_})
        table->Close();
    secondHelpTexts_->SetTableName("KHLP" + code);
    helpTexts_->SetTableName("HELP" + code);
    interpretationTexts_->SetTableName("zadavi" + code);
    tips_->SetTableName("Tips" + code);
    orbSetNames_->SetTableName("ORBIS" + code);
    orbValues_->SetTableName("ORBDEF" + code);
    townNames_->Close();
    stateNames_->Close();
    townNames_->SetTableName("TOWNNAMES" + code);
    stateNames_->SetTableName("STATENAMES" + code);
    missingNameTables_.clear();
    for (TZidTable* table :
         {orbSetNames_, orbValues_, secondHelpTexts_, helpTexts_, interpretationTexts_, tips_})
        table->SetActive(tablesActive_);
}

// Opens the help table even while the tables are inactive, and leaves it open.
void TDataCollection::LoadMenuTextStream(const std::string& /*code*/, TMemoryStream& stream) {
    stream.Clear();
    helpTexts_->Open();
    if (!helpTexts_->FindKey({HelpTextsKey})) return;
    helpTexts_->FieldByName("HelpText")->SaveToStream(stream);
    stream.SetPosition(0);
}

// Decodes by the stored language code, so a language switch must come before the texts are read.
// The stream is rewound because saving leaves its position after the data.
void TDataCollection::BlobToStrings(TZidField& field, TStrings& list) const {
    TMemoryStream stream;
    field.SaveToStream(stream);
    stream.SetPosition(0);
    list.LoadFromStream(stream, CodePageOfLanguage(languageCode_));
}
