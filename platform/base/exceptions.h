#pragma once

#include <stdexcept>
#include <string>

// The exception classes of the class-library layer. Every one carries a
// message; catch `Exception` to catch them all.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that does not convert to the number or date asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Index out of range, or a duplicate refused by a sorted list.
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A file stream that cannot be created.
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A file stream that cannot be opened.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// ReadBuffer got fewer bytes than asked for.
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// WriteBuffer placed fewer bytes than asked for.
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// An ini file that cannot be written, or a name or value that cannot be stored in one.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// Picture bytes that no known picture format reads.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// An operation a control cannot carry out, such as placing it inside itself.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// The silent abort: ends an operation without a message; the message loop
// swallows it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};
