#pragma once

#include <stdexcept>

// A command line that port-test cannot run: the message says what is wrong with it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
