#pragma once

#include <optional>
#include <string>
#include <string_view>

// A router's HTTP answer, read from the bytes that came so far: its status and its body, the
// body's length told by Content-Length, chunks, or the end of the connection.
struct HttpReply {
    int status = 0;
    std::string body;
};

enum class HttpReplyState { Incomplete, Complete, Invalid };

// Whether `bytes` hold a whole answer yet (`closed`: the router has closed the connection, so
// what came is all that comes), and that answer once complete.
HttpReplyState readHttpReply(std::string_view bytes, bool closed, HttpReply& reply);
