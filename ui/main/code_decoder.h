#pragma once
// The caption of an interpretation code in the user's language (the codes
// and their decoding: ui/interp/main_window.h).

#include <functional>
#include <string>

// The caption A + B + C of a code: first and second are the names of the
// charts the first and second point belong to, dict the dictionary lookup,
// own the possessive after a name (string 969). Cross codes of more than
// seven characters have none.
std::string CodeToCaption(const std::string& code, const std::string& first, const std::string& second,
                          const std::string& own, const std::function<std::string(const std::string&)>& dict);
