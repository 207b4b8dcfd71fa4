#pragma once

#include "PcpMessage.h"

// A MAP request as the tool sends one: UDP 5060 of a lab computer for two hours.
inline Pcp::MapRequest examplePcpMapRequest() {
    Pcp::MapRequest request;
    request.client = {0x20, 0x01, 0x0d, 0xb8, 0, 0x6e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    request.nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    request.port = 5060;
    request.lifetime = 7200;
    return request;
}
