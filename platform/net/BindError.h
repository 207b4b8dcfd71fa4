#pragma once

#include "PlatformErrors.h"

#include <cstdint>
#include <string>
#include <string_view>

// The one wording of a UDP port that could not be bound, whatever stopped it.
inline ESocketError BindError(std::int32_t port, std::string_view reason) {
    return ESocketError("Could not bind UDP port " + std::to_string(port) + ": " +
                        std::string(reason));
}

// A port that another socket holds already: the one bind failure a user can mend by closing a
// program, so it has a type of its own.
class EPortHeld : public ESocketError {
public:
    using ESocketError::ESocketError;
};
