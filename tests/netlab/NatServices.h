#pragma once

#include "LabFixture.h"

// The STUN services the NAT check is measured against in the lab, each with the second address
// RFC 5780's mapping and filtering tests need: port-test-server's own responder on `server` (what
// a deployment runs), and Debian's coturn on `server-b`, the reference.
namespace NatServices {

inline constexpr char ServerSecondAddress[] = "203.0.113.12";
inline constexpr char ServerBSecondAddress[] = "203.0.113.13";

// port-test-server on `server`, its test port and STUN on both addresses (3478 and 3479).
ServerProcess& startOwn(LabScene& scene);

} // namespace NatServices
