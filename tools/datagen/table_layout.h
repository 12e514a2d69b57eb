#pragma once

// The shapes of the seventeen tables of the program's "Data" folder: field
// names, types and sizes in field order, the primary index and the named
// secondary indexes. Ids (StateID, ZoneID, SummerID) are four-digit,
// zero-padded texts, so text order is number order; the delivered rows use
// 1 to 1000 and new ones start at 1001. Name indexes ignore case: the
// completion of state, place and person names relies on it. A primary index
// without fields keeps rows in slot order (CurrNAME: row k is chart slot k).
// Every table is enciphered with TablePassword; per-language tables carry
// the language code after their stem and hold text in its code page. The
// tables of names a user types are written in UTF-8 under the Unicode locale,
// their text fields given room for Size characters of any script
// (Utf8FieldSize); Size counts characters.

#include <string>
#include <vector>

enum class TColumnType { String, Integer, SmallInt, Boolean, Memo, Graphic };

struct TColumnLayout {
    std::string Name;
    TColumnType Type = TColumnType::String;
    int Size = 0;  // characters of a string field
};

struct TIndexLayout {
    std::string Name;                 // empty for the primary index
    std::vector<std::string> Fields;  // empty: slot order
    bool CaseInsensitive = false;
    bool Unique = false;
};

struct TTableLayout {
    std::string Name;
    std::vector<TColumnLayout> Columns;
    TIndexLayout Primary;
    std::vector<TIndexLayout> Secondary;

    int ColumnIndex(const std::string& name) const;  // -1 when absent (case ignored)
};

inline constexpr const char* TablePassword = "plovendur";

// The eleven tables shared by every language.
std::vector<TTableLayout> SharedTableLayouts();
// The six tables of one language: zadavi, Tips, ORBIS, ORBDEF, HELP, KHLP + code.
std::vector<TTableLayout> LanguageTableLayouts(const std::string& code);

// The atlas's name index, beside the seventeen tables. One PLACES row is one
// town; its other names find it through these tables, which refer to the
// town by its state and coordinates (towns of one state at one place are
// one town):
//   PLACENAMES           the towns' other names in the western code page
//                        (English, native, other languages', plain-letter
//                        spellings and transliterations of other scripts)
//   TOWNNAMES + code     a town's name in that language where it is not its
//                        PLACES name ("Shown" 1: the name the lists show),
//                        and its names that only that code page holds
//                        (Łódź in the central European one)
//   STATENAMES + code    the states' names in that language; STATES keeps
//                        the name persons' records hold
// A name is in one of them at most once per state (ignoring case and
// accents), and none is another town's PLACES name.
TTableLayout PlaceNamesLayout();
std::vector<TTableLayout> AtlasLanguageLayouts(const std::string& code);
