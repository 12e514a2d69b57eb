// Speed of the docking bars: one arrangement of a dock holding ten bars in
// three rows, and one step of a drag over two docks.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/gui/application.h"
#include "platform/gui/forms.h"
#include "platform/gui/mouse_capture.h"
#include "ui/docking/dk_dock.h"
#include "ui/docking/dk_tool_window.h"

namespace {

struct Docked {
    Docked() {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        EnsureGuiApplication();
        form.SetBounds(100, 80, 900, 500);
        form.Show();
        top = new TDkDock;
        top->SetParent(&form);
        left = new TDkDock;
        left->SetPosition(dpLeft);
        left->SetParent(&form);
        for (int i = 0; i < 10; ++i) {
            bars[i] = new TDkToolWindow;
            bars[i]->SetClientAreaSize(120 + 10 * i, 20 + 2 * (i % 3));
            bars[i]->SetRowAndPos(i % 3, 40 * i);
            bars[i]->SetParent(top);
        }
    }
    TForm form;
    TDkDock* top;
    TDkDock* left;
    TDkToolWindow* bars[10];
};

void BM_ArrangeTenBars(benchmark::State& state) {
    Docked d;
    int step = 0;
    // The dock's width changes each time, so bars slide back and forth.
    for (auto _ : state) d.top->SetBounds(0, 0, (++step & 1) ? 500 : 900, d.top->Height());
    state.counters["rows"] = d.top->MaxRowNumber() + 1;
}
BENCHMARK(BM_ArrangeTenBars);

void BM_DragStep(benchmark::State& state) {
    Docked d;
    TDkToolWindow* bar = d.bars[0];
    TRect w = bar->WindowRect();
    bar->MousePress(mbLeft, ssLeft, 5, 10);
    int step = 0;
    for (auto _ : state) {
        // Alternates between the top dock and the empty left dock.
        TPoint to = (++step & 1) ? Point(w.Left + 60, w.Top + 10) : Point(100, 300);
        bar->MouseMotion(ssLeft, to.X - w.Left, to.Y - w.Top);
    }
    KeyInput(VK_ESCAPE, true, 0);
}
BENCHMARK(BM_DragStep);

}  // namespace
