#pragma once

#include "EchoRecord.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// One answer from the SIP echo, as the check reads it.
struct EchoAnswer {
    std::optional<unsigned> sequence; // its CSeq number, which names the request it answers
    std::optional<EchoRecord> record; // none: not an echo, and `problem` says why
    std::string problem;
    // A 503: the echo's limit for this source, and its Retry-After.
    std::optional<std::chrono::seconds> refusedFor;
};

// `response` is one whole SIP message.
EchoAnswer readEchoAnswer(std::string_view response);
