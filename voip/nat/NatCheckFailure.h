#pragma once

#include <stdexcept>
#include <string>

// A check could not run; what() says why, in words for the user.
class NatCheckFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user cancelled; every check stops where it is.
class NatCheckCancelled : public std::exception {};
