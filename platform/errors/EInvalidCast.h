#pragma once

#include "PlatformErrors.h"

// An object used as a class it is not, such as a control given an owner that is not a form.
class EInvalidCast : public Exception {
public:
    EInvalidCast()
        : Exception("Invalid class typecast") {}
};
