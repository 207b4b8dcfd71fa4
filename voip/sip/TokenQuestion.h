#pragma once

#include "CheckSocket.h"
#include "RefusalNotice.h"

#include <optional>
#include <string>

// Asks the test server's control port for the token that lets its echo answer over UDP.
struct TokenAnswer {
    enum class Kind { Token, Unreachable, TooOld, Refused, Cancelled };
    Kind kind = Kind::Unreachable;
    std::string token;
    std::string detail;    // Unreachable: why
    RefusalNotice refusal; // Refused
};

TokenAnswer askForToken(const sockaddr_in& server, std::chrono::milliseconds connectTimeout,
                        std::chrono::milliseconds answerTimeout, const std::atomic<bool>& cancel);
