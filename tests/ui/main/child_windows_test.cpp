// The real main window's child windows and the services it gives them: the
// View menu opens the chart windows inside the client area, the Window menu
// arranges them, stored placements are kept inside the area, the menu bar's
// keys work while a child window is active, and the chart windows find the
// interpretation texts, the colour dialog, the bi-wheel and the toolbar's
// commands as the user meets them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>

#include "appdata/window_placement.h"
#include "appdata/zid_setup.h"
#include "astro/horoscope.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/mdi_area.h"
#include "print/printout.h"
#include "tests/ui/main/program_window.h"
#include "ui/charts/graph_windows.h"
#include "ui/charts/save_place.h"
#include "ui/charts/wheel_view.h"
#include "ui/charts/wheel_win.h"
#include "ui/interp/interp_codes.h"
#include "ui/interp/interp_win.h"
#include "ui/persons/atlas_dlg.h"
#include "ui/persons/name_dlg.h"
#include "ui/persons/win_names.h"

namespace {

// The child's frame lies inside the area's client rectangle.
bool Inside(const TMdiArea& area, TForm& child) {
    const TRect frame = child.WindowRect();
    const TPoint origin = area.ClientOrigin();
    return frame.Left >= origin.X && frame.Top >= origin.Y && frame.Right <= origin.X + area.ClientWidth() &&
           frame.Bottom <= origin.Y + area.ClientHeight();
}

bool Overlap(const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The frame of a child window, as the user sees it in the area.
QMdiSubWindow* FrameOf(TForm& child) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* frame = qobject_cast<QMdiSubWindow*>(w))
            if (frame->windowTitle() == QString::fromStdString(child.Caption())) return frame;
    return nullptr;
}

class ChildWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program.Started()); }
    TMainForm& Main() { return program.Form(); }
    TMdiArea& Area() { return *Main().MdiClient; }
    void Click(const char* item) { Main().Item(item)->Click(); }
    // Anna and Lars Berg of the sample persons as the couple of slots 1 and 2.
    void LoadCouple() {
        THoroscope& a = *Main().Chart(1);
        THoroscope& b = *Main().Chart(2);
        ASSERT_TRUE(Main().LoadPerson("Anna", "Berg", a));
        ASSERT_TRUE(Main().LoadPerson("Lars", "Berg", b));
        a.SetActive(false);
        b.SetActive(false);
        a.SetPartner(&b);
        b.SetPartner(&a);
        a.SetActive(true);
        b.SetActive(true);
    }

    TProgramWindow program;
};

TEST_F(ChildWindows, TheViewMenuOpensEachWindowOnceInsideTheClientArea) {
    const char* items[] = {"PlanetPositionGrid1", "HouseCuspPosition1", "AspectGrid1", "SymbolExplanation1",
                           "NameList1",           "WheelWindow1",       "Contacts1",   "Tension1"};
    int count = 0;
    for (const char* item : items) {
        Click(item);
        ++count;
        ASSERT_EQ(Area().MDIChildCount(), count) << item;
        TForm* child = Area().ActiveMDIChild();
        ASSERT_NE(child, nullptr) << item;
        EXPECT_TRUE(child->Showing()) << item;
        EXPECT_TRUE(Inside(Area(), *child)) << item;
        Click(item);  // a second time only brings it forward
        EXPECT_EQ(Area().MDIChildCount(), count) << item;
        EXPECT_EQ(Area().ActiveMDIChild(), child) << item;
    }
    // Closed by its frame, a window is shown again by its menu item.
    TForm* planets = Area().MDIChildren(0);
    ASSERT_NE(FrameOf(*planets), nullptr);
    FrameOf(*planets)->close();
    EXPECT_FALSE(planets->Showing());
    Click("PlanetPositionGrid1");
    EXPECT_TRUE(planets->Showing());
    EXPECT_EQ(Area().ActiveMDIChild(), planets);
}

TEST_F(ChildWindows, TheWindowMenuTilesCascadesMinimisesAndRestores) {
    for (const char* item : {"PlanetPositionGrid1", "HouseCuspPosition1", "SymbolExplanation1"}) Click(item);
    ASSERT_EQ(Area().MDIChildCount(), 3);
    auto children = [&] {
        std::vector<TForm*> all;
        for (int i = 0; i < Area().MDIChildCount(); ++i) all.push_back(Area().MDIChildren(i));
        return all;
    };
    Click("Tile1");
    const auto all = children();
    for (TForm* c : all) {
        EXPECT_EQ(c->WindowState(), wsNormal);
        EXPECT_TRUE(Inside(Area(), *c)) << c->Caption();
        for (TForm* d : all)
            if (c != d) EXPECT_FALSE(Overlap(c->WindowRect(), d->WindowRect())) << c->Caption();
    }
    Click("minimizeAll1");
    for (TForm* c : all) EXPECT_EQ(c->WindowState(), wsMinimized) << c->Caption();
    Click("RestoreAll1");
    for (TForm* c : all) EXPECT_EQ(c->WindowState(), wsNormal) << c->Caption();
    Click("Cascade1");
    EXPECT_NE(all[0]->WindowRect(), all[1]->WindowRect());
    for (TForm* c : all) EXPECT_TRUE(Inside(Area(), *c)) << c->Caption();
}

TEST_F(ChildWindows, StoredPlacementsOutsideTheAreaAreBroughtIn) {
    struct Case {
        TWindowKey key;
        const char* item;
        TWindowPlacement stored;
    } cases[] = {
        {wkPlanets, "PlanetPositionGrid1", {true, -400, 5000, 300, 200, 0}},
        {wkHouseCusps, "HouseCuspPosition1", {true, 3000, -50, 20000, 20000, 0}},
        {wkSymbols, "SymbolExplanation1", {true, 0, 0, 300, 200, 0}},
    };
    for (const Case& c : cases) {
        ZidSetup().Windows[c.key] = c.stored;
        Click(c.item);
        TForm* child = Area().ActiveMDIChild();
        ASSERT_NE(child, nullptr) << c.item;
        EXPECT_TRUE(Inside(Area(), *child)) << c.item;
        EXPECT_GT(child->Width(), 0);
        EXPECT_GT(child->Height(), 0);
    }
}

TEST_F(ChildWindows, MenuKeysWorkWhileAChildWindowIsActive) {
    Click("PlanetPositionGrid1");
    TForm* child = Area().ActiveMDIChild();
    ASSERT_NE(child, nullptr);
    QWidget* window = QApplication::activeWindow();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_V, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "Alt+V opened no menu";
    EXPECT_EQ(menu->title().toStdString(), Main().Item("View1")->Caption());
    menu->close();
}

TEST_F(ChildWindows, TheWheelViewOpensAsTheCoupleBiWheelAndLaysOutWhenResized) {
    LoadCouple();
    Click("WheelWindow1");
    TWheelView* view = WheelViewWin();
    ASSERT_NE(view, nullptr);
    TWheelWin& wheels = *view->WheelWin;
    EXPECT_EQ(wheels.WheelType, 7);
    EXPECT_TRUE(wheels.Wheel(1).DualMode());
    EXPECT_EQ(wheels.Panel(1).Caption(), wheels.OuterPrefix + "Anna");
    // Lars was born beyond the polar circle: his houses are Equal, and his name says so.
    EXPECT_EQ(wheels.Panel(2).Caption(), wheels.InnerPrefix + "Lars - " + Main().Language().GetText(1414));
    // The interpretation marks its entries on the bi-wheel.
    EXPECT_EQ(Main().WheelType(), 7);
    EXPECT_EQ(Main().Wheel(1), &wheels.Wheel(1));
    // Two wheels in a large view: side by side, each name by its wheel.
    wheels.MenuItemClick(TWheelWin::miBiWheel);
    ASSERT_EQ(wheels.WheelType, 2);
    view->SetBounds(10, 10, 1000, 800);
    const TRect w1 = wheels.Wheel(1).BoundsRect(), w2 = wheels.Wheel(2).BoundsRect();
    EXPECT_FALSE(Overlap(w1, w2));
    EXPECT_GE(w1.Left, 0);
    EXPECT_GE(w1.Top, 0);
    for (auto [wheel, panel] : {std::pair{w1, &wheels.Panel(1)}, std::pair{w2, &wheels.Panel(2)}}) {
        const TRect p = panel->BoundsRect();
        EXPECT_TRUE(p.Left >= wheel.Left && p.Right <= wheel.Right && p.Top >= wheel.Top &&
                    p.Bottom <= wheel.Bottom)
            << panel->Caption();
    }
    EXPECT_EQ(view->Left(), 10);
    EXPECT_EQ(view->Top(), 10);
    // Moved by its frame, then resized, it stays where the user put it.
    QMdiSubWindow* frame = FrameOf(*view);
    ASSERT_NE(frame, nullptr);
    frame->move(60, 40);
    EXPECT_EQ(view->Left(), 60);
    view->SetBounds(view->Left(), view->Top(), 600, 450);
    EXPECT_EQ(frame->pos(), QPoint(60, 40));
}

TEST_F(ChildWindows, TheGraphsFindTheInterpretationTexts) {
    LoadCouple();
    Main().SpeedButton8->Click();  // the toolbar's compatibility graph
    TWheelView* view = WheelViewWin();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->TabSet1.TabIndex(), 1);
    TCompGraph& graph = *view->CompGraph;
    std::string title, text;
    PushModalScript([&](TDialogForm& form) {
        auto& shown = dynamic_cast<TfrmInterp&>(form);
        title = shown.Edit3.Text();
        text = shown.Memo2.Empty() ? std::string() : shown.Memo2.Lines().front();
    });
    graph.BarClick(1, 0, 0, "Harmony", TPoint{0, 0});
    EXPECT_FALSE(title.empty());
    EXPECT_FALSE(text.empty());
    // The introduction of the graph comes from the texts too.
    ASSERT_FALSE(graph.Memo1.Empty());
    EXPECT_NE(graph.Memo1.Lines().front(), "Text not available");
    Main().mnuBtn1->Click();  // the toolbar's element graph
    EXPECT_EQ(view->TabSet1.TabIndex(), 2);
}

TEST_F(ChildWindows, BackgroundColoursAndPicturesComeFromTheCommonDialogs) {
    Click("NameList1");
    TWinNames& names = *Main().WinNames();
    PushColorDialogScript([](TColor& colour) {
        colour = RGB(10, 200, 30);
        return true;
    });
    names.BackgroundColorClick();
    EXPECT_EQ(names.Outline->Color(), RGB(10, 200, 30));
    // The wheel window's background picture comes from the open dialog.
    Click("WheelWindow1");
    TWheelWin& wheels = *WheelViewWin()->WheelWin;
    const std::string picture = program.Folder() + "bmps/SySun.bmp";
    PushOpenDialogScript([&](std::string& file) {
        file = picture;
        return true;
    });
    wheels.MenuItemClick(TWheelWin::miInsertPicture);
    ASSERT_NE(wheels.BackgroundImage, nullptr);
    EXPECT_EQ(wheels.BackgroundImage->Width(), 128);
    // The names list is the drag source the wheels accept.
    EXPECT_TRUE(Main().IsNamesList(names.Outline));
    EXPECT_FALSE(Main().IsNamesList(&names));
}

TEST_F(ChildWindows, TheToolbarFollowsItsTable) {
    // The menu toggle hides and shows the main menu.
    ASSERT_TRUE(Main().MainMenu1->Visible());
    Main().SpeedButton7->Click();
    EXPECT_FALSE(Main().MainMenu1->Visible());
    Main().SpeedButton7->Click();
    EXPECT_TRUE(Main().MainMenu1->Visible());
    // The aspect button opens the aspect grid, the compatibility and element buttons their graphs.
    Main().AspectBtn->Click();
    EXPECT_NE(Main().AspectsWindow(), nullptr);
    EXPECT_FALSE(Main().VideoButton->Visible());
    EXPECT_FALSE(Main().SpeedButton6->Visible());
    for (TmnuBtn* b : {Main().mnuZid, Main().OpenBtn, Main().SpeedButton19, Main().AspectBtn,
                       Main().SpeedButton8, Main().mnuBtn1, Main().HelpBtn, Main().SpeedButton7})
        EXPECT_TRUE(b->Enabled()) << b->Hint();
}

}  // namespace

namespace {

// The printout dialog's buttons reach the main window: the orb pop-up checks
// the main menu's item, the layout buttons open the chart layout editor on
// their page kind and "Page Layout" the page set-up dialog.
TEST_F(ChildWindows, ThePrintoutDialogUsesTheMainWindowsServices) {
    LoadCouple();
    std::vector<std::string> opened;
    auto record = [&opened](TDialogForm& form) {
        opened.push_back(form.Caption());
        form.SetModalResult(mrCancel);
    };
    PushModalScript([&](TDialogForm& form) {
        auto& printout = dynamic_cast<TPrintout&>(form);
        printout.Strong1->Click();
        PushModalScript(record);
        printout.Button8->Click();  // twin-wheel layout
        PushModalScript(record);
        printout.Button10->Click();  // page layout
        form.SetModalResult(mrCancel);
    });
    Click("PrintInterpretation1");
    EXPECT_TRUE(Main().Item("Strong1")->Checked());
    EXPECT_FALSE(Main().Item("Synastry1")->Checked());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_FALSE(opened[0].empty());
    EXPECT_FALSE(opened[1].empty());
    EXPECT_NE(opened[0], opened[1]);
}

}  // namespace

namespace {

// The interpretation shows a cross aspect's strength as one to three icons
// of each point, read from the program folder's pictures.
TEST_F(ChildWindows, StrengthIconsOfTheProgramFolderShowInTheInterpretation) {
    LoadCouple();
    Click("InterpretationWindow1");
    TInterpWin* win = Main().InterpWin();
    ASSERT_NE(win, nullptr);
    struct Case {
        int strength;
        bool second, third;
    } cases[] = {{40, false, false}, {60, true, false}, {90, true, true}};
    for (const Case& c : cases) {
        win->ShowPointMedia("SU", "+", c.strength, "MO");
        EXPECT_TRUE(win->Image1->Visible()) << c.strength;
        EXPECT_EQ(win->Image1M->Visible(), c.second) << c.strength;
        EXPECT_EQ(win->Image1R->Visible(), c.third) << c.strength;
        EXPECT_TRUE(win->Image2->Visible()) << c.strength;
        EXPECT_EQ(win->Image2L->Visible(), c.third) << c.strength;
    }
    win->ShowPointMedia("JU", "-", 90, "SA");  // points without pictures
    EXPECT_FALSE(win->Image1->Visible());
    EXPECT_FALSE(win->Image2->Visible());
}

}  // namespace

namespace {

// A cross aspect shown for partner 1 fills partner 2's box with the same
// contact seen from partner 2's side, and the entry is marked on the bi-wheel.
TEST_F(ChildWindows, ACrossAspectFillsTheCounterpartsBoxAndMarksTheBiWheel) {
    LoadCouple();
    Click("WheelWindow1");
    Click("InterpretationWindow1");
    TInterpWin* win = Main().InterpWin();
    ASSERT_NE(win, nullptr);
    int checked = 0;
    for (const TInterpEntry& e : win->Entries().Entries()) {
        const std::string& code = e.Code;
        if (e.Partner != 1 || code.size() != 7 || code[2] != 'X' || code.substr(0, 2) == code.substr(4, 2))
            continue;
        const std::string mutual = code.substr(4, 2) + "X" + code[3] + code.substr(0, 2) + "Z";
        std::string title, text;
        if (!Main().LookupInterpretation(mutual, title, text)) continue;
        win->ShowEntry(code);
        EXPECT_FALSE(win->Memo1->Empty()) << code;
        EXPECT_FALSE(win->Memo2->Empty()) << code << ": no counterpart " << mutual;
        ++checked;
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(Main().WheelType(), 7);
}

}  // namespace

namespace {

// In the person dialog an unknown state, once confirmed, opens the atlas
// editor on that state, and an unknown town the save-place dialog.
TEST_F(ChildWindows, UnknownPlacesOfThePersonDialogOpenTheAtlasAndSavePlaceDialogs) {
    std::string atlasState, savePlaceCaption;
    auto yes = [](TDialogForm& box) { box.SetModalResult(mrYes); };
    PushModalScript([&](TDialogForm& form) {
        auto& dialog = dynamic_cast<TNameDlg&>(form);
        dialog.BtnEditState->SetText("Atlantis");
        PushModalScript(yes);
        PushModalScript([&](TDialogForm& atlas) {
            atlasState = dynamic_cast<TAtlasDlg&>(atlas).BtnEditState->Text();
            atlas.SetModalResult(mrCancel);
        });
        dialog.BtnEditStateExit();
        dialog.BtnEditState->SetText("Denmark");
        dialog.BtnEditStateExit();
        dialog.BtnEditPlace->SetText("Nowhereby");
        PushModalScript(yes);
        PushModalScript([&](TDialogForm& save) {
            savePlaceCaption = dynamic_cast<TSavePlaceDlg&>(save).Caption();
            save.SetModalResult(mrCancel);
        });
        dialog.BtnEditPlaceExit();
        form.SetModalResult(mrCancel);
    });
    Click("Names1");
    EXPECT_EQ(atlasState, "Atlantis");
    EXPECT_EQ(savePlaceCaption, "Save Place");
}

}  // namespace
