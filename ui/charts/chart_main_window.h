#pragma once
// What the chart windows use of the main window: its chart slots, the active
// partner, the language, the settings, the topic selection, the names list
// and the interpretation window. Every service is required: the main window
// implements each of them; tests give a small double.

#include <string>
#include <vector>

#include "platform/gui/graphics.h"

class THoroscope;
class TLanguage;
class TZidSetup;
class TZidTable;
class TControl;
class TOrbRows;

class TChartMainWindow {
public:
    virtual ~TChartMainWindow() = default;
    // Chart slot 1..6 (the charts exist for the whole run).
    virtual THoroscope* Chart(int slot) const = 0;
    virtual int ActivePartner() const = 0;
    virtual void SetActivePartner(int partner) = 0;
    virtual TLanguage& Language() const = 0;
    virtual TZidSetup& Setup() const = 0;
    // The dictionary's word for the key, or the default when it lacks it.
    virtual std::string LookupDictionaryOrDefault(const std::string& key, const std::string& def) const = 0;

    // The topic selection (point and sign indexes from 0, houses, cusps and aspects from 1).
    virtual void SelectPlanet(int index) = 0;
    virtual void SelectSign(int index) = 0;
    virtual void SelectHouse(int house) = 0;
    virtual void SelectHouseCusp(int cusp) = 0;
    virtual void SelectAspect(int aspect) = 0;
    virtual void HideTopicButtons() = 0;
    virtual void SetAspectButtonEnabled(bool enabled) = 0;

    // Whether a dragged control is the names list's tree.
    virtual bool IsNamesList(const TControl* control) const = 0;
    // The names list's selected person (first and last name); false without one.
    virtual bool SelectedPerson(std::string& firstName, std::string& lastName) const = 0;
    // Loads the stored person into the chart; false when there is none.
    virtual bool LoadPerson(const std::string& firstName, const std::string& lastName, THoroscope& chart) = 0;
    // The persons last loaded (the CurrNAME table); null without a data layer.
    virtual TZidTable* CurrentNames() const = 0;

    // Closes the interpretation window and opens it again.
    virtual void ReopenInterpretationWindow() = 0;

    // The open dialog for a background picture; true with the file chosen.
    virtual bool ExecutePictureDialog(std::string& fileName) = 0;
    // The colour dialog, started with the colour; true with the choice in it.
    virtual bool ExecuteColorDialog(TColor& color) = 0;
    // The interpretation table: title and text of a code; false when missing.
    virtual bool LookupInterpretation(const std::string& code, std::string& title,
                                      std::string& text) const = 0;
    // The information box and the plain message box.
    virtual void ShowInformation(const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // The orb table's rows; null without a data layer.
    virtual TOrbRows* OrbRows() = 0;
    // The drive letter of the CD-ROM and the video clip the video button plays.
    virtual char CdDriveLetter() const = 0;
    virtual void SetVideoClip(const std::string& path) = 0;
    virtual void PlayVideoClip() = 0;
    // The wheel view's last bounds, handed over as it closes.
    virtual void WheelViewClosed(const TRect& bounds) = 0;
    // The main window's client area and its first docked toolbar's height.
    virtual TRect ClientArea() const = 0;
    virtual int DockedToolbarHeight() const = 0;
};
