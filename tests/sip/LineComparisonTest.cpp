// What the check tells from the request as sent and as the echo saw it.
#include "LineComparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = SipLineChange::Kind;

// The tests address these lines by index: 1 is the Via, 6 the Contact, 8 the Content-Length, 11
// and 12 the o= and c= lines. The empty string at 9 becomes the blank line between head and body,
// so a line put in or taken out here shifts what the tests change.
const std::vector<std::string> Sent = {
    "INVITE sip:echo@192.0.2.10:5060 SIP/2.0",
    "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK1;rport",
    "From: <sip:port-test@192.0.2.10>;tag=1",
    "To: <sip:echo@192.0.2.10>",
    "Call-ID: 1@192.0.2.10",
    "CSeq: 1 INVITE",
    "Contact: <sip:port-test@192.0.2.10:5060;transport=udp>",
    "Content-Type: application/sdp",
    "Content-Length: 62",
    "",
    "v=0",
    "o=port-test 1 1 IN IP4 192.0.2.10",
    "c=IN IP4 192.0.2.10",
    "m=audio 49170 RTP/AVP 0",
};

// The last line gets its CRLF too, so a line added or removed at the end would not alter the one
// before it.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Works on a copy, so Sent stays the reference for the other cases; the index must lie within
// Sent.
std::vector<std::string> replaced(std::size_t index, const std::string& line) {
    auto lines = Sent;
    lines[index] = line;
    return lines;
}

TEST(LineComparison, EachRewrittenLineIsToldWhateverHeaderItIs) {
    // Runs parallel to Sent, index by index. Four entries (CSeq, Content-Type, the blank line and
    // v=0) equal the line sent and are skipped below, which leaves ten rewrites, each tried alone
    // in an otherwise unchanged message.
    const std::string rewrites[] = {
        "INVITE sip:echo@203.0.113.5:5060 SIP/2.0",
        "Via: SIP/2.0/UDP 203.0.113.5:5060;branch=z9hG4bK1;rport",
        "From: <sip:port-test@203.0.113.5>;tag=1",
        "To: <sip:echo@203.0.113.5>",
        "Call-ID: 1@203.0.113.5",
        "CSeq: 1 INVITE",
        "Contact: <sip:port-test@203.0.113.5:1024;transport=udp>",
        "Content-Type: application/sdp",
        "Content-Length: 64",
        "",
        "v=0",
        "o=port-test 1 1 IN IP4 203.0.113.5",
        "c=IN IP4 203.0.113.5",
        "m=audio 1026 RTP/AVP 0",
    };
    for (std::size_t i = 0; i < Sent.size(); ++i) {
        if (rewrites[i] == Sent[i])
            continue;
        const auto changes = changedLines(joined(Sent), joined(replaced(i, rewrites[i])));
        // Must stop the test on a wrong count, since the lines below read changes[0].
        ASSERT_EQ(changes.size(), 1u) << Sent[i];
        EXPECT_EQ(changes[0].kind, Kind::Changed);
        EXPECT_EQ(changes[0].sent, Sent[i]);
        EXPECT_EQ(changes[0].arrived, rewrites[i]);
    }
}

TEST(LineComparison, LinesAddedRemovedOrReorderedAreTold) {
    auto added = Sent;
    added.insert(added.begin() + 2, "Via: SIP/2.0/UDP 198.51.100.1:5060;branch=z9hG4bKalg");
    auto removed = Sent;
    removed.erase(removed.begin() + 6);
    auto moved = Sent;
    moved.erase(moved.begin() + 1);
    // With the Via gone, position 8 is the blank line, so the Via lands at the end of the head,
    // after Content-Length. It has passed seven lines, yet only two changes are expected.
    moved.insert(moved.begin() + 8, Sent[1]);
    const struct {
        std::vector<std::string> arrived;
        std::vector<SipLineChange> changes;
    } cases[] = {
        {Sent, {}},
        {added, {{Kind::Added, "", added[2]}}},
        {removed, {{Kind::Removed, Sent[6], ""}}},
        // The fewest changes: a line moved is removed and added, the lines it passed stay.
        {moved, {{Kind::Removed, Sent[1], ""}, {Kind::Added, "", Sent[1]}}},
    };
    for (const auto& c : cases) {
        const auto changes = changedLines(joined(Sent), joined(c.arrived));
        ASSERT_EQ(changes.size(), c.changes.size());
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].kind, c.changes[i].kind);
            EXPECT_EQ(changes[i].sent, c.changes[i].sent);
            EXPECT_EQ(changes[i].arrived, c.changes[i].arrived);
        }
    }
    // Bare line feeds for CRLF change no line.
    std::string bare = joined(Sent);
    // Erasing the CR leaves the LF at the same position, so the search can go on from there
    // without skipping a pair.
    for (auto at = bare.find("\r\n"); at != std::string::npos; at = bare.find("\r\n", at))
        bare.erase(at, 1);
    EXPECT_TRUE(changedLines(joined(Sent), bare).empty());
}

// What an ALG does to a call at once: several lines rewritten, a Via added, a line dropped. Each
// is told, and the lines between them as unchanged.
TEST(LineComparison, ManyRewritesAtOnceAreToldLineByLine) {
    auto arrived = Sent;
    arrived[0] = "INVITE sip:echo@203.0.113.5:5060 SIP/2.0";
    arrived[1] = "Via: SIP/2.0/UDP 203.0.113.5:5060;branch=z9hG4bK1;rport";
    arrived[6] = "Contact: <sip:port-test@203.0.113.5:5060;transport=udp>";
    arrived[8] = "Content-Length: 64";
    arrived[12] = "c=IN IP4 203.0.113.5";
    // The order of the edits matters: the rewrites above use the indices of Sent, and the o= line
    // has to go before the insertion at 1 moves it to 12.
    arrived.erase(arrived.begin() + 11); // o=
    arrived.insert(arrived.begin() + 1, "Via: SIP/2.0/UDP 198.51.100.1:5060;branch=z9hG4bKalg");
    // Lines of one run pair up in order, so the Via added on top reads as the first Via changed.
    const std::vector<SipLineChange> expected = {
        {Kind::Changed, Sent[0], arrived[0]}, {Kind::Changed, Sent[1], arrived[1]},
        {Kind::Added, "", arrived[2]},        {Kind::Changed, Sent[6], arrived[7]},
        {Kind::Changed, Sent[8], arrived[9]}, {Kind::Changed, Sent[11], arrived[12]},
        {Kind::Removed, Sent[12], ""},
    };
    // Between unchanged lines, two lines sent against three arrived give two changes and one
    // addition. Near the end, o= and c= were sent and only the new c= arrived, so o= reads as
    // changed into it and the old c= as removed.
    const auto changes = changedLines(joined(Sent), joined(arrived));
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].kind, expected[i].kind) << i;
        EXPECT_EQ(changes[i].sent, expected[i].sent) << i;
        EXPECT_EQ(changes[i].arrived, expected[i].arrived) << i;
    }
}

TEST(LineComparison, AContentLengthMatchesOnlyTheBodyThatCame) {
    const std::string head = "INVITE sip:a SIP/2.0\r\nVia: x\r\n";
    // A missing Content-Length counts as zero: it matches an empty body and not "abc". A value
    // that is no number is a mismatch even where the body has four bytes, and a body may be
    // neither longer nor shorter than the header says.
    const struct {
        std::string message;
        bool mismatch;
    } cases[] = {
        {head + "Content-Length: 4\r\n\r\nabcd", false},
        {head + "\r\n", false},
        {head + "Content-Length: 0\r\n\r\n", false},
        {head + "Content-Length: 4\r\n\r\nabcdef", true},
        {head + "Content-Length: 4\r\n\r\nab", true},
        {head + "\r\nabc", true},
        {head + "Content-Length: four\r\n\r\nabcd", true},
        // A head cut short has no length to match yet.
        {head + "Content-Length: 9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentLengthMismatch(c.message), c.mismatch) << c.message;
}

} // namespace
