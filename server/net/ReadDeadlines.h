#pragma once

#include "LoopTypes.h"

#include <asio/io_context.hpp>

#include <chrono>
#include <map>
#include <memory>

// The read deadlines of one worker's waiting connections, kept by one timer: a timer and a
// pending wait for each idle connection took more memory than the rest of its state.
class ReadDeadlines {
public:
    // What waits for bytes by a deadline: a connection, to this layer.
    class Reader {
    public:
        virtual void readDeadlinePassed() = 0;

    protected:
        ~Reader() = default;
    };

    using Due = std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<Reader>>;
    using Entry = Due::iterator;

    explicit ReadDeadlines(asio::io_context& context);

    // The reader's readDeadlinePassed() is called at `at` unless the entry is removed first.
    Entry add(std::chrono::steady_clock::time_point at, std::weak_ptr<Reader> reader);
    void remove(Entry entry);

private:
    void waitFor(std::chrono::steady_clock::time_point at);
    void expire();

    LoopTimer timer;
    Due due;
};
