/*
 * Plays the user of the real program: RunProgram runs the program on the calling thread while a
 * second thread runs the scenario and a third ends the process if time runs out. The user's thread
 * does its work on widgets through calls queued on the application object. Looking goes through
 * OnProgramThread, which waits for the result; a click or key that may open a modal dialog goes
 * through Post, which does not wait, because such a dialog keeps the call from returning until it
 * closes. The flag gProgramEnded turns both into no-ops once the program has returned. SetUp has
 * to lay out the program's folder and environment before a run.
 */
#include "program_harness.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "platform/base/paths.h"
#include "platform/gui/application.h"
#include "platform/gui/control_widget.h"
#include "platform/gui/shape.h"
#include "ui/main/program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program did not answer: the test cannot go on, nor end the program.
[[noreturn]] void Hung(const std::string& what) {
    std::fprintf(stderr, "\nThe program hangs: %s. The scenario fails.\n", what.c_str());
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, which could wait for the stuck threads for ever;
    // it need not flush streams either, hence the fflush before it.
    std::_Exit(3);
}

// Waits for the work handed to the program's thread.
void Await(std::future<void>& done, TUser::Seconds limit, const std::string& what) {
    if (done.wait_for(limit) != std::future_status::ready) Hung(what);
    // The wait also ends when the work threw; get() then throws that exception again here, on the
    // waiting thread.
    done.get();
}

// Null counts as not shown, so results such as activeModalWidget() can be passed in unchecked.
bool Shown(const QWidget* w) { return w && w->isVisible(); }

// Every shown window: top-level windows and the child windows of the
// multiple-document area.
std::vector<QWidget*> ShownWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // An open menu is a top-level widget of its own and would otherwise turn up as a window.
        if (!Shown(w) || qobject_cast<QMenu*>(w)) continue;
        windows.push_back(w);
        // Child windows of the multiple-document area are not top-level, so they have to be looked
        // up inside their main window.
        for (QMdiSubWindow* child : w->findChildren<QMdiSubWindow*>())
            if (Shown(child)) windows.push_back(child);
    }
    return windows;
}

// Matches a part of the title without regard to case, so "tip" finds a window titled "Tip of the
// Day". A short title may therefore fit several windows, and the first found wins. Like the other
// helpers here that touch widgets, it must run on the program's thread.
QWidget* FindWindow(const std::string& title) {
    const QString wanted = QString::fromStdString(title);
    // The active (modal) window first, so a dialog wins over the main window.
    QWidget* active = QApplication::activeModalWidget();
    if (Shown(active) && active->windowTitle().contains(wanted, Qt::CaseInsensitive)) return active;
    for (QWidget* w : ShownWindows())
        if (w->windowTitle().contains(wanted, Qt::CaseInsensitive)) return w;
    return nullptr;
}

QMenuBar* MainMenuBar() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (Shown(w))
            for (QMenuBar* bar : w->findChildren<QMenuBar*>())
                if (Shown(bar)) return bar;
    return nullptr;
}

// The item's own caption is stripped by PlainCaption but `caption` is compared as given, with
// case: "E&xit..." is found by "Exit", not by "Exit...". Hidden items are passed over; disabled
// ones are found, and Menu checks for those itself.
QAction* FindAction(const QList<QAction*>& actions, const std::string& caption) {
    for (QAction* a : actions)
        if (a->isVisible() && !a->isSeparator() && PlainCaption(a->text()) == caption) return a;
    return nullptr;
}

// Text for failure messages: each caption is quoted and preceded by a space, so the list can
// follow straight after "among".
std::string CaptionList(const QList<QAction*>& actions) {
    std::string list;
    for (QAction* a : actions)
        if (!a->isSeparator()) list += " \"" + PlainCaption(a->text()) + "\"";
    return list;
}

// The menu of `path` (the menu bar's menu for one caption, then submenus).
QMenu* MenuAt(const std::vector<std::string>& path, std::string& problem) {
    // Walks the tree of actions and opens nothing, so it also finds menus that are closed at the
    // moment. An empty path gives null and leaves `problem` untouched, which is why MenuCaptions
    // reads the menu bar itself for that case.
    QMenuBar* bar = MainMenuBar();
    if (!bar) {
        problem = "no menu bar is shown";
        return nullptr;
    }
    QList<QAction*> actions = bar->actions();
    QMenu* menu = nullptr;
    for (const std::string& caption : path) {
        // `actions` holds the level reached so far: for {"Options", "Language"} first the menu
        // bar's entries, then those of the Options menu.
        QAction* a = FindAction(actions, caption);
        if (!a || !a->menu()) {
            problem = "no menu \"" + caption + "\" among" + CaptionList(actions);
            return nullptr;
        }
        menu = a->menu();
        actions = menu->actions();
    }
    return menu;
}

QPoint Centre(const QRect& r) { return r.center(); }

// Writes one line per non-empty text of the visible widgets inside the window. Lists and trees
// give all their entries, scrolled out of view or not, but a drop-down gives just its current one.
void CollectTexts(QWidget* window, std::string& out) {
    auto line = [&out](const QString& text) {
        if (!text.isEmpty()) out += text.toStdString() + "\n";
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) line(l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) line(b->text());
        if (auto* e = qobject_cast<QLineEdit*>(w)) line(e->text());
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) line(m->toPlainText());
        if (auto* c = qobject_cast<QComboBox*>(w)) line(c->currentText());
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i) line(list->item(i)->text());
        // The iterator also goes through the children of collapsed branches, so texts a user would
        // have to unfold are included.
        if (auto* tree = qobject_cast<QTreeWidget*>(w))
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                for (int c = 0; c < tree->columnCount(); ++c) line((*it)->text(c));
    }
}

// Written by the thread that runs the program and read by the user's thread, hence atomic.
// RunProgram clears it at its start, so one process can run several scenarios.
std::atomic<bool> gProgramEnded{false};

}  // namespace

// Reduces a caption to the words a scenario names it by: "&Search..." becomes "Search" and "First
// name:" becomes "First name". A caption of dots alone becomes empty, which ButtonCaptions takes
// as the sign to use the hint instead.
std::string PlainCaption(const QString& caption) {
    QString text = caption;
    text.remove('&');
    // Goes on while the last character is a dot, colon, ellipsis or space, so mixed endings such
    // as " : ..." go completely.
    while (!text.isEmpty() && (text.back() == '.' || text.back() == ':' || text.back() == QChar(0x2026) ||
                               text.back().isSpace()))
        text.chop(1);
    return text.trimmed().toStdString();
}

// ---- the user's hands: work on the program's thread

void TUser::Post(std::function<void()> work) {
    // The work runs after Post has returned, so it must capture by value and check again that its
    // window or widget still exists. Once the program has ended the work is dropped.
    if (gProgramEnded) return;
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

// Blocks until the work has run, so callers may capture their locals by reference. Calls queued
// this way are also served by the event loop of an open modal dialog. It must not be called from
// the program's thread, which would then wait for itself until Hung ends the process.
void TUser::OnProgramThread(const std::function<void()>& work) {
    // After the program's end nothing runs, and the callers return the values their results
    // started with.
    if (gProgramEnded) return;
    // A packaged_task cannot be copied; the shared pointer makes the lambda copyable and keeps the
    // task alive until it has run.
    auto task = std::make_shared<std::packaged_task<void()>>(work);
    std::future<void> done = task->get_future();
    QMetaObject::invokeMethod(
        qApp, [task] { (*task)(); }, Qt::QueuedConnection);
    Await(done, Seconds(20), "it did not answer within 20 s");
}

// Tries the test at least once, however short the limit, then again after pauses of 50 ms. The
// test runs on the program's thread, so it must not call TUser methods that wait for that thread
// themselves.
bool TUser::WaitUntil(const std::function<bool()>& test, Seconds limit) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    for (;;) {
        // Set anew in each round: when the program has ended the test is not run, `ok` stays false
        // and the wait ends with false.
        bool ok = false;
        OnProgramThread([&] { ok = test(); });
        if (ok) return true;
        if (gProgramEnded || Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Sleeps on the scenario's thread; the program goes on working meanwhile.
void TUser::Pause(Seconds time) { std::this_thread::sleep_for(time); }

// ---- what the user sees

TWindow TUser::WaitWindow(const std::string& title, Seconds limit) {
    TWindow found;
    // The test stores the window it found, so the one returned is the one that ended the wait,
    // with no second search.
    if (WaitUntil([&] { return (found = FindWindow(title)) != nullptr; }, limit)) return found;
    std::string shown;
    for (const std::string& t : WindowTitles()) shown += " \"" + t + "\"";
    // Records the failure but does not stop the scenario; callers have to check for null, usually
    // with ASSERT_TRUE.
    ADD_FAILURE() << "No window \"" << title << "\" came; shown:" << shown;
    return nullptr;
}

bool TUser::WaitWindowGone(const std::string& title, Seconds limit) {
    // A program that ends during the wait gives false here, not true, because the test can no
    // longer run.
    return WaitUntil([&] { return FindWindow(title) == nullptr; }, limit);
}

std::vector<std::string> TUser::WindowTitles() {
    std::vector<std::string> titles;
    OnProgramThread([&] {
        for (QWidget* w : ShownWindows()) titles.push_back(w->windowTitle().toStdString());
    });
    return titles;
}

// `other` is the window already open before the step: while it is still the modal one the wait
// goes on. A main window can be passed as well, as scenarios do for the first dialog.
TWindow TUser::WaitDialog(TWindow other, Seconds limit) {
    TWindow found;
    if (WaitUntil(
            [&] {
                QWidget* w = QApplication::activeModalWidget();
                if (!w || w == other.data() || !w->isVisible()) return false;
                found = w;
                return true;
            },
            limit))
        return found;
    std::string shown;
    for (const std::string& t : WindowTitles()) shown += " \"" + t + "\"";
    ADD_FAILURE() << "No modal dialog came; shown:" << shown;
    return nullptr;
}

std::string TUser::Title(TWindow window) {
    std::string title;
    OnProgramThread([&] {
        if (window) title = window->windowTitle().toStdString();
    });
    return title;
}

TWindow TUser::ActiveWindow() {
    TWindow w;
    OnProgramThread([&] {
        // A modal dialog comes first, as it is the one that takes the user's input; the result is
        // null when neither kind of window is active.
        w = QApplication::activeModalWidget();
        if (!w) w = QApplication::activeWindow();
    });
    return w;
}

std::string TUser::Texts(TWindow window) {
    std::string out;
    OnProgramThread([&] {
        if (window) CollectTexts(window, out);
    });
    return out;
}

// Draws the window into an image and compares its pixels with the top left one; a single different
// pixel makes it not blank. A window that is gone counts as blank.
bool TUser::IsBlank(TWindow window) {
    bool blank = true;
    OnProgramThread([&] {
        if (!window) return;
        const QImage image = window->grab().toImage();
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height() && blank; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != first) {
                    // The break leaves just the row; the loop over the rows ends by its own test
                    // of `blank`.
                    blank = false;
                    break;
                }
    });
    return blank;
}

// Gives x, y, width and height without the window's frame, or an empty vector when the window is
// gone. For a child window the position is relative to its parent.
std::vector<int> TUser::Geometry(TWindow window) {
    std::vector<int> g;
    OnProgramThread([&] {
        if (!window) return;
        const QRect r = window->geometry();
        g = {r.x(), r.y(), r.width(), r.height()};
    });
    return g;
}

bool TUser::MenuChecked(std::initializer_list<std::string> path) {
    // The last entry is the item and those before it are the menus: {"View", "Grid"} looks for
    // "Grid" in the menu "View". The path must not be empty, as the last entry is read without a
    // check.
    std::vector<std::string> menus(path.begin(), path.end() - 1);
    const std::string last = *(path.end() - 1);
    bool checked = false;
    std::string problem;
    OnProgramThread([&] {
        QMenu* menu = MenuAt(menus, problem);
        if (!menu) return;
        QAction* a = FindAction(menu->actions(), last);
        if (a)
            checked = a->isChecked();
        else
            problem = "no item \"" + last + "\" among" + CaptionList(menu->actions());
    });
    if (!problem.empty()) ADD_FAILURE() << problem;
    return checked;
}

std::vector<std::string> TUser::MenuCaptions(std::initializer_list<std::string> path) {
    std::vector<std::string> captions;
    std::string problem;
    OnProgramThread([&] {
        QList<QAction*> actions;
        // An empty path stands for the menu bar itself. Otherwise the last entry must have a
        // submenu, or the call records a failure and returns no captions.
        if (path.size() == 0) {
            if (QMenuBar* bar = MainMenuBar()) actions = bar->actions();
        } else if (QMenu* menu = MenuAt({path.begin(), path.end()}, problem)) {
            actions = menu->actions();
        }
        for (QAction* a : actions)
            if (a->isVisible() && !a->isSeparator()) captions.push_back(PlainCaption(a->text()));
    });
    if (!problem.empty()) ADD_FAILURE() << problem;
    return captions;
}

// ---- what the user does

void TUser::Menu(const std::vector<std::string>& items) {
    // A failed ASSERT leaves this method but not the scenario, which goes on with its next step.
    ASSERT_FALSE(items.empty());
    // The menu bar's entry opens the first menu.
    std::string problem;
    OnProgramThread([&] {
        QMenuBar* bar = MainMenuBar();
        QAction* a = bar ? FindAction(bar->actions(), items[0]) : nullptr;
        if (!a) {
            problem = bar ? "no menu \"" + items[0] + "\" among" + CaptionList(bar->actions())
                          : "no menu bar is shown";
            return;
        }
        // This click can be waited for, since a menu opened from the bar does not hold up the
        // click. The clicks on items below are posted, because a command may open a modal dialog.
        QTest::mouseClick(bar, Qt::LeftButton, {}, Centre(bar->actionGeometry(a)));
    });
    ASSERT_TRUE(problem.empty()) << problem;
    for (std::size_t i = 1; i < items.size(); ++i) {
        // The first i captions name the menu that must be open by now: for {"Options", "Language",
        // "English"} and i = 2 that is "Options", "Language", and the item clicked is "English".
        const std::vector<std::string> menus(items.begin(), items.begin() + long(i));
        // The menu is open; its item is clicked (an item with a submenu opens it).
        QMenu* shown = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            std::string ignored;
            // The reason for a miss is ignored, as the menu may just not be there yet; the ASSERT
            // reports it when the wait runs out.
            shown = MenuAt(menus, ignored);
            return shown && shown->isVisible();
        })) << "the menu \""
            << items[i - 1] << "\" did not open";
        // The item is checked in a step that is waited for, so a missing or disabled one can be
        // reported; the posted click could not report back.
        OnProgramThread([&] {
            QAction* a = FindAction(shown->actions(), items[i]);
            if (!a)
                problem = "no item \"" + items[i] + "\" among" + CaptionList(shown->actions());
            else if (!a->isEnabled())
                problem = "the item \"" + items[i] + "\" is disabled";
            // A user who misses the item closes the menus again.
            if (!problem.empty())
                while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
        ASSERT_TRUE(problem.empty()) << problem;
        const std::string caption = items[i];
        // The menu may be deleted before the posted click runs. The QPointer then turns null, and
        // the item is looked up anew by its caption.
        Post([shown = QPointer<QMenu>(shown), caption] {
            if (!shown) return;
            QAction* a = FindAction(shown->actions(), caption);
            if (a) QTest::mouseClick(shown, Qt::LeftButton, {}, Centre(shown->actionGeometry(a)));
        });
    }
    // The click runs the command; a modal dialog it opens keeps that click
    // going, so the scenario goes on at once and looks at what came.
    Pause(Seconds(0.05));
}

// Takes the first visible button whose stripped caption equals `caption`, so `caption` must come
// without "&" and closing dots.
void TUser::ClickButton(TWindow window, const std::string& caption) {
    bool found = false;
    OnProgramThread([&] {
        if (!window) return;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (b->isVisible() && PlainCaption(b->text()) == caption) {
                found = true;
                break;
            }
    });
    ASSERT_TRUE(found) << "no button \"" << caption << "\" in the window; it shows:\n" << Texts(window);
    // Searches again instead of keeping the button found above, which could be gone by the time
    // the posted work runs.
    Post([window, caption] {
        if (!window) return;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (b->isVisible() && PlainCaption(b->text()) == caption) {
                QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                return;
            }
    });
    Pause(Seconds(0.05));
}

void TUser::ClickAt(TWindow window, int x, int y, bool doubleClick, Qt::MouseButton button) {
    Post([window, x, y, doubleClick, button] {
        if (!window) return;
        // childAt gives the innermost visible widget at the point, or null where the window itself
        // lies bare; the window then takes the click.
        QWidget* target = window->childAt(x, y);
        if (!target) target = window;
        // The event needs the point in the target's own coordinates: a click at (50, 45) on a
        // child placed at (30, 40) becomes (20, 5).
        const QPoint p = target->mapFrom(window.data(), QPoint(x, y));
        if (doubleClick)
            QTest::mouseDClick(target, button, {}, p);
        else
            QTest::mouseClick(target, button, {}, p);
    });
    Pause(Seconds(0.05));
}

namespace {

// ButtonCaptions and ClickButtonAt share this order, so the position of a caption in the one is
// the index for the other as long as the same buttons stay visible.
std::vector<QAbstractButton*> ShownButtons(QWidget* window) {
    std::vector<QAbstractButton*> shown;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible()) shown.push_back(b);
    return shown;
}

}  // namespace

std::vector<std::string> TUser::ButtonCaptions(TWindow window) {
    std::vector<std::string> captions;
    OnProgramThread([&] {
        if (!window) return;
        for (QAbstractButton* b : ShownButtons(window)) {
            const std::string caption = PlainCaption(b->text());
            // A button that shows no words, or nothing but dots, is listed by its hint.
            captions.push_back(caption.empty() ? PlainCaption(b->toolTip()) : caption);
        }
    });
    return captions;
}

void TUser::ClickButtonAt(TWindow window, std::size_t index) {
    Post([window, index] {
        if (!window) return;
        const std::vector<QAbstractButton*> shown = ShownButtons(window);
        // An index past the last button does nothing and records no failure.
        if (index < shown.size())
            QTest::mouseClick(shown[index], Qt::LeftButton, {}, shown[index]->rect().center());
    });
    Pause(Seconds(0.05));
}

namespace {

// The window's shown tab strips with the widgets that show them.
std::vector<std::pair<QWidget*, TTabSet*>> TabStrips(QWidget* window) {
    std::vector<std::pair<QWidget*, TTabSet*>> strips;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (auto* shown = dynamic_cast<TControlWidget*>(w); shown && w->isVisible())
            if (auto* tabs = dynamic_cast<TTabSet*>(shown->owner_)) strips.emplace_back(w, tabs);
    return strips;
}

}  // namespace

// Adds up the tabs of all the window's shown strips; ClickTab counts its index through them in the
// same order.
int TUser::TabCount(TWindow window) {
    int count = 0;
    OnProgramThread([&] {
        if (window)
            for (const auto& strip : TabStrips(window)) count += int(strip.second->Tabs.size());
    });
    return count;
}

std::vector<std::string> TUser::TabCaptions(TWindow window) {
    std::vector<std::string> captions;
    OnProgramThread([&] {
        if (window)
            for (const auto& strip : TabStrips(window))
                captions.insert(captions.end(), strip.second->Tabs.begin(), strip.second->Tabs.end());
    });
    return captions;
}

// The index starts at 0 and runs on from strip to strip. Returns false, with no failure recorded,
// when the window is gone or has fewer tabs.
bool TUser::ClickTab(TWindow window, int index) {
    QPointer<QWidget> target;
    QPoint at;
    OnProgramThread([&] {
        if (!window) return;
        for (const auto& [widget, tabs] : TabStrips(window)) {
            if (index < int(tabs->Tabs.size())) {
                const TRect r = tabs->TabBounds(index);
                target = widget;
                at = QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
                return;
            }
            // Turns the index into one for the next strip: with strips of 3 and 2 tabs, index 4
            // passes the first as 4 - 3 = 1 and is the second tab of the second strip.
            index -= int(tabs->Tabs.size());
        }
    });
    if (!target) return false;
    Post([target, at] {
        if (target) QTest::mouseClick(target, Qt::LeftButton, {}, at);
    });
    Pause(Seconds(0.05));
    return true;
}

namespace {

// The widget that `fits` nearest to the right of the label captioned `label`
// on its row, or else nearest below it.
QWidget* BesideLabel(QWidget* window, const std::string& label, const std::function<bool(QWidget*)>& fits,
                     std::string& labels) {
    QLabel* l = nullptr;
    for (QLabel* candidate : window->findChildren<QLabel*>())
        if (candidate->isVisible()) {
            // Collects the captions of all visible labels, also after the match, so a failure
            // message can show what there was to choose from.
            labels += " \"" + PlainCaption(candidate->text()) + "\"";
            if (!l && PlainCaption(candidate->text()) == label) l = candidate;
        }
    if (!l) return nullptr;
    // The label's widget may be wider than its text: what a user sees ends
    // where the text ends.
    const QRect lr(l->mapTo(window, QPoint(0, 0)), l->size());
    // With a label 120 wide at x = 10 whose text takes 60, the text ends at 70, so a field at 80
    // counts as right of it although the label reaches 130. text() returns a copy, so removing the
    // "&" leaves the label unchanged.
    const int textRight = lr.left() + l->fontMetrics().horizontalAdvance(l->text().remove('&'));
    QWidget* found = nullptr;
    long best = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !fits(w)) continue;
        // Label and candidates may have different parents, so both are brought into the window's
        // coordinates before they are compared.
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        // On the label's row means that the centres differ by at most half the candidate's height
        // plus 4: for a field 20 high, 14 pixels up or down.
        const bool right =
            r.left() >= textRight - 2 && std::abs(r.center().y() - lr.center().y()) <= r.height() / 2 + 4;
        // Below: on the row just under the label, from its left edge on.
        const bool below =
            r.top() >= lr.bottom() - 4 && r.top() - lr.bottom() <= 30 && r.left() >= lr.left() - 4;
        if (!right && !below) continue;
        // The 10000 puts widgets below behind those on the right at usual window widths. A field
        // 300 to the right scores 300; one 5 below and 12 further right scores 10000 + 5000 + 12 =
        // 15012. The factor 1000 makes the nearer row count before the sideways distance.
        const long d =
            right ? r.left() - textRight : 10000 + 1000L * (r.top() - lr.bottom()) + r.left() - lr.left();
        // `best` means nothing until something is found, hence the test of `found`; at equal
        // distance the earlier widget stays.
        if (!found || d < best) {
            best = d;
            found = w;
        }
    }
    return found;
}

}  // namespace

void TUser::ClickEditBeside(TWindow window, const std::string& label) {
    QPointer<QWidget> edit;
    std::string labels;
    OnProgramThread([&] {
        if (!window) return;
        edit = BesideLabel(
            window, label,
            [](QWidget* w) {
                // An editable drop-down has a line edit inside it; that one is passed over so that
                // a plain field is taken.
                return qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget());
            },
            labels);
    });
    ASSERT_TRUE(edit) << "no edit field beside the label \"" << label << "\"; labels:" << labels;
    Post([edit] {
        if (!edit) return;
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
        // End, then Shift+Home: keys without a character, which no edit's
        // character filter takes away.
        QTest::keyClick(edit, Qt::Key_End);
        // The whole old content is selected now, so the text of a following Type replaces it
        // instead of being added to it.
        QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    });
    Pause(Seconds(0.05));
}

void TUser::ClickButtonBeside(TWindow window, const std::string& label, const std::string& caption) {
    QPointer<QWidget> button;
    std::string labels;
    OnProgramThread([&] {
        if (!window) return;
        button = BesideLabel(
            window, label,
            [&](QWidget* w) {
                // A button is known by its caption or, where it shows only
                // "...", by the hint that pops up over it.
                auto* b = qobject_cast<QAbstractButton*>(w);
                // The wanted caption is stripped as well, so "Search..." and "Search" both find
                // the button, unlike in ClickButton.
                const std::string wanted = PlainCaption(QString::fromStdString(caption));
                return b && (PlainCaption(b->text()) == wanted || PlainCaption(b->toolTip()) == wanted);
            },
            labels);
    });
    ASSERT_TRUE(button) << "no button \"" << caption << "\" beside the label \"" << label
                        << "\"; labels:" << labels;
    Post([button] {
        if (button) QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    });
    Pause(Seconds(0.05));
}

void TUser::ClickListEntry(TWindow window, const std::string& text, bool doubleClick) {
    bool found = false;
    OnProgramThread([&] {
        if (!window) return;
        for (QListWidget* list : window->findChildren<QListWidget*>()) {
            if (!list->isVisible()) continue;
            // Finds entries that contain the text, without regard to case, and takes the first one
            // in the first visible list that has any. A text that fits several entries has to be
            // made longer to reach a later one.
            const auto items = list->findItems(QString::fromStdString(text), Qt::MatchContains);
            if (items.isEmpty()) continue;
            found = true;
            // An entry scrolled out of view lies outside the viewport and the click would miss it,
            // so the list is scrolled before the click is posted.
            list->scrollToItem(items.first());
            return;
        }
    });
    ASSERT_TRUE(found) << "no list entry \"" << text << "\"; the window shows:\n" << Texts(window);
    Post([window, text, doubleClick] {
        if (!window) return;
        for (QListWidget* list : window->findChildren<QListWidget*>()) {
            if (!list->isVisible()) continue;
            const auto items = list->findItems(QString::fromStdString(text), Qt::MatchContains);
            if (items.isEmpty()) continue;
            // The rectangle is in the coordinates of the viewport, so the clicks go to the
            // viewport and not to the list widget around it.
            const QPoint p = list->visualItemRect(items.first()).center();
            if (doubleClick) {
                // The single click goes first, so that the entry is already selected when the
                // double click comes.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
            } else {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
            }
            return;
        }
    });
    Pause(Seconds(0.05));
}

void TUser::ChooseComboEntry(TWindow window, const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    // Looks the drop-down up afresh for each step, as it may be gone between them. It captures by
    // value because posted work uses it after this method has moved on. findText wants the whole
    // entry with its case, not a part as in ClickListEntry.
    auto comboOf = [window, wanted]() -> QComboBox* {
        if (window)
            for (QComboBox* combo : window->findChildren<QComboBox*>())
                if (combo->isVisible() && combo->findText(wanted) >= 0) return combo;
        return nullptr;
    };
    bool found = false;
    OnProgramThread([&] { found = comboOf() != nullptr; });
    ASSERT_TRUE(found) << "no drop-down with \"" << text << "\"; the window shows:\n" << Texts(window);
    Post([comboOf] {
        if (QComboBox* combo = comboOf())
            QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
    });
    bool open = false;
    // The arrow keys below go to the open list, so its view must be visible before they are sent.
    WaitUntil([&] {
        QComboBox* combo = comboOf();
        return open = combo && combo->view()->isVisible();
    });
    ASSERT_TRUE(open) << "the drop-down with \"" << text << "\" did not open";
    // In the open list the arrow keys go to the entry and Return takes it.
    Post([comboOf, wanted] {
        QComboBox* combo = comboOf();
        if (!combo) return;
        QAbstractItemView* view = combo->view();
        // Starts at the row marked in the open list, or at the drop-down's own current entry when
        // no row is marked.
        const int from = view->currentIndex().isValid() ? view->currentIndex().row() : combo->currentIndex();
        const int to = combo->findText(wanted);
        // Goes one key per row: from 2 to 5 is three times Down, from 5 to 2 three times Up. When
        // the entry is already the current one, Return alone is sent.
        for (int row = from; row != to; row += to > from ? 1 : -1)
            QTest::keyClick(view, to > from ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Return);
    });
    Pause(Seconds(0.05));
}

void TUser::Type(const std::string& text) {
    Post([text] {
        // The target is chosen once for the whole text, so all its letters go to the same widget
        // even if the focus moves while they are typed. With neither a focused widget nor an
        // active window the text is dropped.
        QWidget* target = QApplication::focusWidget();
        if (!target) target = QApplication::activeWindow();
        if (!target) return;
        // Letters beyond ASCII come as a keyboard of their script sends
        // them: a key event that carries the letter as its text.
        for (const QChar c : QString::fromStdString(text))
            if (c.unicode() < 128)
                QTest::keyClick(target, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    });
    Pause(Seconds(0.05));
}

void TUser::Key(int key, Qt::KeyboardModifiers modifiers) {
    Post([key, modifiers] {
        // An open pop-up menu has the keyboard, as it has on a real display.
        QWidget* target = QApplication::activePopupWidget();
        // Without a pop-up the focused widget gets the key; the modal dialog and then the active
        // window stand in when nothing has the focus, so Escape still reaches a dialog.
        if (!target) target = QApplication::focusWidget();
        if (!target) target = QApplication::activeModalWidget();
        if (!target) target = QApplication::activeWindow();
        if (target) QTest::keyClick(target, Qt::Key(key), modifiers);
    });
    Pause(Seconds(0.05));
}

void TUser::CloseBox(TWindow window) {
    Post([window] {
        // Posted and not waited for, as a window may answer its closing with a modal question.
        if (window) window->close();
    });
    Pause(Seconds(0.05));
}

// ---- the program under test

void ProgramScenario::SetUp() {
    // Each entry but the program file "zid" is copied: the scenario runs the program inside the
    // test's own process through RunZidProgram and needs just the data beside it.
    fs::create_directories(ProgramFolder());
    for (const auto& entry : fs::directory_iterator(ZID_PROGRAM_DIR))
        if (entry.path().filename() != "zid")
            fs::copy(entry.path(), ProgramFolder() + entry.path().filename().string(),
                     fs::copy_options::recursive);
    // The start clip would hold every start for its length; a scenario that
    // is about it puts it back (AddStartClip).
    fs::remove_all(ProgramFolder() + StartClipFolder);
    fs::create_directories(DocumentsFolder());
    // Home and settings point into the test's folder, so the program does not read or write those
    // of the person who runs the tests. This must happen before the program starts and looks them
    // up.
    setenv("HOME", HomeFolder().c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_.Path("home/.config").c_str(), 1);
    SetProgramFolder(ProgramFolder());
}

// HOME and XDG_CONFIG_HOME stay as SetUp left them; the next SetUp in the same process sets them
// anew.
void ProgramScenario::TearDown() { SetProgramFolder(""); }

void ProgramScenario::AddStartClip() {
    // Call it after SetUp, which removes the clip, and before the run. A second call throws,
    // because the copy does not overwrite files that are there.
    fs::copy(std::string(ZID_PROGRAM_DIR) + "/" + StartClipFolder, ProgramFolder() + StartClipFolder,
             fs::copy_options::recursive);
}

int ProgramScenario::Run(const std::function<void(TUser& user)>& scenario, std::chrono::seconds limit) {
    // The scenario starts with the main window up and the tip of the day closed by Escape.
    return RunProgram(scenario, TStart::AfterTip, limit);
}

int ProgramScenario::RunWithTip(const std::function<void(TUser& user)>& scenario,
                                std::chrono::seconds limit) {
    // The tip of the day stays open, so the scenario's first steps meet a modal dialog.
    return RunProgram(scenario, TStart::WithTip, limit);
}

int ProgramScenario::RunFromTheStart(const std::function<void(TUser& user)>& scenario,
                                     std::chrono::seconds limit) {
    // The scenario starts without waiting for the main window, so it can watch the start itself
    // and has to do its own waiting.
    return RunProgram(scenario, TStart::AtOnce, limit);
}

int ProgramScenario::RunProgram(const std::function<void(TUser& user)>& scenario, TStart start,
                                std::chrono::seconds limit) {
    // Must be cleared before the user's thread starts: left set by an earlier run, it would make
    // all the user's steps do nothing.
    gProgramEnded = false;
    // The user's hands post to the application object: it must be there
    // before the user starts (in a process of its own the program makes it).
    EnsureGuiApplication();
    // scenarioDone says that the scenario has returned; scenarioEnded says that the user's thread
    // has no more work for the program, which comes later when the program still has to be closed.
    std::atomic<bool> scenarioDone{false}, scenarioEnded{false};
    std::thread user([&] {
        // The destructor sets the flag on whichever return the thread takes, the early one below
        // included; without it the loop after the program's end would not stop.
        struct TEnd {
            std::atomic<bool>& flag;
            ~TEnd() { flag = true; }
        } end{scenarioEnded};
        TUser hands;
        // The main window is up and idle before the user starts.
        if (start == TStart::AtOnce || hands.WaitWindow("ZID", TUser::Seconds(30))) {
            // If no tip comes, WaitWindow records the failure and the scenario is run all the
            // same.
            if (start == TStart::AfterTip && hands.WaitWindow("Tip", TUser::Seconds(10))) {
                hands.Key(Qt::Key_Escape);
                EXPECT_TRUE(hands.WaitWindowGone("Tip")) << "Escape did not close the tip of the day";
            }
            scenario(hands);
        }
        scenarioDone = true;
        // A scenario that stopped early still ends the program, as a user would.
        const auto grace = Clock::now() + std::chrono::seconds(2);
        while (!gProgramEnded && Clock::now() < grace) hands.Pause(TUser::Seconds(0.05));
        if (gProgramEnded) return;
        std::string shown;
        for (const std::string& t : hands.WindowTitles()) shown += " \"" + t + "\"";
        ADD_FAILURE() << "The scenario left the program running; windows:" << shown
                      << "; the active one shows:\n"
                      << hands.Texts(hands.ActiveWindow());
        // Dialogs and menus left open would keep the click on File > Exit from the main window, so
        // up to three of them are closed first.
        for (int i = 0; i < 3; ++i) hands.Key(Qt::Key_Escape);
        hands.Menu({"File", "Exit"});
    });
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        const auto end = Clock::now() + limit;
        while (!finished && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Ends the whole process from this thread, as the one that runs the program may be the one
        // that is stuck.
        if (!finished) Hung("it still runs " + std::to_string(limit.count()) + " s after its start");
    });
    // Runs the program on the calling thread and returns when it has ended.
    const int result = RunZidProgram();
    gProgramEnded = true;
    // Work the user handed over before the end is answered still.
    while (!scenarioEnded) {
        // The user's thread may be waiting for work queued just before the flag was set. With the
        // program's loop gone nobody else would run it, and the wait would end in Hung after 20 s.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    user.join();
    // Set after the join, so the time limit also covers a scenario that goes on after the program
    // has ended.
    finished = true;
    watchdog.join();
    EXPECT_TRUE(scenarioDone);
    return result;
}
