// The router's HTTP answers read from the bytes that came so far: whole, still to come, or
// unreadable; and the URLs and fields it gives, read whole or not at all.
#include "HttpReply.h"
#include "HttpUrl.h"
#include "RouterFields.h"

#include <gtest/gtest.h>

namespace {

using namespace std::literals;

TEST(HttpReply, TellsWhetherTheAnswerIsWholeByItsOwnMeasure) {
    // The rows with "Transfer-Encoding: chunked" pin down the chunk reader. Sizes are hex: "f"
    // takes the 15 bytes of "<a>01234567</a>", while "g" is refused before both 15 and 16 bytes.
    // Eight size digits pass ("00000002") and nine ("123456789") are Invalid although the
    // connection is still open. Text after ";" in a size line is skipped. Data that runs past its
    // size, as "<ab" does after 2, is Invalid at once, because no later byte can mend it.
    const struct {
        const char* bytes;
        // Whether the router has closed the connection, which decides what missing bytes mean.
        // With "Content-Length: 4" and "<a" the answer is Incomplete while open and Invalid once
        // closed. With no length at all the close itself marks the end, so "<a/>" goes from
        // Incomplete to Complete.
        bool closed;
        HttpReplyState state;
        // Compared for Complete rows alone, as is the body; the 0 and "" in the other rows are not
        // checked.
        int status;
        // Can be shorter than what came: a length of 2 before "abcd" gives "ab", and the chunks
        // "<a" and "/>" are joined to "<a/>" without their size lines.
        const char* body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>", false, HttpReplyState::Complete, 200,
         "<a/>"},
        {"HTTP/1.0 500 Internal Server Error\r\ncontent-length: 2\r\n\r\nabcd", false,
         HttpReplyState::Complete, 500, "ab"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a", false, HttpReplyState::Incomplete, 0,
         ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a", true, HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\n\r\n<a/>", false, HttpReplyState::Incomplete, 0, ""},
        {"HTTP/1.1 200 OK\r\n\r\n<a/>", true, HttpReplyState::Complete, 200, "<a/>"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a\r\n2;x=y\r\n/>\r\n0\r\n\r\n",
         false, HttpReplyState::Complete, 200, "<a/>"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a\r\n", false,
         HttpReplyState::Incomplete, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a\r\n", true,
         HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<ab\r\n0\r\n\r\n", false,
         HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n123456789\r\n", false,
         HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", true, HttpReplyState::Invalid, 0,
         ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4x\r\n\r\n<a/>", false, HttpReplyState::Invalid, 0,
         ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n<a/>", false,
         HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n", true, HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 2000 OK\r\n\r\n", true, HttpReplyState::Invalid, 0, ""},
        {"HTTP/2.0 200 OK\r\n\r\n", true, HttpReplyState::Invalid, 0, ""},
        {"ICY 200 OK\r\n\r\n", true, HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nX-Padding: xxxx", false, HttpReplyState::Incomplete, 0, ""},
        {"HTTP/1.1 200\r\nContent-Length: 4 \r\n\r\n<a/>", false, HttpReplyState::Complete, 200,
         "<a/>"},
        {"HTTP/1.1 20\r\n\r\n", true, HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 2001\r\n\r\n", true, HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000002\r\n<a\r\n0\r\n\r\n", false,
         HttpReplyState::Complete, 200, "<a"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nf\r\n<a>01234567</a>\r\n0\r\n\r\n",
         false, HttpReplyState::Complete, 200, "<a>01234567</a>"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ng\r\n<a>01234567</a>\r\n0\r\n\r\n",
         false, HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a", false,
         HttpReplyState::Incomplete, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<abc", false,
         HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ng\r\n<a>012345678</a>\r\n0\r\n\r\n",
         false, HttpReplyState::Invalid, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length:19\r\n\r\n<a>0123456789ab</a>", false,
         HttpReplyState::Complete, 200, "<a>0123456789ab</a>"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4a\r\n\r\n<a/>", false, HttpReplyState::Invalid, 0,
         ""},
        {"HTTP/1.1 200 OK\r\nX: y\r\nContent-Length: 4\r\n\r\n<a/>", false,
         HttpReplyState::Complete, 200, "<a/>"},
        {"HTTP/1.1 200 OK\r\n: y\r\n\r\n", true, HttpReplyState::Invalid, 0, ""},
    };
    for (const auto& row : cases) {
        // Rows with the same bytes differ in closed and in the state they expect, so the expected
        // state in a failure tells which of them it was.
        SCOPED_TRACE(row.bytes);
        // A new reply for each row, so that nothing an earlier row filled in can satisfy a later
        // one. Reading again into the same reply is left to the next test.
        HttpReply reply;
        EXPECT_EQ(readHttpReply(row.bytes, row.closed, reply), row.state);
        if (row.state == HttpReplyState::Complete) {
            EXPECT_EQ(reply.status, row.status);
            EXPECT_EQ(reply.body, row.body);
        }
    }
}

// As the exchange reads it: the same reply, read again as more bytes come.
TEST(HttpReply, ChunksReadAgainAsMoreComeAreTakenOnce) {
    // Ends after the first chunk and its line break, with no chunk of size 0 yet, so the answer is
    // well formed so far but not over.
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a\r\n";
    HttpReply reply;
    EXPECT_EQ(readHttpReply(head, false, reply), HttpReplyState::Incomplete);
    // The second read is given all the bytes from the start again, not just the new ones. A reader
    // that added to the body kept from the first read would end with "<a<a/>".
    EXPECT_EQ(readHttpReply(head + "2\r\n/>\r\n0\r\n\r\n", false, reply), HttpReplyState::Complete);
    EXPECT_EQ(reply.body, "<a/>");
}

// One URL and what must be read from it; an empty url means the text has to be refused. Both
// HttpUrl tests share this type through expectUrls.
struct UrlCase {
    const char* text;
    std::optional<HttpUrl> url;
};

// Reads each row for the one host family given, with N taken from the array itself. ASSERT_EQ
// leaves only this helper when it fails: the rows after it are skipped, but the calling test goes
// on with its own checks.
template <std::size_t N> void expectUrls(const UrlCase (&cases)[N], HostFamily family) {
    for (const UrlCase& row : cases) {
        SCOPED_TRACE(row.text);
        const auto url = readHttpUrl(row.text, family);
        ASSERT_EQ(url.has_value(), row.url.has_value());
        // Past the assertion both sides are empty or both are set, so this one check guards the
        // dereferences of url and of row.url below.
        if (!url)
            continue;
        EXPECT_EQ(url->host, row.url->host);
        EXPECT_EQ(url->port, row.url->port);
        EXPECT_EQ(url->path, row.url->path);
    }
}

TEST(HttpUrl, TakesOnlyHttpToANumericIpv4Host) {
    // What a URL leaves out is filled in: no port gives 80, no path gives "/", and "?x" straight
    // after the port becomes "/?x". Ports 0 and 65536 lie just outside the range taken. A space or
    // line break in the path is refused, since either one ends a part of an HTTP request line.
    const UrlCase cases[] = {
        {"http://192.0.2.1:5000/rootDesc.xml", HttpUrl{"192.0.2.1", 5000, "/rootDesc.xml"}},
        {"http://192.0.2.1/ctl", HttpUrl{"192.0.2.1", 80, "/ctl"}},
        {"http://192.0.2.1:49152", HttpUrl{"192.0.2.1", 49152, "/"}},
        {"http://192.0.2.1:5000?x", HttpUrl{"192.0.2.1", 5000, "/?x"}},
        {"https://192.0.2.1/", std::nullopt},
        {"http://router.lan/", std::nullopt},
        {"http://[2001:db8::1]/", std::nullopt},
        {"http://user@192.0.2.1/", std::nullopt},
        {"http://192.0.2.1:0/", std::nullopt},
        {"http://192.0.2.1:65536/", std::nullopt},
        {"http://192.0.2.1:80x/", std::nullopt},
        {"http://192.0.2.1/a b", std::nullopt},
        {"http://192.0.2.1/a\r\nX: y", std::nullopt},
    };
    expectUrls(cases, HostFamily::Ipv4);
}

// An IGD's IPv6 firewall control is reached at its IPv6 address, which the Host header names in
// brackets.
TEST(HttpUrl, TakesAnIpv6HostInBracketsWhereOneIsAsked) {
    // The host is kept without its brackets. A missing or unclosed bracket, other text right after
    // it, a zone such as "%25eth0" and a name in brackets are all refused. So is an IPv4 host,
    // bracketed or not: Ipv6 asks for that family instead of Ipv4, not as well as it.
    const UrlCase cases[] = {
        {"http://[2001:db8:6e::1]:34199/rootDesc.xml",
         HttpUrl{"2001:db8:6e::1", 34199, "/rootDesc.xml"}},
        {"http://[2001:db8::1]/ctl", HttpUrl{"2001:db8::1", 80, "/ctl"}},
        {"http://[2001:db8::1]", HttpUrl{"2001:db8::1", 80, "/"}},
        {"http://2001:db8::1/", std::nullopt},
        {"http://[2001:db8::1/", std::nullopt},
        {"http://[2001:db8::1]x/", std::nullopt},
        {"http://[2001:db8::1]:0/", std::nullopt},
        {"http://[fe80::1%25eth0]:5000/", std::nullopt},
        {"http://[192.0.2.1]/", std::nullopt},
        {"http://192.0.2.1/", std::nullopt},
        {"http://[router.lan]/", std::nullopt},
    };
    expectUrls(cases, HostFamily::Ipv6);
    // The way back from readHttpUrl: the brackets it took off are put on again for an IPv6 host,
    // so that the port's colon can be told from those of the address.
    EXPECT_EQ(hostHeader({"2001:db8::1", 5000, "/"}), "[2001:db8::1]:5000");
    EXPECT_EQ(hostHeader({"192.0.2.1", 5000, "/"}), "192.0.2.1:5000");
}

TEST(RouterFields, AreReadWholeOrNotAtAll) {
    EXPECT_EQ(readPortNumber("33001"), 33001);
    EXPECT_EQ(readPortNumber("65535"), 65535);
    // Each of these is near a port: a number with something before or after it, one just outside 1
    // to 65535, or nothing. "33001junk" must not pass as 33001 on the strength of its leading
    // digits.
    for (const char* notAPort : {"33001junk", "", "0", "65536", "+5060", " 5060", "-1", "5060 "})
        EXPECT_EQ(readPortNumber(notAPort), std::nullopt) << notAPort;
    EXPECT_TRUE(isDottedIpv4("198.51.100.10"));
    for (const std::string_view notAnAddress :
         {"198.51.100.10junk"sv, "198.51.100"sv, ""sv, " 198.51.100.10"sv, "198.51.100.256"sv,
          "2001:db8::1"sv, "198.51.100.10\0junk"sv})
        EXPECT_FALSE(isDottedIpv4(notAnAddress)) << notAnAddress;
    EXPECT_EQ(readUpnpBoolean("1"), true);
    EXPECT_EQ(readUpnpBoolean("true"), true);
    EXPECT_EQ(readUpnpBoolean("yes"), true);
    // An empty optional does not equal false, so these three also prove that the word was
    // understood, not merely that it was not taken for true.
    EXPECT_EQ(readUpnpBoolean("0"), false);
    EXPECT_EQ(readUpnpBoolean("false"), false);
    EXPECT_EQ(readUpnpBoolean("no"), false);
    EXPECT_EQ(readUpnpBoolean("1junk"), std::nullopt);
    EXPECT_EQ(readUpnpBoolean(""), std::nullopt);
}

} // namespace
