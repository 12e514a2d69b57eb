#pragma once
// The exception of the chart calculation.

#include <string>

#include "platform/base/exceptions.h"

class EHoroscopeException : public Exception {
public:
    using Exception::Exception;
};
