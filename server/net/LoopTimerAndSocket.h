#pragma once

#include <asio/basic_stream_socket.hpp>
#include <asio/basic_waitable_timer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>

// Sockets and timers bound to a worker's io_context by its own executor type: a third the size
// of Asio's type-erased default, which counts when ten thousand connections sit idle.
using LoopExecutor = asio::io_context::executor_type;
using LoopTimer =
    asio::basic_waitable_timer<std::chrono::steady_clock,
                               asio::wait_traits<std::chrono::steady_clock>, LoopExecutor>;
using LoopTcpSocket = asio::basic_stream_socket<asio::ip::tcp, LoopExecutor>;
