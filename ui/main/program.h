#pragma once
// The program block: makes the main window, runs its start-up, shows it with
// the tip of the day and runs the message loop until File > Exit or the last
// window closes; then the shutdown. Returns the process's exit code.
//
// ZID_QUIT_WHEN_IDLE in the environment ends the program as soon as the main
// window is first idle, without the tip of the day (the start-up benchmark).

int RunZidProgram();
