#pragma once

#include <stdexcept>
#include <string>

// Failures of platform operations surface as exceptions. The event loop shows the message of any
// that escapes a handler (except EAbort, which it drops silently).
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that does not convert to a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A read past the end of a byte stream.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// A socket operation that failed: bind, name lookup, connect, write.
class ESocketError : public Exception {
public:
    using Exception::Exception;
};

// Ends a handler without telling the user.
class EAbort : public Exception {
public:
    EAbort()
        : Exception("Operation aborted") {}
};
