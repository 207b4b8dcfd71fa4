// Feeds arbitrary routing tables to gatewayToward: the first 4 bytes are the address, the rest the
// text of /proc/net/route. It must never crash, and lines it cannot read must change nothing.
#include "RouteTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(std::uint32_t))
        return 0;
    std::uint32_t address;
    std::memcpy(&address, data, sizeof address);
    const std::string table(reinterpret_cast<const char*>(data) + sizeof address,
                            size - sizeof address);
    const auto gateway = gatewayToward(table, address);
    if (gatewayToward("Iface\tDestination\tno route\n" + table + "\neth0\tZZ\n", address) !=
        gateway) {
        std::fprintf(stderr, "lines that are no routes changed the gateway\n");
        std::abort();
    }
    return 0;
}
