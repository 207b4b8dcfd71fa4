#pragma once

#include "Deadline.h"
#include "HttpUrl.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// How an IGD answered one control action.
struct SoapAnswer {
    // UPNPCOMMAND_SUCCESS, the UPnP error the IGD gave, UPNPCOMMAND_HTTP_ERROR when no whole
    // answer came, or UPNPCOMMAND_INVALID_RESPONSE when what came cannot be read.
    int code = 0;
    // Each asked result the answer holds, as it holds it.
    std::map<std::string, std::string> values;
};

using SoapArguments = std::vector<std::pair<std::string, std::string>>;

// Calls `action` of `service` at its control URL, bounded like every HTTP exchange with the
// router; the answer is read by miniupnpc's parser once it is known to be well-formed XML. The
// call leaves from `source` when one is named.
SoapAnswer callSoap(const HttpUrl& control, const std::string& service, const std::string& action,
                    const SoapArguments& arguments, const std::vector<std::string>& results,
                    const Deadline& deadline, const std::string& source = {});
