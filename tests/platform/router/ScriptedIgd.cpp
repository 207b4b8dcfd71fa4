/*
 * Answers HTTP requests as a scripted UPnP gateway, one exchange per connection. For a connection
 * the peer hands over, reply() reads the request: a GET gets the description in the chosen
 * delivery, and other requests are matched by their SOAPAction against the answers given at
 * construction. The static builders make complete HTTP answers as plain strings, so a test can
 * alter one before handing it in. Answers and options stay constant after construction, so replies
 * read them without a lock.
 */
#include "ScriptedIgd.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace {

// How often a read looks again for bytes while it waits.
constexpr int PollMs = 20;
// A request not complete within this time is answered as it stands.
constexpr std::chrono::seconds RequestLimit{5};

// How long a trickle pauses between its bytes.
constexpr std::chrono::milliseconds TricklePause{100};

// Begins inside the root element: description() puts the opening tag and any URLBase before it.
// The control URLs are relative, so that base decides which host gets the control requests.
const std::string DescriptionDevice =
    "<device>"
    "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
    "<serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>"
    "<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>"
    "<SCPDURL>/WANCfg.xml</SCPDURL>"
    "</service><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
    "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
    "<SCPDURL>/WANIPCn.xml</SCPDURL>"
    "</service></serviceList></device></root>\r\n";

// A short send counts as failure, like an error, which is what ends the endless deliveries once
// the client has gone. MSG_NOSIGNAL keeps a closed connection from killing the test program with
// SIGPIPE.
bool sendAll(int connection, const std::string& bytes) {
    return ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

// The request's head and as much of its body as its Content-Length says.
std::string readRequest(int connection) {
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + RequestLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t length = request.find("Content-Length:");
            // 15 is the length of "Content-Length:"; stoul skips the space and stops at the line's
            // end. A match beyond the head belongs to the body and counts as no length.
            const std::size_t body =
                length == std::string::npos || length > headEnd
                    ? 0
                    : std::stoul(request.substr(length + 15, headEnd - length - 15));
            // The 4 is the blank line: with headEnd 200 and a length of 300, the request is
            // complete at 504 bytes.
            if (request.size() >= headEnd + 4 + body)
                return request;
        }
        pollfd waitFor{connection, POLLIN, 0};
        if (::poll(&waitFor, 1, PollMs) <= 0)
            continue;
        char chunk[1024];
        const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
        // The client closed or the read failed: what has come so far is the request.
        if (got <= 0)
            break;
        request.append(chunk, static_cast<std::size_t>(got));
    }
    return request;
}

// The action a control request names in its SOAPAction header: "service#Action".
std::string actionOf(const std::string& request) {
    const std::size_t header = request.find("SOAPAction:");
    const std::size_t mark = request.find('#', header);
    if (header == std::string::npos || mark == std::string::npos)
        return {};
    // The name ends at the closing quote or the line's end:
    // "urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping" gives AddPortMapping.
    const std::size_t end = request.find_first_of("\"\r", mark);
    return request.substr(mark + 1, end - mark - 1);
}

} // namespace

// The peer is declared last, so the answers and options its callback reads exist before it and
// outlive it. The address comes from options_, as the parameter has been moved from.
ScriptedIgd::ScriptedIgd(std::map<std::string, std::string> answers, Options options)
    : answers_(std::move(answers))
    , options_(std::move(options))
    , peer_([this](ScriptedTcpPeer::Connection& connection) { reply(connection); },
            {.address = options_.address, .backlog = 4}) {}

std::string ScriptedIgd::descriptionUrl() const {
    return "http://" + options_.address + ":" + std::to_string(port()) + "/rootDesc.xml";
}

int ScriptedIgd::connections() const {
    return peer_.accepted();
}

std::string ScriptedIgd::description(const std::string& urlBase) {
    return httpAnswer("200 OK", "<?xml version=\"1.0\"?>\r\n"
                                "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
                                    (urlBase.empty() ? "" : "<URLBase>" + urlBase + "</URLBase>") +
                                    DescriptionDevice);
}

// The length is counted from the body given, so even XML cut short arrives as a complete HTTP
// answer.
std::string ScriptedIgd::httpAnswer(const char* status, const std::string& body) {
    return std::string("HTTP/1.1 ") + status +
           "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The arguments go in as they are, without escaping, so they must already be XML elements.
std::string ScriptedIgd::answer(const std::string& action, const std::string& arguments) {
    return httpAnswer("200 OK",
                      "<?xml version=\"1.0\"?>\r\n"
                      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                          action +
                          "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" +
                          arguments + "</u:" + action + "Response></s:Body></s:Envelope>\r\n");
}

// A UPnP error travels as HTTP 500 with its own code inside the fault: 714 here still gives status
// 500.
std::string ScriptedIgd::fault(int code, const std::string& description) {
    return httpAnswer(
        "500 Internal Server Error",
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
            std::to_string(code) + "</errorCode><errorDescription>" + description +
            "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>\r\n");
}

void ScriptedIgd::reply(const ScriptedTcpPeer::Connection& connection) const {
    const std::string request = readRequest(connection.fd());
    // A request without a readable action looks up the empty name; a name not in the map sends
    // nothing.
    if (request.starts_with("GET "))
        sendDescription(connection);
    else if (const auto scripted = answers_.find(actionOf(request)); scripted != answers_.end())
        sendAll(connection.fd(), scripted->second);
}

// Until the client gives up or the IGD is destroyed, for the answers that never end.
void ScriptedIgd::sendDescription(const ScriptedTcpPeer::Connection& connection) const {
    const std::string whole = options_.description.empty() ? description() : options_.description;
    switch (options_.delivery) {
    case Delivery::Whole:
        sendAll(connection.fd(), whole);
        return;
    case Delivery::EndlessBody:
        // With no Content-Length, the client can find the body's end only by the connection
        // closing, which the spaces that follow put off.
        if (!sendAll(connection.fd(), "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root>"))
            return;
        while (!connection.stopping() && sendAll(connection.fd(), std::string(4096, ' ')))
            ;
        return;
    case Delivery::EndlessHead:
        // The blank line that would end the head is never sent, only more header lines.
        if (!sendAll(connection.fd(), "HTTP/1.1 200 OK\r\n"))
            return;
        while (!connection.stopping() &&
               sendAll(connection.fd(), "X-Padding: " + std::string(4000, 'x') + "\r\n"))
            ;
        return;
    case Delivery::Trickle:
        // At 100 ms a byte, 1000 bytes take 100 seconds, though data keeps coming: a limit on
        // silence alone would not end the read. The stop is checked before each byte, so
        // destruction waits for about one pause.
        for (const char byte : whole) {
            if (connection.stopping() || !sendAll(connection.fd(), std::string(1, byte)))
                return;
            std::this_thread::sleep_for(TricklePause);
        }
        return;
    }
}
