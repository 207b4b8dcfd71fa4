#include "ReadDeadlines.h"

ReadDeadlines::ReadDeadlines(asio::io_context& context)
    : timer(context) {}

ReadDeadlines::Entry ReadDeadlines::add(std::chrono::steady_clock::time_point at,
                                        std::weak_ptr<Reader> reader) {
    const auto entry = due.emplace(at, std::move(reader));
    if (entry == due.begin()) {
        waitFor(at);
    }
    return entry;
}

void ReadDeadlines::remove(Entry entry) {
    due.erase(entry);
    if (due.empty()) {
        // A pending wait keeps the worker's event loop running, and so a stopping server.
        timer.cancel();
    }
    // Otherwise the timer may fire for a deadline no longer kept: it finds nothing due then
    // and waits for the next.
}

void ReadDeadlines::waitFor(std::chrono::steady_clock::time_point at) {
    timer.expires_at(at);
    timer.async_wait([this](const std::error_code& error) {
        if (!error) {
            expire();
        }
    });
}

void ReadDeadlines::expire() {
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
