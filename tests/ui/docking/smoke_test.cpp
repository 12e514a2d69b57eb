/*
 * Puts a toolbar and a tool window on a top dock, prints their places and sizes, then floats the
 * tool window and prints again; it compares nothing itself, so the numbers are there to be read
 * and a crash or exception is what fails it.
 */
#include "docking_fixture.h"

TEST_F(DockingTest, Smoke) {
    TDkDock* top = AddDock(dpTop, BoundLineBit(blTop) | BoundLineBit(blBottom));
    TDkToolbar* tb = AddToolbar(top, {{36, 36}, {36, 36}});
    TDkToolWindow* tw = AddToolWindow(top, 100, 32, 1);
    printf("dock %d,%d %dx%d\n", top->Left(), top->Top(), top->Width(), top->Height());
    printf("tb %d,%d %dx%d row %d\n", tb->Left(), tb->Top(), tb->Width(), tb->Height(), tb->DockRow());
    printf("tw %d,%d %dx%d row %d\n", tw->Left(), tw->Top(), tw->Width(), tw->Height(), tw->DockRow());
    TRect r = tb->WindowRect();
    printf("tb screen %d,%d showing %d\n", r.Left, r.Top, tb->Showing());
    tw->SetDockedTo(nullptr);
    r = tw->WindowRect();
    printf("tw float screen %d,%d %dx%d showing %d vis %d\n", r.Left, r.Top, r.Width(), r.Height(), tw->Showing(), tw->Visible());
    printf("dock %dx%d\n", top->Width(), top->Height());
}
