/*
 * Lets the user pick, edit, save and delete named orb definitions in a grid of points against
 * aspects. Execute stores the starting name and runs the modal form; activation then fills the
 * list from one table and the grid from another. Clicking the list loads another definition, while
 * typing a new name drops the list selection, so that Save writes the grid under the typed name.
 * Grid edits reach the tables only through Save, but Save and Delete act at once, and closing with
 * Cancel does not undo them. Each refill rebuilds the list and the system flags together, because
 * both are indexed by list position.
 */
#include "ui/persons/orbis_dlg.h"

#include "platform/gui/application.h"

#include "appdata/data_collection.h"
#include "appdata/language.h"
#include "appdata/zid_table.h"
#include "astro/draw/glyphs.h"
#include "platform/base/conversions.h"
#include "platform/gui/hint_window.h"
#include "platform/gui/place_control.h"
#include "platform/gui/screen.h"

namespace {

// Column names in the same order as AspectDegrees; entry c - 1 belongs to grid column c, so column
// 3 is D_45. Changing one array without the other would store values under the wrong aspect.
const char* const ValueFields[TOrbisDlg::Aspects] = {"D_0",   "D_30",  "D_45",  "D_60", "D_90",
                                                     "D_120", "D_135", "D_150", "D_180"};

}  // namespace

TOrbisDlg::TOrbisDlg(const TPersonsContext& context) : context_(context) {
    HelpContext = 8;
    Tag = 471;
    SetBounds(0, 0, 488, 300);
    // Ten columns of 32 pixels plus a 1 pixel line, and fifteen rows of 16 plus 1, give 331 by 256
    // pixels. The grid then ends at x = 339, just left of the controls at 348.
    StringGrid1 = Place<TStringGrid>(this, 8, 8, 10 * 33 + 1, 15 * 17 + 1);
    StringGrid1->SetColCount(10);
    StringGrid1->SetRowCount(15);
    StringGrid1->DefaultColWidth = 32;
    StringGrid1->DefaultRowHeight = 16;
    StringGrid1->FixedColor = clAppWorkSpace;
    StringGrid1->Editing = true;
    StringGrid1->Font.Name = SymbolFontName;
    ListBox1 = Place<TListBox>(this, 348, 48, 124, 120);
    Label2 = Place<TLabel>(this, 348, 8, 124, 17);
    Edit2 = Place<TEdit>(this, 348, 24, 124, 21);
    Edit2->SetMaxLength(10);
    Button1 = Place<TButton>(this, 348, 174, 64, 25);
    Button2 = Place<TButton>(this, 416, 174, 64, 25);
    Button3 = Place<TButton>(this, 348, 204, 64, 25);
    Button4 = Place<TButton>(this, 416, 204, 64, 25);
    Button3->Default = true;
    Button5 = Place<TButton>(this, 348, 234, 64, 25);
    Button5->OnClick = [this](TControl*) { ApplicationHelpContext(HelpContext); };

    StringGrid1->OnDrawCell = [this](TControl*, int c, int r, const TRect& rect, TGridDrawState s) {
        DrawCell(c, r, rect, s);
    };
    StringGrid1->OnMouseMove = [this](TControl*, TShiftState, int x, int y) { StringGrid1MouseMove(x, y); };
    ListBox1->OnClick = [this](TControl*) { ListBox1Click(); };
    Edit2->OnChange = [this](TControl*) { Edit2Change(); };
    Button1->OnClick = [this](TControl*) { Button1Click(); };
    Button2->OnClick = [this](TControl*) { Button2Click(); };
    Button3->OnClick = [this](TControl*) { SetModalResult(mrOk); };
    Button4->OnClick = [this](TControl*) { SetModalResult(mrCancel); };
    OnActivate = [this](TControl*) { FormActivate(); };

    if (context_.TranslateForm) context_.TranslateForm(*this);
    // Column 0 and row 0 hold the headers, so aspects and points are counted from 1 here.
    for (int c = 1; c <= Aspects; ++c) {
        // Glyph slots count in steps of 15 degrees: 45 gives slot 3 and 135 gives slot 9. An
        // aspect that is no multiple of 15 would be rounded down to a wrong slot.
        const int slot = AspectDegrees[c - 1] / 15;
        StringGrid1->SetCells(c, 0,
                              context_.Symbols ? GlyphText(context_.Symbols->AspectGlyph(slot))
                                               : IntToStr(AspectDegrees[c - 1]));
    }
    for (int r = 1; r <= Points; ++r)
        StringGrid1->SetCells(0, r,
                              context_.Symbols ? GlyphText(context_.Symbols->PointGlyph(r)) : IntToStr(r));
    ApplyLanguage();
}

void TOrbisDlg::ApplyLanguage() {
    SetCaption(context_.Lookup("OrbisDlg", "Caption", "&Orbis Dialog"));
    Button1->SetCaption(context_.Lookup("OrbisDlg", "Save", "&Save"));
    Button3->SetCaption(context_.Lookup("OrbisDlg", "OK", "&OK"));
    Button2->SetCaption(context_.Lookup("OrbisDlg", "Delete", "&Delete"));
    Button4->SetCaption(context_.Lookup("OrbisDlg", "Cancel", "&Cancel"));
    Button4->Cancel = true;
    Button5->SetCaption(context_.Lookup("OrbisDlg", "Help", "&Help"));
    Label2->SetCaption(context_.Lookup("OrbisDlg", "NameOfOrbDefinitio", "&Name of Orb Definition"));
    if (context_.Symbols) context_.Symbols->TranslateComponent(*this);
}

// Both names start out equal, but LoadDefinition moves name_ along with the grid, while
// currentName_ stays fixed until the next call. Button2Click relies on that to recognise the
// definition in use.
TModalResult TOrbisDlg::Execute(const std::string& definitionName) {
    name_ = definitionName;
    currentName_ = definitionName;
    const TModalResult result = ShowModal();
    // Hides a hint that may still be showing when the modal loop ends.
    FormDeactivate();
    return result;
}

// Gives an empty string when nothing is selected, which Button1Click takes as the sign to use the
// typed name.
std::string TOrbisDlg::SelectedDefinition() const {
    const int index = ListBox1->ItemIndex();
    return index < 0 ? std::string() : ListBox1->Items(index);
}

// An empty or unknown name_ leaves the list without a selection, and the grid is then zeroed
// instead of loaded.
void TOrbisDlg::FormActivate() {
    FillDefinitionList(name_);
    if (ListBox1->ItemIndex() < 0)
        ClearGrid();
    else
        LoadDefinition(name_);
}

void TOrbisDlg::FormDeactivate() { HideHint(); }

void TOrbisDlg::AllowChanges(bool allowed) {
    Button1->SetEnabled(allowed);
    Button2->SetEnabled(allowed);
    StringGrid1->Editing = allowed;
}

// Rebuilds the list and selects the given name if it is there. With an empty or unknown name
// nothing is selected, and the buttons and the grid keep their present state.
void TOrbisDlg::FillDefinitionList(const std::string& name) {
    ListBox1->Clear();
    system_.clear();
    TZidTable& names = context_.Data->OrbSetNames();
    names.SetIndexName("");
    // The list keeps the table's order.
    ListBox1->SetSorted(false);
    for (names.First(); !names.Eof(); names.Next()) {
        ListBox1->Add(names.FieldByName("OrbisName")->AsString());
        system_.push_back(names.FieldByName("SystemOrbis")->AsBoolean());
    }
    if (name.empty()) return;
    for (int i = 0; i < ListBox1->Count(); ++i)
        if (ListBox1->Items(i) == name) {
            ListBox1->SetItemIndex(i);
            const bool user = !system_[std::size_t(i)];
            Button1->SetEnabled(user);
            Button2->SetEnabled(user);
            // Under DebugDatabase the grid's editing state is left as it is, so a system
            // definition does not lock it.
            if (!context_.DebugDatabase) StringGrid1->Editing = user;
            return;
        }
}

void TOrbisDlg::ListBox1Click() {
    const int index = ListBox1->ItemIndex();
    if (index < 0) return;
    AllowChanges(!system_[std::size_t(index)] || context_.DebugDatabase);
    LoadDefinition(ListBox1->Items(index));
}

void TOrbisDlg::ClearGrid() {
    for (int r = 1; r <= Points; ++r)
        for (int c = 1; c <= Aspects; ++c) StringGrid1->SetCells(c, r, "0");
}

// Shows one definition in the grid. The search lands on the first row at or after the name, and
// the loop reads on while the name still matches, so the index must keep the rows of a definition
// together.
void TOrbisDlg::LoadDefinition(const std::string& name) {
    TCursorSaver busy;
    TZidTable& values = context_.Data->OrbValues();
    values.SetIndexName("");
    values.FindNearest({name});
    // Bof and Eof together mean an empty table; the grid and name_ then stay unchanged.
    if (values.Bof() && values.Eof()) return;
    // One extra element lets the point number 1..14 serve directly as the index; element 0 is
    // unused.
    bool present[Points + 1] = {};
    for (; !values.Eof() && values.FieldByName("OrbisName")->AsString() == name; values.Next()) {
        const int point = values.FieldByName("OrbisPlanetOrCusp")->AsInteger();
        if (point < 1 || point > Points) continue;
        for (int c = 1; c <= Aspects; ++c)
            StringGrid1->SetCells(c, point, values.FieldByName(ValueFields[c - 1])->AsString());
        present[point] = true;
    }
    // Points without a stored row get zeros, otherwise they would still show the values of the
    // definition loaded before.
    for (int r = 1; r <= Points; ++r)
        if (!present[r])
            for (int c = 1; c <= Aspects; ++c) StringGrid1->SetCells(c, r, "0");
    name_ = name;
}

// Typing a name clears and locks the list, so SelectedDefinition returns nothing and Save falls
// back on the text. Emptying the box unlocks the list but leaves Save disabled until a definition
// is selected again.
void TOrbisDlg::Edit2Change() {
    if (!Edit2->Text().empty()) {
        StringGrid1->Editing = true;
        Button1->SetEnabled(true);
        ListBox1->SetItemIndex(-1);
        ListBox1->SetEnabled(false);
    } else {
        ListBox1->SetEnabled(true);
        Button1->SetEnabled(false);
    }
}

// Saves under the selected name or, without a selection, under the typed one. Typing the name of
// an existing definition overwrites its values.
void TOrbisDlg::Button1Click() {
    std::string name = SelectedDefinition();
    if (name.empty()) name = Edit2->Text();
    if (name.empty()) return;
    // Must come before FillDefinitionList: an empty box makes Edit2Change disable Save, and the
    // refill then sets the buttons to suit the saved definition.
    Edit2->SetText("");
    TZidTable& values = context_.Data->OrbValues();
    values.SetIndexName("");
    for (int point = 1; point <= Points; ++point) {
        // The key is name plus point, so saving again edits the same fourteen rows instead of
        // adding duplicates.
        if (values.FindKey({name, point}))
            values.Edit();
        else
            values.Append();
        values.FieldByName("OrbisName")->SetAsString(name);
        values.FieldByName("OrbisPlanetOrCusp")->SetAsString(IntToStr(point));
        for (int c = 1; c <= Aspects; ++c)
            values.FieldByName(ValueFields[c - 1])->SetAsString(StringGrid1->Cells(c, point));
        values.Post();
    }
    TZidTable& names = context_.Data->OrbSetNames();
    names.SetIndexName("");
    // Only a new name gets a row here; an existing one keeps its SystemOrbis flag.
    if (!names.FindKey({name})) {
        names.Append();
        names.FieldByName("OrbisName")->SetAsString(name);
        names.FieldByName("SystemOrbis")->SetAsString("False");
        names.Post();
    }
    FillDefinitionList(name);
}

void TOrbisDlg::Button2Click() {
    const int index = ListBox1->ItemIndex();
    if (index < 0) return;
    const std::string name = ListBox1->Items(index);
    // The charts may be using this definition: ask before it goes.
    if (name == currentName_) {
        std::string question =
            context_.Lookup("OrbisDlg", "DeleteCurrent", "Delete the orb definition \"%s\" that is in use?");
        if (const std::size_t at = question.find("%s"); at != std::string::npos)
            question.replace(at, 2, name);
        // Without an AskYesNo callback the definition in use is not deleted.
        if (!context_.AskYesNo || !context_.AskYesNo(question)) return;
    }
    // The neighbour is picked while the list still holds the old entries: of A, B, C, deleting B
    // selects C and deleting C selects B. Deleting the sole entry leaves next empty, which ends in
    // a zeroed grid.
    std::string next;
    if (index + 1 < ListBox1->Count())
        next = ListBox1->Items(index + 1);
    else if (index > 0)
        next = ListBox1->Items(index - 1);
    TZidTable& values = context_.Data->OrbValues();
    values.SetIndexName("");
    for (int point = 1; point <= Points; ++point)
        if (values.FindKey({name, point})) values.Delete();
    TZidTable& names = context_.Data->OrbSetNames();
    names.SetIndexName("");
    if (names.FindKey({name})) names.Delete();
    FillDefinitionList(next);
    if (ListBox1->ItemIndex() < 0)
        ClearGrid();
    else
        LoadDefinition(ListBox1->Items(ListBox1->ItemIndex()));
}

void TOrbisDlg::StringGrid1MouseMove(int x, int y) {
    const TGridCoord cell = StringGrid1->MouseCoord(x, y);
    // The hint is rebuilt only when the pointer enters another cell, not on each mouse move.
    if (cell.X == hintCol_ && cell.Y == hintRow_) return;
    hintCol_ = cell.X;
    hintRow_ = cell.Y;
    TPoint at;
    const std::string hint = GridHint(hintCol_, hintRow_, at);
    if (hint.empty())
        HideHint();
    else
        ActivateHint(at, hint);
}

std::string TOrbisDlg::GridHint(int col, int row, TPoint& screenPos) const {
    // True for the corner (both zero) and for value cells (neither zero), so just the header cells
    // pass. Negative coordinates are refused too, which keeps the array index below in range.
    if ((col == 0) == (row == 0) || col < 0 || row < 0) return {};
    const int line = StringGrid1->GridLineWidth;
    const int cellWidth = StringGrid1->DefaultColWidth + line,
              cellHeight = StringGrid1->DefaultRowHeight + line;
    if (row == 0) {
        // Puts the hint just under the header cell. With a line width of 1, column 3 gives x = 3 *
        // 33 + 1 = 100 and y = 17 + 1 + 3 = 21, and the text is 45 with a degree sign.
        screenPos = StringGrid1->ClientToScreen({col * cellWidth + line, cellHeight + line + 3});
        return IntToStr(AspectDegrees[col - 1]) + "\xC2\xB0";
    }
    screenPos = StringGrid1->ClientToScreen({line, (row + 1) * cellHeight + line + 3});
    return context_.Symbols ? context_.Symbols->PointName(row) : IntToStr(row);
}

void TOrbisDlg::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
    TCanvas& canvas = StringGrid1->Canvas();
    const bool header = col == 0 || row == 0;
    canvas.Font = StringGrid1->Font;
    // Headers need the symbol font for their glyphs; values are switched to a text font, since the
    // grid's own font is the symbol font.
    canvas.Font.Name = header ? SymbolFontName : "DejaVu Sans";
    canvas.Font.Color = header ? clCaptionText : clWindowText;
    canvas.Brush.Style = bsSolid;
    if (state & gdFixed) {
        canvas.Brush.Color = clAppWorkSpace;
    } else if (state & gdSelected) {
        canvas.Brush.Color = clHighlight;
        canvas.Font.Color = clHighlightText;
    } else {
        canvas.Brush.Color = clWindow;
    }
    canvas.FillRect(rect);
    const std::string text = StringGrid1->Cells(col, row);
    const int width = canvas.TextWidth(text), height = canvas.TextHeight(text);
    // Headers are centred, values right-aligned 8 pixels from the edge: a header text 10 wide in a
    // 32 pixel cell starts 11 pixels in.
    const int x = header ? rect.Left + (rect.Right - rect.Left - width) / 2 : rect.Right - 8 - width;
    canvas.TextRect(rect, x, rect.Top + (rect.Bottom - rect.Top - height) / 2, text);
}
