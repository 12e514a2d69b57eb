#pragma once
// What a person would see as broken on the screen, read from the widget tree
// at the moment of a picture rather than from its pixels:
// - a label's, button's, check box's, group box's or tab's text that does
//   not fit its rectangle in the font it is drawn in (cut off);
// - two sibling controls that overlap (a label by the rectangle its text
//   takes); a control lying inside another sibling whole is drawn on it
//   (a picture, a frame, a panel) and counts only where both show text;
// - a control reaching out of its window, a window (or a child window of the
//   main window's area, or a pop-up menu) reaching off the screen;
// - a text a chart control draws itself (graph, dial, table) that overlaps
//   another one it draws or leaves the control;
// - a text of another language: a text shown equal to an English text (of
//   the numbered strings or of the language dictionary) where the shown
//   language has its own, different text for it, and no text of its own
//   that reads the same.
// The faults are kept once each, with the first picture they were seen on.

#include <map>
#include <set>
#include <string>

class QWidget;
class TControl;

// The user-interface texts of a language, as the program folder's sources
// hold them: numbered strings and the dictionary's captions by key.
struct TLanguageTexts {
    std::map<int, std::string> Strings;
    std::map<std::string, std::string> Captions;  // "section/key" -> caption
    // Reads data/strings/<code>.txt and data/program/Language/<code>.INI of
    // the source folder.
    static TLanguageTexts Read(const std::string& sourceFolder, const std::string& code);
};

class TScreenCheck {
public:
    // `language` is the shown language's code; "UK" and "US" have no other
    // language to be mixed with.
    TScreenCheck(const std::string& sourceFolder, const std::string& language);

    // Looks at every shown window; runs on the program's thread.
    void Look(const std::string& picture);
    // The faults seen, each with the picture it was first seen on.
    const std::map<std::string, std::string>& Faults() const { return faults_; }

    // True when `text` (as shown) is English left where the language has its own text.
    bool IsForeign(const std::string& text) const;

private:
    std::string picture_;
    std::map<std::string, std::string> faults_;
    // English texts the language replaces, and every text of the language.
    std::map<std::string, std::string> english_;  // shown English text -> the language's own
    std::set<std::string> own_;

    void Fault(const std::string& what);
    void LookAtWindow(QWidget* window, bool childWindow);
    void LookAtChildren(QWidget* window, QWidget* parent, bool scrolled);
    void LookAtText(const std::string& where, const std::string& text);
    void LookAtDrawnTexts(const std::string& what, TControl& control);
};

// A text as compared: without access-key marks, trailing dots, colons and
// blanks.
std::string ComparableText(const std::string& text);
