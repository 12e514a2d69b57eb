#pragma once
// TWheelWin: the couple's chart wheels on the first page of the wheel view:
// one wheel, two wheels, or the bi-wheel with partner 2 on the inner ring.
// A hit on a wheel selects the topic on the main window and marks the
// partner's points that aspect the hit point; a person dropped from the names
// list becomes partner 1 or 2 by the ring it lands on.

#include <array>
#include <memory>
#include <string>

#include "astro/draw/wheel.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/menus.h"
#include "platform/gui/std_controls.h"
#include "ui/charts/embedded_form.h"

class TChartMainWindow;
class THoroscope;

// Bounds of a wheel and the top-left corner of a name panel.
struct TWheelBox {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    friend bool operator==(const TWheelBox&, const TWheelBox&) = default;
};
struct TPanelSpot {
    int Top = 0, Left = 0;
    friend bool operator==(const TPanelSpot&, const TPanelSpot&) = default;
};
struct TWheelArrangement {
    TWheelBox Wheel1, Wheel2;
    TPanelSpot Panel1, Panel2;
    bool TwoWheels = false;
};
// The arrangement of layout type 1 (one wheel) or 2 (two wheels: tall, wide
// or overlapping along the diagonal) in a client area of w x h.
TWheelArrangement ArrangeWheels(int type, int w, int h, int topMargin);

class TWheelWin : public TEmbeddedForm {
public:
    explicit TWheelWin(TChartMainWindow& main);
    ~TWheelWin() override;

    std::array<std::unique_ptr<TWheel>, 7> Wheels;  // 1..6
    std::array<std::unique_ptr<TLabel>, 7> Panels;  // 1..6
    TWheel& Wheel(int n) const { return *Wheels[n]; }
    TLabel& Panel(int n) const { return *Panels[n]; }

    int WheelType = 2;
    int PersonCount = 2;
    TWheelHitType LastHitKind = htPlanet;
    int LastHitRef = 1;
    int TopMargin = 0;
    std::string OuterPrefix = "Outer: ", InnerPrefix = "Inner: ";
    // The popup menu (opened on a right-click hit at the window point of
    // the press) and its items in order.
    enum {
        miBiWheel,
        miSwitchNames,
        N1,
        miInsertPicture,
        miRemovePicture,
        miBackColor,
        miColorMode,
        miUseMemory
    };
    TPopupMenu WheelPopupMenu;
    TMenuItem& MenuItem(int item) { return *WheelPopupMenu.Items().Items(item); }
    bool PopupRequested = false;
    TPoint PopupPoint{};
    // Captions the black-and-white item by its tag before the menu shows.
    void WheelPopupMenuPopup();
    void MenuItemClick(int item);

    void InitWheels();
    void SetWheelType(int type);
    void LayoutWheels();
    void ApplyLanguage();
    void Wheel1MouseHit(TWheel* sender, TWheelHitType hitType, int ref);
    void Wheel2MouseHit(TWheel* sender, TWheelHitType hitType, int ref);

    // A person from the names list dropped on wheel n at the wheel point (x, y).
    void DropPerson(int wheel, int x, int y);
    // Exchanges partners 1 and 2 and lists them, only them, as the loaded persons.
    void SwitchNames();
    // The twin wheel item: between two wheels and the bi-wheel.
    void ToggleBiWheel();
    // The background colour item.
    void ChooseBackgroundColor();
    // The picture items: a picture chosen in the open dialog, loaded from a
    // file (a file that cannot be loaded raises EFOpenError and changes
    // nothing), and removed.
    void InsertPicture();
    void LoadPicture(const std::string& file);
    void RemovePicture();
    std::unique_ptr<TBitmap> BackgroundImage;

protected:
    void Resize() override;
    void Paint() override;

private:
    void StoreHit(TWheelHitType hitType, int ref);
    void CrossMarks(TWheel* sender, TWheel* relation, THoroscope* hitChart, THoroscope* partnerChart,
                    int point);
    void ShowPopup(TWheel* sender);
    void RewriteCurrentNames();
    void PairChanged();
    void CaptionPanel(int n, const std::string& prefix, const THoroscope* chart);
    static constexpr int PanelWidth = 120;  // at least; wider for a longer caption
    THoroscope* Slot(int n) const;

    TChartMainWindow& main_;
    std::unique_ptr<THoroscope> swap_;
};

// The one wheel window while it exists.
TWheelWin* WheelWin();
