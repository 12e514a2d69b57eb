// The walk's check sees what a person would see as broken, and only that.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/gui/forms.h"
#include "screen_check.h"
#include "ui/charts/chart_tables.h"

namespace {

// A window of 300x200 with the controls `build` places, shown and checked as
// a screen of the language (German unless named); the faults seen.
std::string FaultsOf(const std::function<void(QWidget&)>& build, const std::string& language = "GE") {
    QWidget window;
    window.setWindowTitle("Drucken");
    window.setGeometry(50, 50, 300, 200);
    build(window);
    window.show();
    TScreenCheck check(ZID_SOURCE_DIR, language);
    check.Look("picture.png");
    std::string faults;
    for (const auto& [fault, picture] : check.Faults()) faults += fault + "\n";
    return faults;
}

QPushButton* Button(QWidget& parent, const char* text, int x, int y, int w = 90, int h = 30) {
    auto* b = new QPushButton(text, &parent);
    b->setGeometry(x, y, w, h);
    return b;
}

TEST(ScreenCheck, SeesCutTextsOverlapsStraysAndEnglish) {
    const struct {
        const char* what;
        std::function<void(QWidget&)> build;
        const char* fault;  // a part of the fault's text; empty: none
    } cases[] = {
        {"tidy", [](QWidget& w) { Button(w, "&Abbrechen", 10, 10), Button(w, "&OK", 10, 45); }, ""},
        {"cut caption", [](QWidget& w) { Button(w, "&Abbrechen", 10, 10, 30); }, "needs"},
        {"cut label",
         [](QWidget& w) {
             auto* l = new QLabel("Westlichste Länge:", &w);
             l->setGeometry(10, 10, 40, 20);
         },
         "needs"},
        {"overlap", [](QWidget& w) { Button(w, "&OK", 10, 10), Button(w, "&Hilfe", 10, 30); }, "overlap"},
        {"outside", [](QWidget& w) { Button(w, "&OK", 250, 10); }, "leaves its window"},
        {"English", [](QWidget& w) { Button(w, "&Manual", 10, 10); }, "is English"},
        {"German that reads as English", [](QWidget& w) { Button(w, "Layout", 10, 10); }, ""},
        {"the toolkit's English", [](QWidget& w) { Button(w, "Files of type:", 10, 10, 200); }, "is English"},
        {"the toolkit's German", [](QWidget& w) { Button(w, "Dateien des Typs:", 10, 10, 200); }, ""},
    };
    for (const auto& c : cases) {
        const std::string faults = FaultsOf(c.build);
        if (*c.fault)
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ":\n" << faults;
        else
            EXPECT_EQ(faults, "") << c.what;
    }
    // Greek, whose toolkit texts come with the program.
    const auto lookIn = [](const char* text) { return [text](QWidget& w) { Button(w, text, 10, 10, 200); }; };
    EXPECT_NE(FaultsOf(lookIn("Look in:"), "GR").find("is English"), std::string::npos);
    EXPECT_EQ(FaultsOf(lookIn("Αναζήτηση σε:"), "GR"), "");
}

// The texts a chart control draws itself: two apart are tidy; one over the
// other, or one beyond the control, is a fault.
TEST(ScreenCheck, SeesDrawnTextsOverEachOtherOrOutOfTheirControl) {
    const struct {
        const char* what;
        TPoint second;      // where the second text is drawn; the first at 10,10
        const char* fault;  // a part of the fault's text; empty: none
    } cases[] = {
        {"apart", {10, 60}, ""},
        {"over each other", {20, 14}, "over"},
        {"beyond the control", {190, 60}, "out of"},
    };
    for (const auto& c : cases) {
        TForm form;
        form.SetCaption("Aspekte");
        form.SetBounds(50, 50, 300, 200);
        TChartPaintBox box;
        box.SetParent(&form);
        box.SetBounds(10, 10, 200, 100);
        box.OnPaint = [&c](TCanvas& canvas) {
            canvas.TextOut(10, 10, "Sonne");
            canvas.TextOut(c.second.X, c.second.Y, "Mond");
        };
        form.Show();
        TScreenCheck check(ZID_SOURCE_DIR, "GE");
        check.Look("picture.png");
        std::string faults;
        for (const auto& [fault, picture] : check.Faults()) faults += fault + "\n";
        if (*c.fault)
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ":\n" << faults;
        else
            EXPECT_EQ(faults.find("draws"), std::string::npos) << c.what << ":\n" << faults;
    }
}

}  // namespace
