#pragma once
// TOrbisDlg: views, creates, changes and deletes the named orb definitions
// of the current language and lets the user choose one. A definition is one
// ORBIS row (OrbisName, SystemOrbis) and fourteen ORBDEF rows (OrbisName,
// OrbisPlanetOrCusp 1..14, D_0 .. D_180 in whole degrees); a missing row
// shows as zeros and Save writes all fourteen. System definitions are shown
// read-only unless the debug key "Database" is on.

#include <string>
#include <vector>

#include "platform/gui/dialog_form.h"
#include "platform/gui/list_controls.h"
#include "platform/gui/std_controls.h"
#include "ui/persons/persons_context.h"

class TOrbisDlg : public TDialogForm {
public:
    static constexpr int Points = 14;
    static constexpr int Aspects = 9;
    // The aspect of each value column (degrees), columns 1..9.
    static constexpr int AspectDegrees[Aspects] = {0, 30, 45, 60, 90, 120, 135, 150, 180};

    explicit TOrbisDlg(const TPersonsContext& context);

    TStringGrid* StringGrid1;
    TButton *Button1, *Button2, *Button3, *Button4, *Button5;
    TLabel* Label2;
    TEdit* Edit2;
    TListBox* ListBox1;

    TModalResult Execute(const std::string& definitionName);
    std::string SelectedDefinition() const;
    void ApplyLanguage();

    // Handlers.
    void FormActivate();
    void FormDeactivate();
    void ListBox1Click();
    void Edit2Change();
    void Button1Click();
    void Button2Click();
    void StringGrid1MouseMove(int x, int y);
    // The hint over a header cell (empty elsewhere) and its screen position.
    std::string GridHint(int col, int row, TPoint& screenPos) const;

    void FillDefinitionList(const std::string& name);
    void LoadDefinition(const std::string& name);
    void ClearGrid();

private:
    TPersonsContext context_;
    std::string name_;
    std::string currentName_;  // the definition the charts use
    int hintCol_ = -1, hintRow_ = -1;
    std::vector<bool> system_;
    void AllowChanges(bool allowed);
    void DrawCell(int col, int row, const TRect& rect, TGridDrawState state);
};
