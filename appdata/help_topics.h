#pragma once
// The program's help is a folder "Help" of HTML pages in the program folder,
// one page a topic, "index.html" the contents. A page marks each help context
// it covers with an empty anchor whose id is "context-" and the number, so
// that a window's help context finds its page and the place on it. A context
// that no page marks finds the contents. The pages of a language other than
// English lie in a folder of their own named by the language's code
// ("Help/GE/"); a language without its pages shows the English ones.

#include <string>

struct THelpTopic {
    std::string Page;    // the page's full path; empty when the folder has no contents page
    std::string Anchor;  // "context-N", or empty for the top of the contents
};

// The help folder of a program folder in a language ("UK", "GE", ...).
std::string HelpFolderOf(const std::string& programFolder, const std::string& language = "UK");
THelpTopic FindHelpTopic(const std::string& helpFolder, int context);
