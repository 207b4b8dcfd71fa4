#pragma once

#include "SipCheck.h"

#include <string_view>
#include <vector>

// The lines of `arrived` that differ from those of `sent`, in order: a run of removed lines
// followed by added ones pairs up, line by line, as lines changed. Lines end in CRLF or LF.
std::vector<SipLineChange> changedLines(std::string_view sent, std::string_view arrived);

// True when the Content-Length of a message no longer counts the body after its header block
// (a message without one counts as having none).
bool contentLengthMismatch(std::string_view message);
