/*
 * Checks that RequestReader recovers port numbers from a byte stream however the stream is cut.
 * Streams are built with EncodePingRequest and passed to feed in pieces; each call returns the
 * requests completed by that piece, while pendingBytes tells how much of an unfinished one is
 * held. One test walks through fixed cuts, the other compares random streams with the ports they
 * were made from.
 */
#include "RequestReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes streamOf(const std::vector<std::int32_t>& ports) {
    Bytes stream;
    for (const auto port : ports) {
        const auto request = EncodePingRequest(port);
        stream.insert(stream.end(), request.begin(), request.end());
    }
    return stream;
}

TEST(RequestReader, CutsAStreamIntoRequestsAcrossAnySplit) {
    RequestReader reader;
    const Bytes stream = streamOf({5060, 70000});
    EXPECT_TRUE(reader.feed(std::span(stream).first(3)).empty());
    EXPECT_EQ(reader.pendingBytes(), 3u);
    // A request takes four bytes, so the three held bytes and the first of these four complete
    // 5060, and the other three begin 70000.
    EXPECT_EQ(reader.feed(std::span(stream).subspan(3, 4)), (std::vector<std::int32_t>{5060}));
    EXPECT_EQ(reader.pendingBytes(), 3u);
    EXPECT_TRUE(reader.feed({}).empty());
    EXPECT_EQ(reader.feed(std::span(stream).subspan(7)), (std::vector<std::int32_t>{70000}));
    EXPECT_EQ(reader.pendingBytes(), 0u);
}

// Random streams of random requests plus 0-3 trailing bytes, fed in random pieces (empty pieces
// included): the reader must give back exactly the requests, in order, and hold the tail.
TEST(RequestReader, RandomStreamsInRandomSplitsGiveBackEveryRequest) {
    // The seed differs between runs, so a failure prints it for the same streams to be replayed.
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> anyPort(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int> byteValue(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::int32_t> ports(std::uniform_int_distribution<std::size_t>(0, 40)(random));
        for (auto& port : ports) {
            port = anyPort(random);
        }
        Bytes stream = streamOf(ports);
        // Three is the limit because a fourth trailing byte would complete one more request.
        const std::size_t trailing = std::uniform_int_distribution<std::size_t>(0, 3)(random);
        for (std::size_t i = 0; i < trailing; ++i) {
            stream.push_back(static_cast<std::uint8_t>(byteValue(random)));
        }
        RequestReader reader;
        std::vector<std::int32_t> read;
        for (std::size_t at = 0; at < stream.size();) {
            // An empty piece leaves `at` unchanged, so the loop just draws again.
            const std::size_t piece = std::min(
                stream.size() - at, std::uniform_int_distribution<std::size_t>(0, 9)(random));
            const auto got = reader.feed(std::span(stream).subspan(at, piece));
            read.insert(read.end(), got.begin(), got.end());
            at += piece;
        }
        ASSERT_EQ(read, ports) << "round " << round;
        ASSERT_EQ(reader.pendingBytes(), trailing) << "round " << round;
    }
}

} // namespace
