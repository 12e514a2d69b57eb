#pragma once
// The exception of the chart calculation.

#include <stdexcept>
#include <string>

class EHoroscopeException : public std::runtime_error {
public:
  explicit EHoroscopeException(const std::string& message) : std::runtime_error(message) {}
};
