#pragma once

#include <asio/ip/address.hpp>

#include <cstddef>
#include <map>
#include <mutex>

// Caps the connections open at once, in all and per source address. Safe to call from any thread.
class ConnectionLimiter {
public:
    enum class Admission { Admitted, TooManyInTotal, TooManyFromSource };

    ConnectionLimiter(std::size_t maxInTotal, std::size_t maxPerSource);

    // On Admitted the caller holds a slot until it calls release() with the same address.
    Admission tryAcquire(const asio::ip::address& source);
    void release(const asio::ip::address& source);

    std::size_t openConnections() const;

private:
    std::size_t maxInTotal;
    std::size_t maxPerSource;
    mutable std::mutex mutex;
    std::size_t total = 0;
    std::map<asio::ip::address, std::size_t> perSource;
};
