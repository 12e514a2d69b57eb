#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A second process that is a fresh program: this test program started
// anew (fork and exec) in a child role instead of its tests. It shares no
// open file, lock or in-process table with the test that starts it.
//
//   ZID_CHILD_ROLE(OpenExclusively) {            // args: the command line after the role
//       auto f = TOsFile::Open(args.at(0), oaReadWrite, osExclusive);
//       ReportToParent(f != nullptr);              // and wait until the parent lets go
//       return 0;
//   }
//   TChildProcess child("OpenExclusively", {path});
//   ASSERT_TRUE(child.Ready());                    // the child holds the file now
//   ... check what the parent can do ...
//   EXPECT_EQ(0, child.Finish());

using TChildRole = int (*)(const std::vector<std::string>& args);

bool RegisterChildRole(const char* name, TChildRole role);

#define ZID_CHILD_ROLE(name)                                                                                 \
    static int name(const std::vector<std::string>& args);                                                   \
    [[maybe_unused]] static const bool name##Registered_ = RegisterChildRole(#name, name);                   \
    static int name([[maybe_unused]] const std::vector<std::string>& args)

// In a child: tells the parent the result so far, then waits until the
// parent calls Finish (or ends). Without a parent waiting, returns at once.
void ReportToParent(bool ok);

class TChildProcess {
public:
    TChildProcess(const std::string& role, const std::vector<std::string>& args);
    ~TChildProcess();  // finishes the child when that has not happened yet
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Waits for the child's report: what it passed to ReportToParent; false
    // when it ended without one.
    bool Ready();
    // Lets the child go on past its report, without waiting.
    void Go();
    // Lets the child go on and waits for its end: its exit code, or -1 when
    // it did not exit normally.
    int Finish();
    // Ends the child at once with SIGKILL, wherever it is, and reaps it.
    void Kill();

private:
    pid_t pid_ = -1;
    int ready_ = -1;  // the parent's ends of the two pipes
    int go_ = -1;
    int status_ = -2;
};

// Runs the child role when the command line asks for one (the program then
// ends with its result); returns otherwise. Called first thing in main.
void RunChildRoleIfAsked(int argc, char** argv);
