/*
 * Runs a libmicrohttpd daemon whose thread calls back into the functions here: answer() serves
 * requests, watchConnection() reports connections to the time limit, and keepLibraryMessage()
 * stores the library's messages. Each gets a raw pointer handed over in start(), so the metrics
 * and this object must stay where they are until the destructor has stopped the daemon.
 */
#include "MetricsEndpoint.h"

#include <microhttpd.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string_view>

namespace {

constexpr std::string_view MetricsPath = "/metrics";
constexpr std::string_view NotFound = "Not found: only GET /metrics is served here.\n";

MHD_Result reply(MHD_Connection* connection, unsigned status, std::string_view body,
                 std::string_view contentType) {
    // The body may be a temporary that dies when the caller returns, as render()'s result does,
    // while the library sends later; so it must copy. The const_cast only suits the C signature.
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    // MHD_NO makes the library close the connection without an answer.
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            std::string(contentType).c_str());
    // One request per connection, so a connection's time limit is its request's.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Queueing took a reference of its own, so this gives up only ours and the response lives
    // until it is sent.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result answer(void* metrics, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*uploadData*/,
                  std::size_t* /*uploadDataSize*/, void** /*requestState*/) {
    // The library leaves out the body of an answer to HEAD.
    const std::string_view asked(method);
    // The library splits off the query string first, so "/metrics?x=1" matches too.
    if ((asked == MHD_HTTP_METHOD_GET || asked == MHD_HTTP_METHOD_HEAD) && url == MetricsPath) {
        return reply(connection, MHD_HTTP_OK, static_cast<const Metrics*>(metrics)->render(),
                     Metrics::ContentType);
    }
    return reply(connection, MHD_HTTP_NOT_FOUND, NotFound, "text/plain; charset=utf-8");
}

// The library tells when a connection starts and ends, on its own thread.
void watchConnection(void* timeLimit, MHD_Connection* connection, void** /*context*/,
                     MHD_ConnectionNotificationCode event) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) {
        return;
    }
    auto* limit = static_cast<ConnectionTimeLimit*>(timeLimit);
    // Closing is the only other event. Both ends report the same descriptor, which is what ties
    // them together.
    if (event == MHD_CONNECTION_NOTIFY_STARTED) {
        limit->opened(info->connect_fd);
    } else {
        limit->closed(info->connect_fd);
    }
}

} // namespace

MetricsEndpoint::MetricsEndpoint(const Metrics& metrics, MetricsEndpointLimits limits)
    : metrics(metrics)
    , limits(limits)
    , timeLimit(limits.requestTime) {}

MetricsEndpoint::~MetricsEndpoint() {
    // Null when start() was not called or failed. Stopping joins the library's thread, so no
    // callback can reach the members destroyed after this.
    if (daemon != nullptr) {
        MHD_stop_daemon(daemon);
    }
}

bool MetricsEndpoint::start(const asio::ip::tcp::endpoint& address, std::string& failure) {
    // With a channel of its own between threads, stopping wakes the library's thread at once
    // instead of when its next connection times out.
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_USE_ITC;
    // Like the main listener: [::] takes IPv4 peers too.
    if (address.address().is_v6()) {
        flags |= MHD_USE_DUAL_STACK;
    }
    // The options are variadic: each tag must be followed by a value of exactly the type the
    // library reads, hence the cast of the timeout's wider count, and MHD_OPTION_END must close
    // the list.
    daemon = MHD_start_daemon(
        flags, address.port(), nullptr, nullptr, answer, const_cast<Metrics*>(&metrics),
        MHD_OPTION_SOCK_ADDR, address.data(), MHD_OPTION_CONNECTION_LIMIT, limits.connections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.requestBytes, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.idleTimeout.count()), MHD_OPTION_NOTIFY_CONNECTION,
        watchConnection, &timeLimit, MHD_OPTION_EXTERNAL_LOGGER, keepLibraryMessage, this,
        MHD_OPTION_END);
    // The library logs the cause during the start call, so lastMessage already holds it here; if
    // it logged nothing, the failure names the address alone.
    if (daemon == nullptr) {
        std::ostringstream message;
        message << "cannot serve metrics on " << address;
        const std::lock_guard lock(messageMutex);
        if (!lastMessage.empty()) {
            message << ": " << lastMessage;
        }
        failure = message.str();
        return false;
    }
    return true;
}

// Gives 0 until start() has succeeded.
std::uint16_t MetricsEndpoint::port() const {
    if (daemon == nullptr) {
        return 0;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info == nullptr ? 0 : info->port;
}

void MetricsEndpoint::keepLibraryMessage(void* endpoint, const char* format, va_list arguments) {
    // Longer messages are cut to 511 characters. Trailing line breaks and full stops go, so that
    // the text can end the failure message: "Failed to bind.\n" becomes "Failed to bind".
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string_view message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '.')) {
        message.remove_suffix(1);
    }
    auto* self = static_cast<MetricsEndpoint*>(endpoint);
    const std::lock_guard lock(self->messageMutex);
    self->lastMessage = message;
}
