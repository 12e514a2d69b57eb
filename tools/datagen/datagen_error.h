#pragma once

#include <stdexcept>
#include <string>

// A source file the generator cannot read or a value that does not fit.
class EDataGenError : public std::runtime_error {
public:
    explicit EDataGenError(const std::string& message) : std::runtime_error(message) {}
};
