// A NAT-PMP datagram is read by libnatpmp only when it is a whole answer to what was asked.
#include "NatPmpAnswer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using NatPmpAnswer::MapUdp;
using NatPmpAnswer::PublicAddress;

TEST(NatPmpAnswer, IsWholeOnlyWithEveryFieldOfWhatWasAsked) {
    const std::vector<std::uint8_t> address{0, 128, 0, 0, 0, 0, 0, 60, 203, 0, 113, 7};
    // Opcode 129, the same result and epoch, then internal port 0x13c4 (5060), external port 5060
    // and a lifetime of 0x1c20 (7200 s): 16 bytes.
    const std::vector<std::uint8_t> mapping{0,    129,  0,    0,    0, 0, 0,    60,
                                            0x13, 0xc4, 0x13, 0xc4, 0, 0, 0x1c, 0x20};
    // A refusal is whole without the fields of a success: four bytes with result 3 are enough. The
    // result {1, 0} is 256, so its high byte must count too, or that answer would look like a
    // success cut short.
    const struct {
        const char* name;
        std::vector<std::uint8_t> datagram;
        std::uint8_t opcode;
        bool whole;
    } cases[] = {
        {"address", address, PublicAddress, true},
        {"address, a byte short", {address.begin(), address.end() - 1}, PublicAddress, false},
        {"address, for a mapping", address, MapUdp, false},
        {"mapping", mapping, MapUdp, true},
        {"mapping, a byte short", {mapping.begin(), mapping.end() - 1}, MapUdp, false},
        {"mapping, of another port",
         {0, 129, 0, 0, 0, 0, 0, 60, 0x13, 0xc5, 0x13, 0xc4, 0, 0, 0x1c, 0x20},
         MapUdp,
         false},
        {"version 1", {1, 128, 0, 0, 0, 0, 0, 60, 203, 0, 113, 7}, PublicAddress, false},
        {"a refusal, result only", {0, 128, 0, 3}, PublicAddress, true},
        {"a refusal with its epoch", {0, 128, 1, 0, 0, 0, 0, 60}, PublicAddress, true},
        {"a refusal, cut in its result", {0, 128, 0}, PublicAddress, false},
        {"nothing", {}, PublicAddress, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // 5060 is the internal port a mapping must name, so the row with 0x13c5 (5061) fails. An
        // address answer has no port to compare.
        EXPECT_EQ(NatPmpAnswer::isWhole(row.datagram, row.opcode, 5060), row.whole);
    }
}

} // namespace
