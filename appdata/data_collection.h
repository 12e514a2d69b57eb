#pragma once
// TDataCollection: the one access point to the stored data. It owns the
// database component on the folder "Data" beside the program and seventeen
// table components, connects on first use (registering the table password
// with the session), opens and closes the tables together, gives the six
// per-language tables the suffix of the current language, and carries the
// typed preferences and the atlas look-ups.
//
// Tables, in creation order (also the order in which SetActiveAll opens them):
//    1 Preferences   2 NAME      3 CurrNAME   4 zadavi+CC  5 Tips+CC
//    6 ORBIS+CC      7 GROUPS    8 NAMEGRPS   9 ZONEID    10 ZONE
//   11 SUMMERID     12 SUMMER   13 ORBDEF+CC 14 PLACES    15 STATES
//   16 HELP+CC      17 KHLP+CC
// CC is the language code. Before the first language switch the per-language
// tables carry their first names ("zadavi" + the string table's country at
// creation, "Tips", "ORBIS", "ORBISDEF", "HELPUK", "KHLPUK"); the program
// switches the language before it opens any table.
//
// Beside them the atlas's name index (PLACENAMES, TOWNNAMES+CC and
// STATENAMES+CC, appdata/atlas_names.cpp) opens on first use and is renamed
// with the language; a folder without it is searched by PLACES and STATES
// names alone.
//
// A failed reopening after a language switch leaves the tables reopened
// before the failing one open and that one and the later ones closed; the new
// code is already stored.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appdata/local_clock.h"
#include "appdata/zid_table.h"

class TStrings;
class TMemoryStream;
class TPlaceNameFolder;

class TDataCollection {
public:
    static constexpr const char* DatabaseAlias = "DUREV";
    static constexpr const char* TableDatabaseName = "DurEV";
    static constexpr const char* TablePassword = "plovendur";
    static constexpr int HelpTextsKey = 11000;

    // Creates the database component and the tables, all closed; connects
    // nothing. interpretationSuffix is the string table's country now.
    TDataCollection(TZidDataProvider& provider, const std::string& interpretationSuffix);
    ~TDataCollection();
    TDataCollection(const TDataCollection&) = delete;
    TDataCollection& operator=(const TDataCollection&) = delete;

    // A new closed table of the collection on the database, named name.
    TZidTable& CreateTable(const std::string& name);

    // Connects the database on first use: folder, connection, table password,
    // then opens the preferences table. Does nothing once connected.
    void EnsureConnected();
    // Stores the flag and sets Active of every table in creation order.
    void SetActiveAll(bool active);
    // Renames the six per-language tables for code (no change when code is the
    // stored one, compared exactly) and reopens them when tables are active.
    void SetLanguageTables(const std::string& code);
    // The string table's token source: the lines of help record 11000 into
    // stream (left empty when there is no such record).
    void LoadMenuTextStream(const std::string& code, TMemoryStream& stream);
    // A memo or BLOB field's text into a list (in the code page of the
    // current language).
    void BlobToStrings(TZidField& field, TStrings& list) const;

    // Preferences: name and value pairs of text (appdata/preferences.cpp).
    // A stored text that is no number reads as the default.
    bool GetPrefBool(const std::string& name, bool defaultValue);
    int GetPrefInt(const std::string& name, int defaultValue);
    int GetPrefInt64(const std::string& name, int defaultValue);
    double GetPrefFloat(const std::string& name, double defaultValue);
    std::string GetPrefString(const std::string& name, const std::string& defaultValue);
    void SetPrefBool(const std::string& name, bool value);
    void SetPrefInt(const std::string& name, int value);
    void SetPrefFloat(const std::string& name, double value);
    void SetPrefString(const std::string& name, const std::string& value);

    // Atlas look-ups (appdata/atlas_lookups.cpp). Dates YYYYMMDD, times
    // HHMMSS; offsets H.MM, 0 when none applies.
    long double ZoneTimeOffset(const std::string& zoneName, std::int32_t date);
    // The same at a time of day (HHMMSS): a change of the zone offset applies
    // from its StartTime (HHMM) on its day.
    long double ZoneTimeOffset(const std::string& zoneName, std::int32_t date, std::int32_t time);
    long double SummerTimeOffset(const std::string& summerName, std::int32_t date, std::int32_t time);
    // The change of summer time on a date, if the definition has one (one a
    // day at most): the hour and minute it takes effect by the clock before
    // it (HHMM), and the offsets before and after it.
    struct TSummerChange {
        bool Found = false;
        std::int32_t FromTime = 0;
        long double Before = 0, After = 0;
    };
    TSummerChange SummerTimeChangeOn(const std::string& summerName, std::int32_t date);
    // The wall clock of a place from the histories of its zone and summer
    // time (PLACES ZoneRef and SummerRef; a reference no row bears has no
    // changes).
    TLocalClock LocalClockOf(const std::string& zoneRef, const std::string& summerRef);
    // The first Gregorian date (YYYY.MMDD) at a place; 1522.0101 when none is
    // found or the birth is after 1930.0101.
    long double GregorianStartFor(const std::string& stateName, const std::string& placeName,
                                  long double birthDate);

    // The atlas's name index (appdata/atlas_names.cpp): the towns' other
    // names, and the language's names of towns and states. In a folder
    // without its tables towns and states are found by their PLACES and
    // STATES names alone.
    struct TTown {
        std::string PlaceName;  // the PLACES name
        std::string Shown;      // the name the language shows
        int Latitude = 0, Longitude = 0;
        std::vector<std::string> Names;  // every name that finds it, Shown first
    };
    // Places() on the state's town of that name: its PLACES name, the name
    // the language shows or another of its names (the same but for case and
    // what the folding drops: "Zurich", "ZÜRICH"; the index holds each name
    // of a state once). False, the position undefined, when none bears it.
    bool FindTown(const std::string& stateId, const std::string& name);
    // The name the language shows for the town Places() stands on.
    std::string ShownTownName();
    // The state's towns in PLACES order, each once; Names only withNames.
    std::vector<TTown> TownsOfState(const std::string& stateId, bool withNames);
    // A state by its STATES name or its name in the language (case
    // ignored): its id and the STATES name persons' records hold.
    bool FindState(const std::string& name, std::string& stateId, std::string& storedName);
    // The state's name in the language; its STATES name when none.
    std::string ShownStateName(const std::string& stateId, const std::string& storedName);
    // Every state in StateID order: id and the name the language shows.
    std::vector<std::pair<std::string, std::string>> ShownStates();

    const std::string& LanguageCode() const { return languageCode_; }
    bool TablesActive() const { return tablesActive_; }
    TZidDatabase& Database() { return *database_; }
    int TableCount() const { return static_cast<int>(tables_.size()); }
    TZidTable& Table(int index) { return *tables_.at(static_cast<size_t>(index)); }

    TZidTable& Preferences() { return *preferences_; }
    TZidTable& Persons() { return *persons_; }
    TZidTable& CurrentPersons() { return *currentPersons_; }
    TZidTable& InterpretationTexts() { return *interpretationTexts_; }
    TZidTable& Tips() { return *tips_; }
    TZidTable& OrbSetNames() { return *orbSetNames_; }
    TZidTable& Groups() { return *groups_; }
    TZidTable& PersonGroups() { return *personGroups_; }
    TZidTable& ZoneDefinitions() { return *zoneDefinitions_; }
    TZidTable& ZoneHistory() { return *zoneHistory_; }
    TZidTable& SummerDefinitions() { return *summerDefinitions_; }
    TZidTable& SummerHistory() { return *summerHistory_; }
    TZidTable& OrbValues() { return *orbValues_; }
    TZidTable& Places() { return *places_; }
    TZidTable& States() { return *states_; }
    TZidTable& HelpTexts() { return *helpTexts_; }
    TZidTable& SecondHelpTexts() { return *secondHelpTexts_; }

private:
    // An atlas name table when the folder has it, open; nullptr otherwise.
    TZidTable* NameTable(TZidTable& table);
    bool PlaceAt(const std::string& stateId, int latitude, int longitude);

    // The stored preference text; false when the name has no row.
    bool FindPref(const std::string& name, std::string& value);
    void WritePref(const std::string& name, const std::string& value);

    TZidDataProvider& provider_;
    std::string languageCode_;
    bool tablesActive_ = false;
    std::unique_ptr<TZidDatabase> database_;
    std::vector<std::unique_ptr<TZidTable>> tables_;
    TZidTable *preferences_, *persons_, *currentPersons_, *interpretationTexts_, *tips_, *orbSetNames_;
    TZidTable *groups_, *personGroups_, *zoneDefinitions_, *zoneHistory_, *summerDefinitions_;
    TZidTable *summerHistory_, *orbValues_, *places_, *states_, *helpTexts_, *secondHelpTexts_;
    // The name index, beside the seventeen: opened on first use.
    std::unique_ptr<TZidTable> placeNames_, townNames_, stateNames_;
    std::vector<TZidTable*> missingNameTables_;
    std::unique_ptr<TPlaceNameFolder> fold_;  // made on first use
};

// The program's one collection, none until the start-up creates it.
TDataCollection* DataCollection();
void SetDataCollection(TDataCollection* collection);
