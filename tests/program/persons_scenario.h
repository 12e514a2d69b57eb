#pragma once
// The couple the scenarios share, entered through the person dialog.
#include <string>
#include <vector>

#include "program_harness.h"

struct TPersonEntry {
    int slot;  // the partner button, 1 or 2
    const char *first, *last, *state, *townTyped, *town;
    const char *day, *month, *year, *hour, *minute;
    bool female = false;
};

// Karen Holm (a woman), Copenhagen 1975-07-01 14:30, and Sione Tupou (a man),
// Nuku'alofa 2012-03-15 10:00 (a +13 h zone).
extern const TPersonEntry Karen, Sione;

// Enters one person into the slot through File > Name Data and OK.
void EnterPerson(TUser& user, const TPersonEntry& person);
// Enters both.
void EnterCouple(TUser& user);

// Picks the language whose item reads one of `names` in Options > Language
// (found by its place in the menu, since the captions change with the language).
void ChooseLanguage(TUser& user, const std::vector<std::string>& names);
