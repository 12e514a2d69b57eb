/*
 * Hosts three pages in one child window and shows one at a time, chosen by the tab set at the
 * bottom. The constructor builds the pages and registers the window in wheelView, which
 * WheelViewWin hands out and which is null while no view exists. Resize gives the pages the same
 * area above the tabs.
 */
#include "ui/charts/wheel_view.h"

#include <algorithm>

#include "appdata/language.h"
#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "ui/charts/chart_main_window.h"
#include "ui/charts/graph_windows.h"
#include "ui/charts/wheel_win.h"

namespace {
TWheelView* wheelView = nullptr;
}

TWheelView* WheelViewWin() { return wheelView; }

TWheelView::TWheelView(TChartMainWindow& main) : main_(main) {
    HelpContext = 38;
    wheelView = this;
    SetBounds(356, 170, MinWidth, 451);
    TabSet1.SetParent(this);
    TabSet1.Align = alBottom;
    TabSet1.SetHeight(TabHeight);
    TabSet1.Tabs = {"Horoscope", "Compatibility", "Element"};
    SetCaption(main_.Language().GetText(639));
    WheelWin = std::make_unique<TWheelWin>(main_);
    CompGraph = std::make_unique<TCompGraph>(main_);
    EMGraph = std::make_unique<TEMGraph>(main_);
    for (TControl* page : {static_cast<TControl*>(WheelWin.get()), static_cast<TControl*>(CompGraph.get()),
                           static_cast<TControl*>(EMGraph.get())})
        page->SetParent(this);
    TabSet1.SetTabIndex(0);
    TabSet1.OnChange = [this](TControl*) { TabSet1Change(); };
    // The index was set before the handler was attached, so the first page is brought up by a
    // direct call.
    TabSet1Change();
    Resize();
    ApplyLanguage();
    main_.Language().TranslateForm(*this);
}

TWheelView::~TWheelView() {
    main_.WheelViewClosed(LastRect());
    TWindowPlacement& placement = main_.Setup().Windows[wkWheelView];
    placement = CaptureWindowPlacement(this, placement);
    // Detached before the pages are released, so that a late tab change cannot reach a page that
    // is gone.
    TabSet1.OnChange = nullptr;
    CompGraph.reset();
    WheelWin.reset();
    EMGraph.reset();
    // Cleared only if it still points here, since a view created later would have registered
    // itself.
    if (wheelView == this) wheelView = nullptr;
}

void TWheelView::TabSet1Change() {
    const int tab = TabSet1.TabIndex();
    WheelWin->SetVisible(tab == 0);
    CompGraph->SetVisible(tab == 1);
    EMGraph->SetVisible(tab == 2);
    if (tab >= 0 && tab < int(TabSet1.Tabs.size())) SetCaption(TabSet1.Tabs[size_t(tab)]);
}

void TWheelView::Resize() {
    if (Width() < MinWidth || Height() < MinHeight) {
        // A size of 300 by 500 becomes 390 by 500, and this pass ends without laying out the
        // pages.
        SetBounds(Left(), Top(), std::max(Width(), MinWidth), std::max(Height(), MinHeight));
        return;
    }
    // The constructor sets the bounds before it creates the pages, so a resize can arrive while
    // they are null.
    if (!WheelWin || !CompGraph || !EMGraph) return;
    const int w = ClientWidth(), h = ClientHeight() - TabHeight;
    WheelWin->SetBounds(0, 0, w, h);
    CompGraph->SetBounds(0, 0, w, h);
    EMGraph->SetBounds(0, 0, w, h);
    WheelWin->SetWindowState(wsMaximized);
    CompGraph->Invalidate();
}

void TWheelView::ApplyLanguage() {
    if (EMGraph) EMGraph->ApplyLanguage();
    if (WheelWin) WheelWin->ApplyLanguage();
    const TLanguage& lang = main_.Language();
    TabSet1.Tabs = {lang.GetText(381), lang.GetText(1270), lang.GetText(1250)};
    TabSet1.Invalidate();
    // The caption is a copy of the current tab's title and has to be taken again once the titles
    // change.
    const int tab = TabSet1.TabIndex();
    if (tab >= 0) SetCaption(TabSet1.Tabs[size_t(tab)]);
}
