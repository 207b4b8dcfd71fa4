#pragma once

#include "LoopTimerAndSocket.h"

#include <asio/io_context.hpp>

#include <chrono>
#include <map>
#include <memory>

// The read deadlines of one worker's waiting connections, kept by one timer: a timer and a
// pending wait for each idle connection took more memory than the rest of its state. `Reader` is
// what waits for bytes (a connection, which this layer does not know), told by a call of its
// readDeadlinePassed(): a template rather than an interface, so a connection carries no vtable
// pointer and the call is not made through one (the sanitizer's check of such a call needs a
// descriptor, and a server out of descriptors must still end its idle connections).
template <typename Reader> class ReadDeadlines {
public:
    using Due = std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<Reader>>;
    using Entry = typename Due::iterator;

    explicit ReadDeadlines(asio::io_context& context)
        : timer(context) {}

    // The reader's readDeadlinePassed() is called at `at` unless the entry is removed first.
    Entry add(std::chrono::steady_clock::time_point at, std::weak_ptr<Reader> reader) {
        const auto entry = due.emplace(at, std::move(reader));
        if (entry == due.begin()) {
            waitFor(at);
        }
        return entry;
    }

    void remove(Entry entry) {
        due.erase(entry);
        if (due.empty()) {
            // A pending wait keeps the worker's event loop running, and so a stopping server.
            timer.cancel();
        }
        // Otherwise the timer may fire for a deadline no longer kept: it finds nothing due then
        // and waits for the next.
    }

private:
    void waitFor(std::chrono::steady_clock::time_point at) {
        timer.expires_at(at);
        timer.async_wait([this](const std::error_code& error) {
            if (!error) {
                expire();
            }
        });
    }

    void expire() {
        const auto now = std::chrono::steady_clock::now();
        while (!due.empty() && due.begin()->first <= now) {
            const auto reader = due.begin()->second.lock();
            due.erase(due.begin());
            if (reader) {
                reader->readDeadlinePassed();
            }
        }
        if (!due.empty()) {
            waitFor(due.begin()->first);
        }
    }

    LoopTimer timer;
    Due due;
};
