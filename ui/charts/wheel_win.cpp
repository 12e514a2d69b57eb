/*
 * Shows one or two chart wheels with name labels, turns mouse hits on them into selections on the
 * main window, and runs the popup menu that changes the view. Six wheels and six labels are made,
 * but the layouts place the first two and keep the rest hidden. The wheels draw charts fetched
 * through Slot from the main window, so a swap or a drop rewrites chart data and leaves the
 * wheels' pointers alone. WheelType steers the flow: SetWheelType changes it, LayoutWheels places
 * things by it, and the hit handlers use it to choose which ring or wheel to mark.
 */
#include "ui/charts/wheel_win.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>

#include "appdata/language.h"
#include "appdata/zid_setup.h"
#include "appdata/zid_table.h"
#include "astro/horoscope.h"
#include "astro/zovtypes.h"
#include "platform/base/exceptions.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/form_scaling.h"
#include "ui/charts/chart_main_window.h"
#include "ui/charts/graph_windows.h"
#include "ui/interp/interp_win.h"

namespace {

TWheelWin* theWheelWin = nullptr;

// Point numbers count from 1 and the table from 0, so point 13 reads PointCode[12]. A number
// outside 1 to 16 gives an empty code instead of reading beyond the table.
std::string PointCodeOf(int n) { return n >= 1 && n <= 16 ? PointCode[n - 1] : ""; }

// The target ends with the source's active state, not its own. That state is read before the
// target is switched off, so it survives even if both references name the same chart.
void CopyBirthData(THoroscope& target, const THoroscope& source) {
    const bool active = source.Active();
    target.SetActive(false);
    target.AssignBirthData(source);
    target.SetActive(active);
}

}  // namespace

TWheelWin* WheelWin() { return theWheelWin; }

// Pure arithmetic on the client size; no control is touched. For type 2 at 800 x 600 each wheel
// gets 400 x 600, and the labels go to left 270 and 670 at top 570. TPanelSpot lists Top before
// Left, the reverse of TWheelBox, so mind the order in the braces.
TWheelArrangement ArrangeWheels(int type, int w, int h, int topMargin) {
    TWheelArrangement a;
    if (type == 1) {
        a.Wheel1 = {0, 0, w, h};
        a.Panel1 = {h - 30, w - 130};
        return a;
    }
    a.TwoWheels = true;
    // The wheels share the area without overlapping, stacked in a tall area
    // and side by side otherwise; each name sits at the lower right of its wheel.
    if (h > w) {
        // The second wheel takes what the halving leaves over, so an odd pixel is not lost: a
        // height of 801 is split into 400 and 401.
        a.Wheel1 = {0, 0, w, h / 2};
        a.Wheel2 = {0, h / 2, w, h - h / 2};
        a.Panel1 = {h / 2 - 30, w - 130};
        a.Panel2 = {h - 30, w - 130};
    } else {
        a.Wheel1 = {0, 0, w / 2, h};
        a.Wheel2 = {w / 2, 0, w - w / 2, h};
        a.Panel1 = {h - 30, w / 2 - 130};
        a.Panel2 = {h - 30, w - 130};
    }
    // Keeps the first label from rising above the margin when the area is very low. The one-wheel
    // arrangement has already returned and ignores topMargin.
    a.Panel1.Top = std::max(a.Panel1.Top, topMargin);
    return a;
}

TWheelWin::TWheelWin(TChartMainWindow& main) : main_(main) {
    HelpContext = 38;
    Tag = 639;
    for (int k = 1; k <= 6; ++k) {
        Wheels[k] = std::make_unique<TWheel>();
        Wheels[k]->SetParent(this);
        Wheels[k]->SetBounds(0, 0, 105, 97);
        // Its glyphs and house numbers never smaller than the interface's letters.
        Wheels[k]->MinTextHeight = InterfaceFontPixelHeight();
        Wheels[k]->SetVisible(k == 1);
        // The handler is stored in the very wheel it points to, so capturing the raw pointer
        // creates no ownership and no cycle.
        Wheels[k]->OnChange = [w = Wheels[k].get()](TControl*) { w->SetBlinking(false); };
        Wheels[k]->OnDragOver = [this](TControl*, TControl* source, int, int, bool& accept) {
            accept = main_.IsNamesList(source);
        };
        Wheels[k]->OnDragDrop = [this, k](TControl*, TControl* source, int x, int y) {
            if (main_.IsNamesList(source)) DropPerson(k, x, y);
        };
    }
    for (int k = 1; k <= 6; ++k) {
        Panels[k] = std::make_unique<TLabel>();
        Panels[k]->SetParent(this);
        Panels[k]->SetBounds(0, 0, PanelWidth, 25);
        Panels[k]->SetVisible(false);
    }
    // The rows must stand in the order of the mi... enum in the header: MenuItem finds an item by
    // that index, and each click handler passes its row number to MenuItemClick. A new row needs a
    // matching enumerator, and the loop bound below must follow.
    struct {
        const char *name, *caption;
        int tag;
        bool visible;
    } const items[] = {{"miBiWheel", "Twin wheel", 903, true},
                       {"miSwitchNames", "Switch Names", 906, true},
                       {"N1", "-", 0, false},
                       {"miInsertPicture", "Insert Picture", 461, true},
                       {"miRemovePicture", "Remove Picture", 462, true},
                       {"miBackColor", "Background Color", 263, true},
                       {"miColorMode", "&Sort/Hvid", 258, false},
                       {"miUseMemory", "Memory Economic", 260, false}};
    // ShowPopup opens the menu itself, because it first has to refresh a caption and work out the
    // screen point.
    WheelPopupMenu.AutoPopup = false;
    for (int k = 0; k < 8; ++k) {
        TMenuItem* item = WheelPopupMenu.Items().Add(items[k].caption, items[k].name);
        item->Tag = items[k].tag;
        item->SetVisible(items[k].visible);
        item->OnClick = [this, k](TMenuItem*) { MenuItemClick(k); };
    }
    Wheels[1]->OnMouseHit = [this](TWheel* s, TWheelHitType t, int r) { Wheel1MouseHit(s, t, r); };
    Wheels[2]->OnMouseHit = [this](TWheel* s, TWheelHitType t, int r) { Wheel2MouseHit(s, t, r); };
    theWheelWin = this;
    InitWheels();
    main_.Language().TranslateComponent(*this);
}

// The wheels drop their chart pointers before they are destroyed, since the charts belong with the
// main window. The global pointer is cleared only if it still names this window; a wheel window
// made later may have taken it over.
TWheelWin::~TWheelWin() {
    main_.SetAspectButtonEnabled(false);
    for (int k = 1; k <= 6; ++k) Wheels[k]->SetHoroscope(nullptr);
    if (theWheelWin == this) theWheelWin = nullptr;
}

THoroscope* TWheelWin::Slot(int n) const { return main_.Chart(n); }

// Brings the wheels and the menu in line with the saved setup, then enters the two-wheel layout.
// It needs all six wheels and the complete menu, so the constructor calls it after making both.
void TWheelWin::InitWheels() {
    LastHitKind = htPlanet;
    LastHitRef = 1;
    TopMargin = 0;
    WheelType = 2;
    PersonCount = 2;
    const TZidSetup& setup = main_.Setup();
    for (int k = 1; k <= 6; ++k) {
        TWheel& w = Wheel(k);
        w.SetHoroscope(Slot(k));
        w.SetBW(setup.WheelBW);
        w.SetOffScreen(setup.UseMemory);
        w.SetShowAspects(!setup.HideAspects);
        if (main_.Language().IsJapanese()) w.AltAspectColors = 1;
    }
    main_.SetAspectButtonEnabled(true);
    // The tag holds the number of the text that WheelPopupMenuPopup later looks up for this item,
    // so it has to change together with WheelBW, here and in MenuItemClick.
    MenuItem(miColorMode).Tag = setup.WheelBW ? 257 : 258;
    MenuItem(miUseMemory).SetChecked(!setup.UseMemory);
    MenuItem(miRemovePicture).SetVisible(!setup.GetPictureFile().empty());
    if (setup.WheelBackgroundColor != NoColour) SetColor(setup.WheelBackgroundColor);
    Wheel(1).RelationWheel = &Wheel(2);
    SetWheelType(2);
    ApplyLanguage();
}

// Types 1, 2 and 7 are set up here. Another value is merely stored, and the next LayoutWheels
// turns it into 2. WheelType is assigned before any call to LayoutWheels because that method reads
// it.
void TWheelWin::SetWheelType(int type) {
    for (int k = 3; k <= 6; ++k) Wheel(k).SetVisible(false);
    WheelType = type;
    TWheel& w1 = Wheel(1);
    TWheel& w2 = Wheel(2);
    auto pairCharts = [&] {
        w2.SetHoroscope(Slot(2));
        w1.SetHoroscope(Slot(1));
        w2.SetBW(main_.Setup().WheelBW);
        w1.RelationWheel = &w2;
        w2.RelationWheel = &w1;
    };
    if (type == 1) {
        LayoutWheels();
    } else if (type == 2) {
        pairCharts();
        w2.SetVisible(true);
        w2.SetDualMode(false);
        LayoutWheels();
    } else if (type == 7) {
        // For type 7 LayoutWheels sets only the labels and returns early, so the size of wheel 1
        // has to be given here. Wheel 2 is hidden but keeps its chart, which serves as the source
        // of the second label's name.
        LayoutWheels();
        pairCharts();
        w2.SetVisible(false);
        w1.SetDualMode(true);
        w1.SetBounds(0, 0, Width(), Height());
        if (Slot(1) && Slot(2)) {
            Slot(1)->SetPartner(Slot(2));
            Slot(2)->SetPartner(Slot(1));
        }
        for (int k = 3; k <= 6; ++k) Wheel(k).SetVisible(false);
        Panel(1).SetVisible(true);
        Panel(2).SetVisible(true);
    }
}

void TWheelWin::CaptionPanel(int n, const std::string& prefix, const THoroscope* chart) {
    std::string caption = prefix + (chart ? chart->FirstName() : std::string());
    // A chart beyond the polar circles has Equal houses whatever was chosen.
    if (chart && chart->Active() && chart->HousesFellBack())
        caption += " - " + main_.Language().GetText(1414);
    TLabel& panel = Panel(n);
    panel.SetCaption(caption);
    // Wide enough for the whole caption.
    TBitmap measure(1, 1);
    measure.Canvas().Font = panel.Font;
    // A tenth more than the measured text plus 8 pixels, but at least PanelWidth. Text 100 pixels
    // wide gives 118 and so 120; text 200 pixels wide gives 228. Left and top stay as they were,
    // so a caller that wants a fixed right edge must place the label afterwards.
    const int width = std::max(PanelWidth, measure.Canvas().TextWidth(ShownCaption(caption)) * 11 / 10 + 8);
    panel.SetBounds(panel.Left(), panel.Top(), width, panel.Height());
}

void TWheelWin::LayoutWheels() {
    const int w = ClientWidth(), h = ClientHeight();
    for (int k = 3; k <= 6; ++k) Panel(k).SetVisible(false);
    if (WheelType == 7) {
        CaptionPanel(1, OuterPrefix, Wheel(1).Horoscope());
        Panel(1).SetBounds(Width() - 5 - Panel(1).Width(), 5, Panel(1).Width(), Panel(1).Height());
        Panel(1).SetVisible(true);
        CaptionPanel(2, InnerPrefix, Wheel(2).Horoscope());
        Panel(2).SetBounds(5, Height() - 35, Panel(2).Width(), Panel(2).Height());
        for (int k = 3; k <= 6; ++k) Wheel(k).SetVisible(false);
        Panel(2).SetVisible(true);
        return;
    }
    // Layouts 3 to 6 have no arrangement of their own: they pair partners 1 and 2.
    if (WheelType != 1 && WheelType != 2) SetWheelType(2);
    // When the type was neither 1 nor 2, SetWheelType(2) has just run this method once more from
    // inside. WheelType was already 2 by then, so the nesting stops at one level and this outer
    // pass repeats the same placement.
    const TWheelArrangement a = ArrangeWheels(WheelType, w, h, TopMargin);
    auto place = [](TControl& c, const TWheelBox& b) { c.SetBounds(b.Left, b.Top, b.Width, b.Height); };
    // A name keeps its right edge where the arrangement puts it, however long.
    auto spot = [](TControl& c, const TPanelSpot& p) {
        // In a window 800 wide the spot's left is 670. A label 228 wide then starts at 670 + 120 -
        // 228 = 562 and still ends at 790. A label too long for that starts at 0 and runs on to
        // the right.
        c.SetBounds(std::max(0, p.Left + PanelWidth - c.Width()), p.Top, c.Width(), c.Height());
    };
    if (WheelType == 2) Wheel(1).SetDualMode(false);
    place(Wheel(1), a.Wheel1);
    // The caption comes before the placing, because CaptionPanel sets the width from which spot
    // works out the left edge.
    CaptionPanel(1, "", Wheel(1).Horoscope());
    spot(Panel(1), a.Panel1);
    Panel(1).SetVisible(true);
    for (int k = 3; k <= 6; ++k) Wheel(k).SetVisible(false);
    if (!a.TwoWheels) {
        Wheel(2).SetVisible(false);
        Panel(2).SetVisible(false);
        return;
    }
    place(Wheel(2), a.Wheel2);
    CaptionPanel(2, "", Wheel(2).Horoscope());
    spot(Panel(2), a.Panel2);
    Panel(2).SetVisible(true);
}

void TWheelWin::Resize() {
    TopMargin = WindowState() == wsMaximized ? 20 : 0;
    // Panels[6] is the last control the constructor makes, so once it exists all wheels and labels
    // do. An earlier resize has nothing to lay out.
    if (!Panels[6]) return;
    LayoutWheels();
    // LayoutWheels leaves the bi-wheel's size alone, so it has to follow the window here.
    if (WheelType == 7) Wheel(1).SetBounds(0, 0, Width(), Height() - 5);
}

void TWheelWin::ApplyLanguage() {
    const TLanguage& lang = main_.Language();
    if (WheelType == 2) MenuItem(miBiWheel).SetCaption(lang.GetText(971));
    if (WheelType == 7) MenuItem(miBiWheel).SetCaption(lang.GetText(970));
    const std::pair<int, const char*> keys[] = {{miSwitchNames, "SwitchNames"},
                                                {miInsertPicture, "InsertPicture"},
                                                {miRemovePicture, "RemovePicture"},
                                                {miBackColor, "BackgroundColor"},
                                                {miUseMemory, "MemoryEconomic"}};
    // Indexed by the menu enum, so the empty entries must stay: they stand for the items that are
    // missing from keys and are not looked up here.
    static const char* const defaults[] = {
        "", "Switch Names",   "", "Insert Picture", "Remove Picture", "Background Color",
        "", "Memory Economic"};
    for (const auto& [item, key] : keys)
        MenuItem(item).SetCaption(main_.LookupDictionaryOrDefault(key, defaults[item]));
    OuterPrefix = main_.LookupDictionaryOrDefault("Outer", "Outer: ");
    InnerPrefix = main_.LookupDictionaryOrDefault("Inner", "Inner: ");
    if (Panel(1).Visible()) CaptionPanel(1, OuterPrefix, Wheel(1).Horoscope());
    if (Panel(2).Visible()) CaptionPanel(2, InnerPrefix, Wheel(2).Horoscope());
    lang.TranslateComponent(*this);
}

// Remembers the last hit on a planet, sign, house or axis. Other hits, such as a right click or an
// aspect, leave the earlier values in place.
void TWheelWin::StoreHit(TWheelHitType hitType, int ref) {
    if (hitType == htPlanet || hitType == htSign || hitType == htHouse || hitType == htAxis) {
        LastHitKind = hitType;
        LastHitRef = ref;
    }
}

// Tests the hit point against the partner's points 1 to 12 and marks those in aspect. An axis can
// be the hit point, as point 13 to 16, but is not among the points marked.
void TWheelWin::CrossMarks(TWheel* sender, TWheel* relation, THoroscope* hitChart, THoroscope* partnerChart,
                           int point) {
    if (!hitChart) return;
    const std::string c = PointCodeOf(point);
    for (int i = 1; i <= 12; ++i) {
        const std::string ci = PointCodeOf(i);
        std::string tone = hitChart->SynastryAspectTone(c, ci);
        // "U" counts as no aspect. The partner's chart is then asked with the two codes in reverse
        // order, so an aspect that either chart reports is enough for a mark.
        if (tone == "U" && partnerChart) tone = partnerChart->SynastryAspectTone(ci, c);
        if (tone == "U") continue;
        // In the bi-wheel both charts share one control, so the mark goes to the ring opposite the
        // active partner: the inner ring when partner 1 was hit. The active partner must therefore
        // be set before this method is called.
        if (WheelType == 7)
            sender->SelectElementInRing(false, htPlanet, main_.ActivePartner() == 1, i);
        else
            relation->SelectElement(false, htPlanet, i);
    }
}

void TWheelWin::ShowPopup(TWheel* sender) {
    PopupRequested = true;
    // The mouse position is relative to the wheel, so the wheel's own offset is added: a press at
    // x 50 on a wheel whose left is 400 gives 450 in the window.
    PopupPoint = {sender->Left() + sender->MouseX(), sender->Top() + sender->MouseY()};
    WheelPopupMenuPopup();
    const TPoint screen = ClientToScreen(PopupPoint);
    WheelPopupMenu.Popup(screen.X, screen.Y);
}

void TWheelWin::Wheel1MouseHit(TWheel* sender, TWheelHitType hitType, int ref) {
    StoreHit(hitType, ref);
    // With a single wheel the hit is stored and nothing more happens, so a right click opens no
    // menu there.
    if (WheelType != 2 && WheelType != 7) return;
    main_.SetActivePartner(WheelType == 7 && sender->InnerRingHit ? 2 : 1);
    TWheel* r = sender->RelationWheel;
    if (hitType != htRMouse && r) r->SelectElement(true, htnone, 1);
    // The hit point's chart and its partner's: in the bi-wheel an inner-ring
    // hit is a point of partner 2.
    THoroscope* hitChart = sender->Horoscope();
    THoroscope* partnerChart = r ? r->Horoscope() : nullptr;
    // The wheel's own chart is the outer one. After the swap hitChart is again the chart that owns
    // the hit point, which is the order CrossMarks expects.
    if (WheelType == 7 && sender->InnerRingHit) std::swap(hitChart, partnerChart);
    const bool inner = main_.ActivePartner() == 2;
    switch (hitType) {
    case htPlanet:
        // Planets and signs are passed on counted from 0, houses and cusps counted from 1.
        main_.SelectPlanet(ref - 1);
        if (WheelType == 7) sender->SelectElementInRing(true, htPlanet, inner, ref);
        CrossMarks(sender, r, hitChart, partnerChart, ref);
        if (WheelType == 7) sender->SelectElementInRing(false, htPlanet, inner, ref);
        break;
    case htSign: main_.SelectSign(ref - 1); break;
    case htHouse: main_.SelectHouse(ref); break;
    case htCusp: main_.SelectHouseCusp(ref); break;
    case htAspect: main_.SelectAspect(ref); break;
    case htAxis: {
        // The two tables turn an axis number into its chart point and its house cusp: axis 2 is
        // point 16 and cusp 4. Entry 0 is padding, and a number outside 1 to 4 is ignored before
        // either table is read.
        static const int points[] = {0, 13, 16, 15, 14};
        static const int cusps[] = {0, 1, 4, 7, 10};
        if (ref < 1 || ref > 4) break;
        CrossMarks(sender, r, hitChart, partnerChart, points[ref]);
        sender->SelectElementInRing(false, htPlanet, inner, points[ref]);
        main_.SelectHouseCusp(cusps[ref]);
        break;
    }
    case htZeroAries: sender->SetZeroAries(!sender->ZeroAries()); break;
    case htRMouse: ShowPopup(sender); break;
    default: break;
    }
}

// A hit here belongs to partner 2 whatever was active before, and the aspect marks go to wheel 1.
// An open interpretation window is told of the partner first, before a topic is selected.
void TWheelWin::Wheel2MouseHit(TWheel* sender, TWheelHitType hitType, int ref) {
    StoreHit(hitType, ref);
    if (TInterpWin* interp = TInterpWin::Instance()) interp->SetActivePartner(2);
    main_.SetActivePartner(2);
    TWheel* r = &Wheel(1);
    if (hitType != htRMouse) r->SelectElement(true, htnone, 1);
    switch (hitType) {
    case htPlanet:
        main_.SelectPlanet(ref - 1);
        CrossMarks(sender, r, sender->Horoscope(), r->Horoscope(), ref);
        break;
    case htSign: main_.SelectSign(ref - 1); break;
    case htHouse: main_.SelectHouse(ref); break;
    case htCusp: main_.SelectHouseCusp(ref); break;
    case htAspect: main_.SelectAspect(ref); break;
    case htZeroAries: sender->SetZeroAries(!sender->ZeroAries()); break;
    case htRMouse: ShowPopup(sender); break;
    case htAxis: {
        static const int cusps[] = {0, 1, 4, 7, 10};
        if (ref >= 1 && ref <= 4) main_.SelectHouseCusp(cusps[ref]);
        break;
    }
    default: main_.HideTopicButtons(); break;
    }
}

// A drop on wheel 2, or on ring 2 of a wheel that has a relation, fills slot 2; any other drop
// fills slot 1. An invalid wheel number or an empty selection in the names list ends the call with
// nothing changed.
void TWheelWin::DropPerson(int wheel, int x, int y) {
    std::string first, last;
    if (wheel < 1 || wheel > 6 || !main_.SelectedPerson(first, last)) return;
    TWheel& w = Wheel(wheel);
    auto load = [&](THoroscope* chart, int slot) {
        // The wheel shows the slot's own chart; load it once and activate it.
        THoroscope* target = Slot(slot);
        if (target && main_.LoadPerson(first, last, *target)) target->SetActive(true);
        // CopyBirthData takes the destination first, so this copies from the slot to the wheel's
        // chart. It matters only when the wheel shows a chart other than the slot's.
        if (chart && chart != target && target) CopyBirthData(*chart, *target);
    };
    if (wheel == 2) {
        load(w.Horoscope(), 2);
        CaptionPanel(1, OuterPrefix, Slot(1));
        CaptionPanel(2, InnerPrefix, Slot(2));
    } else if (w.RingAt(x, y) == 2 && w.RelationWheel) {
        load(w.RelationWheel->Horoscope(), 2);
        CaptionPanel(2, InnerPrefix, Slot(2));
    } else {
        load(w.Horoscope(), 1);
        CaptionPanel(1, OuterPrefix, w.Horoscope());
    }
    if (TInterpWin* interp = TInterpWin::Instance()) {
        interp->SetActivePartner(1);
        interp->RebuildEntries();
    }
    PairChanged();
}

// Exchanges the data of the two charts through a temporary third one, and the active states travel
// with it. The chart objects stay in their slots, so the wheels' pointers and the partner links
// remain valid. With either slot empty nothing happens.
void TWheelWin::SwitchNames() {
    THoroscope* a = Slot(1);
    THoroscope* b = Slot(2);
    if (!a || !b) return;
    swap_ = std::make_unique<THoroscope>();
    CopyBirthData(*swap_, *a);
    CopyBirthData(*a, *b);
    CopyBirthData(*b, *swap_);
    swap_.reset();
    RewriteCurrentNames();
    CaptionPanel(1, OuterPrefix, a);
    CaptionPanel(2, InnerPrefix, b);
    if (TInterpWin::Instance()) main_.ReopenInterpretationWindow();
    PairChanged();
    Show();
}

// Every loaded person stays listed, partners 1 and 2 in their new order: the
// rows are rewritten in place, slot by slot.
void TWheelWin::RewriteCurrentNames() {
    TZidTable* names = main_.CurrentNames();
    if (!names) return;
    names->First();
    for (int k = 1; k <= 6; ++k) {
        const THoroscope* h = Slot(k);
        // The first slot without a chart or a first name ends the list, so persons must fill the
        // slots without gaps to be written.
        if (!h || h->FirstName().empty()) break;
        if (names->Eof())
            names->Append();
        else
            names->Edit();
        names->FieldByName("FirstName")->SetAsString(h->FirstName());
        names->FieldByName("LastName")->SetAsString(h->LastName());
        names->Post();
        names->Next();
    }
}

// The compatibility graph works on copies of the couple's charts: they are
// taken again whenever the pair changes.
void TWheelWin::PairChanged() {
    if (TCompGraph* graph = CompGraphWin()) graph->RefreshCharts();
}

void TWheelWin::ToggleBiWheel() {
    if (WheelType == 1) return;
    const std::string text970 = main_.Language().GetText(970);
    // Returns to two wheels only if the bi-wheel is on and the caption says so too. If the two
    // disagree, the click applies the bi-wheel again and corrects the caption, and the next click
    // switches back.
    if (MenuItem(miBiWheel).Caption() != text970 || WheelType != 7) {
        SetWheelType(7);
        MenuItem(miBiWheel).SetCaption(text970);
    } else {
        SetWheelType(2);
        MenuItem(miBiWheel).SetCaption(main_.Language().GetText(971));
    }
}

void TWheelWin::ChooseBackgroundColor() {
    TColor c = Color();
    if (!main_.ExecuteColorDialog(c)) return;
    SetColor(c);
    main_.Setup().WheelBackgroundColor = c;
}

void TWheelWin::InsertPicture() {
    std::string file;
    if (main_.ExecutePictureDialog(file)) LoadPicture(file);
}

void TWheelWin::LoadPicture(const std::string& file) {
    // Loaded into a local bitmap and moved into place only on success, so the throw leaves the old
    // picture and the setup as they were.
    auto picture = std::make_unique<TBitmap>();
    if (!picture->LoadFromFile(file)) throw EFOpenError("Cannot open the picture " + file);
    BackgroundImage = std::move(picture);
    main_.Setup().SetPictureFile(file);
    MenuItem(miRemovePicture).SetVisible(true);
    Invalidate();
}

void TWheelWin::RemovePicture() {
    BackgroundImage.reset();
    MenuItem(miRemovePicture).SetVisible(false);
    main_.Setup().SetPictureFile("");
    Invalidate();
}

void TWheelWin::Paint() {
    // Stretched over the whole client area, so the picture's proportions follow the window's.
    if (BackgroundImage) Canvas().StretchDraw(ClientRect(), *BackgroundImage);
}

void TWheelWin::WheelPopupMenuPopup() {
    MenuItem(miColorMode).SetCaption(main_.Language().GetText(MenuItem(miColorMode).Tag));
}

void TWheelWin::MenuItemClick(int item) {
    TZidSetup& setup = main_.Setup();
    switch (item) {
    case miBiWheel: ToggleBiWheel(); break;
    case miSwitchNames: SwitchNames(); break;
    case miInsertPicture: InsertPicture(); break;
    case miRemovePicture: RemovePicture(); break;
    case miBackColor: ChooseBackgroundColor(); break;
    case miColorMode:
        setup.WheelBW = !setup.WheelBW;
        Wheel(1).SetBW(setup.WheelBW);
        Wheel(2).SetBW(setup.WheelBW);
        MenuItem(miColorMode).Tag = setup.WheelBW ? 257 : 258;
        break;
    case miUseMemory: {
        // The check mark is the inverse of UseMemory. With UseMemory on, the item is unchecked; a
        // click then reads false, turns off-screen drawing off and sets the check mark.
        const bool offScreen = MenuItem(miUseMemory).Checked();
        Wheel(1).SetOffScreen(offScreen);
        Wheel(2).SetOffScreen(offScreen);
        setup.UseMemory = offScreen;
        MenuItem(miUseMemory).SetChecked(!offScreen);
        break;
    }
    default: break;
    }
}
