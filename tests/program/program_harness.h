#pragma once
// Scenario tests of the real program: the program block (RunZidProgram) runs
// on the test's main thread over a temporary copy of the generated program
// folder, exactly as the program "zid" runs it, while the scenario runs on a
// thread of its own and acts like a user: it clicks menu items by their
// caption, finds windows by their title, presses keys and mouse buttons and
// reads what the windows show. It never calls into a window or swaps a
// service; every touch of the program goes through TUser, which hands its
// work to the program's thread as an event and waits for the answer with a
// time-out, so a hang fails the test instead of stalling it.
//
// Adding a scenario:
//
//   TEST_F(ProgramScenario, WhatTheUserDoes) {
//       Run([](TUser& user) {
//           user.Menu({"View", "Wheel Window"});        // captions as shown, without "&"
//           TWindow wheel = user.WaitWindow("Wheel");   // a window whose title holds this
//           EXPECT_FALSE(user.IsBlank(wheel));
//           user.Menu({"File", "Exit"});               // Run checks that the program ended
//       });
//   }
//
// The program starts with the tip of the day, which Run closes first (by
// Escape) unless the scenario is to see it (RunWithTip). The copy of the
// program folder leaves out the start clip, which would hold every start
// for its length, unless the scenario asks for it (AddStartClip). Run fails the test
// when the program is still running 60 s after the start (or the scenario's
// own limit); the stuck program is then ended with the test process.
// ProgramFolder() is the copy the program runs on; it stays for the whole
// test, so a scenario may run the program twice (a restart).

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/temp_folder.h"

// A top-level window of the program, as the scenario holds it (null: none).
using TWindow = QPointer<QWidget>;

class TUser {
public:
    using Seconds = std::chrono::duration<double>;

    // ---- what the user sees
    // Waits for a shown window whose title holds `title`; fails the test and
    // returns null when none comes within the time.
    TWindow WaitWindow(const std::string& title, Seconds limit = Seconds(15));
    // Waits until no shown window's title holds `title`; false when one stays.
    bool WaitWindowGone(const std::string& title, Seconds limit = Seconds(15));
    // The titles of the shown top-level windows.
    std::vector<std::string> WindowTitles();
    // Waits for a modal dialog other than `other` to be shown on top.
    TWindow WaitDialog(TWindow other = nullptr, Seconds limit = Seconds(15));
    std::string Title(TWindow window);
    // The window that has the keyboard focus (modal dialogs take it).
    TWindow ActiveWindow();
    // Every text the window shows in its labels, buttons, edits, lists and
    // grids, one line each.
    std::string Texts(TWindow window);
    // True while every pixel the window shows has one colour.
    bool IsBlank(TWindow window);
    // The window's place on the screen: left, top, width, height.
    std::vector<int> Geometry(TWindow window);
    // The caption of the main window's menu item at `path`, the checked state
    // of an item, the captions of a menu.
    bool MenuChecked(std::initializer_list<std::string> path);
    std::vector<std::string> MenuCaptions(std::initializer_list<std::string> path);

    // ---- what the user does
    // Opens the menus of `path` in the main window's menu bar one after the
    // other by mouse and clicks the last item. Captions are compared without
    // "&" and without a trailing "...".
    void Menu(std::initializer_list<std::string> path) { Menu(std::vector<std::string>(path)); }
    void Menu(const std::vector<std::string>& path);
    // Clicks the button captioned `caption` in the window.
    void ClickButton(TWindow window, const std::string& caption);
    // Clicks the window at a point of its client area (with the right
    // button: `button` Qt::RightButton).
    void ClickAt(TWindow window, int x, int y, bool doubleClick = false,
                 Qt::MouseButton button = Qt::LeftButton);
    // Clicks into the edit field nearest to the right of (or below) the label
    // captioned `label` and selects its text, so that typing replaces it.
    void ClickEditBeside(TWindow window, const std::string& label);
    // Clicks the button captioned `caption` nearest to the right of the label
    // captioned `label` (the "..." buttons of a form).
    void ClickButtonBeside(TWindow window, const std::string& label, const std::string& caption);
    // Clicks the list entry (list box or combo box drop-down) holding `text`.
    void ClickListEntry(TWindow window, const std::string& text, bool doubleClick = false);
    // The captions of the window's shown buttons in their order (a button
    // showing only "..." by its hint), and a click on the one at `index`.
    std::vector<std::string> ButtonCaptions(TWindow window);
    void ClickButtonAt(TWindow window, std::size_t index);
    // The number of tabs of the window's tab strips, in their order, and a
    // click on the tab at `index` of that count (false: no such tab).
    int TabCount(TWindow window);
    // The captions of those tabs, in the same order.
    std::vector<std::string> TabCaptions(TWindow window);
    bool ClickTab(TWindow window, int index);
    // Opens the drop-down of the window's combo box that holds the entry
    // `text` and clicks that entry.
    void ChooseComboEntry(TWindow window, const std::string& text);
    // Types text into whatever has the keyboard focus.
    void Type(const std::string& text);
    // Presses a key (Qt::Key), with modifiers, in the focused window (in an
    // open pop-up menu).
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Closes the window by its close box.
    void CloseBox(TWindow window);

    // Lets the program run for a while (the scenario sleeps).
    void Pause(Seconds time);
    // Waits until `test` (run on the program's thread) holds; false at the limit.
    bool WaitUntil(const std::function<bool()>& test, Seconds limit = Seconds(15));

    // Runs `work` on the program's thread and waits for it to end (for
    // reading what is shown; input goes through the calls above).
    void OnProgramThread(const std::function<void()>& work);

private:
    friend class ProgramScenario;
    void Post(std::function<void()> work);
};

class ProgramScenario : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program until it ends, with the scenario acting on it; fails
    // when the program has not ended `limit` after its start (the scenario
    // is expected to end it, by File > Exit). Returns the program's result.
    int Run(const std::function<void(TUser& user)>& scenario,
            std::chrono::seconds limit = std::chrono::seconds(60));
    // The same, with the tip of the day left for the scenario.
    int RunWithTip(const std::function<void(TUser& user)>& scenario,
                   std::chrono::seconds limit = std::chrono::seconds(60));
    // The same, with the scenario started at once, while the program starts
    // (its work runs whenever the starting program handles its events).
    int RunFromTheStart(const std::function<void(TUser& user)>& scenario,
                        std::chrono::seconds limit = std::chrono::seconds(60));

    std::string ProgramFolder() const { return folder_.Path("program/"); }
    // Puts the start clip into the copy of the program folder.
    void AddStartClip();
    static constexpr const char* StartClipFolder = "Media/Rur-3/Ravo-Dur/Start";
    // The user's documents folder of this test's home.
    std::string DocumentsFolder() const { return folder_.Path("home/Documents/"); }
    std::string HomeFolder() const { return folder_.Path("home/"); }

private:
    TTempFolder folder_;
    enum class TStart { AfterTip, WithTip, AtOnce };
    int RunProgram(const std::function<void(TUser& user)>& scenario, TStart start,
                   std::chrono::seconds limit);
};

// Strips "&" and trailing dots from a caption.
std::string PlainCaption(const QString& caption);
