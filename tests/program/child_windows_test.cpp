// The chart windows as children of the main window: opened from the View
// menu inside its client area, arranged by the Window menu, shown again
// after their close box, and the menu keys working while one is active.
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>

#include "program_harness.h"

namespace {

bool Overlap(const std::vector<int>& a, const std::vector<int>& b) {
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

TEST_F(ProgramScenario, ChartWindowsLiveInTheMainWindowAndTheWindowMenuArrangesThem) {
    const int result = Run([](TUser& user) {
        TWindow main = user.WaitWindow("Divuviva");
        ASSERT_TRUE(main);
        // The wheel view keeps a minimum size larger than a quarter of the area.
        const std::pair<std::string, std::string> views[] = {{"Planet Positions", "Planet Positions"},
                                                             {"House Cusps", "House Cusps"},
                                                             {"Symbol Explanation", "Symbols"},
                                                             {"Wheel Window", "Wheels"},
                                                             {"Name List", "Names"}};
        std::vector<TWindow> children;
        for (const auto& [item, title] : views) {
            user.Menu({"View", item});
            TWindow child = user.WaitWindow(title);
            ASSERT_TRUE(child) << item;
            children.push_back(child);
        }
        // Each is a child window of the main window, inside its client area.
        user.OnProgramThread([&] {
            const QRect area = main->rect();
            for (const TWindow& child : children) {
                ASSERT_TRUE(qobject_cast<QMdiSubWindow*>(child.data())) << child->windowTitle().toStdString();
                EXPECT_EQ(child->window(), main.data());
                const QRect inMain(child->mapTo(main.data(), QPoint(0, 0)), child->size());
                EXPECT_TRUE(area.contains(inMain)) << child->windowTitle().toStdString();
            }
        });
        user.Menu({"Window", "Tile"});
        for (size_t i = 0; i < children.size(); ++i)
            for (size_t j = i + 1; j < children.size(); ++j)
                EXPECT_FALSE(Overlap(user.Geometry(children[i]), user.Geometry(children[j])))
                    << user.Title(children[i]) << " and " << user.Title(children[j]) << " overlap";
        auto minimised = [&] {
            int count = 0;
            user.OnProgramThread([&] {
                for (const TWindow& child : children) count += child->isMinimized() ? 1 : 0;
            });
            return count;
        };
        user.Menu({"Window", "Minimize All"});
        EXPECT_EQ(minimised(), int(children.size()));
        user.Menu({"Window", "Restore All"});
        EXPECT_EQ(minimised(), 0);
        // A window closed by its close box comes back from the View menu.
        user.CloseBox(children[0]);
        EXPECT_TRUE(user.WaitWindowGone("Planet Positions"));
        user.Menu({"View", "Planet Positions"});
        EXPECT_TRUE(user.WaitWindow("Planet Positions"));
        // Alt+V opens the View menu while a child window is active.
        user.ClickAt(children[1], 30, 40);
        user.Key(Qt::Key_V, Qt::AltModifier);
        EXPECT_TRUE(user.WaitUntil([] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->title().remove('&') == "View";
        })) << "Alt+V opened no View menu";
        user.Key(Qt::Key_Escape);
        user.Key(Qt::Key_Escape);
        user.Menu({"File", "Exit"});
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
