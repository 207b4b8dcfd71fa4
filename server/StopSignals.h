#pragma once

// Keeps SIGINT and SIGTERM for the one thread that handles them, the first worker's. Made before
// any other thread, it holds them back in the thread that makes it, and so in every thread that
// one starts later (the log writer's, the metrics endpoint's, the workers'), until takeHere().
// Held back again for the end of the stop, a signal that comes after the signal set has let go of
// them (Asio then puts back the default action, which would kill the process) waits, and goes
// with the process. Where the system has no signal masks, this does nothing.
class StopSignals {
public:
    StopSignals();

    void takeHere() const;
    void holdBackHere() const;
};
