#pragma once

#include <functional>

// Carries calls from one receiving thread to the GUI thread, so that tool code only ever runs on
// the GUI thread. The receiving thread blocks until its call has run there. The GUI thread runs due
// calls from its event loop (so also inside the loop of a modal box) and while it waits in
// serveUntil(). Calls of all hand-overs run one at a time, in the order they were handed over.
class GuiHandover {
public:
    GuiHandover() = default;
    ~GuiHandover();
    GuiHandover(const GuiHandover&) = delete;
    GuiHandover& operator=(const GuiHandover&) = delete;

    // Receiving thread: runs call on the GUI thread and returns once it has returned, rethrowing
    // what it threw. Returns false without waiting further once this hand-over is closed; a call
    // that has not started by then never runs.
    bool run(std::function<void()> call);

    // GUI thread: drops this hand-over's waiting call and releases its receiving thread.
    void close();

    // GUI thread: runs due calls of every hand-over until done() holds. Whoever makes done() true
    // from another thread calls wakeServers() afterwards.
    static void serveUntil(const std::function<bool()>& done);
    static void wakeServers();

private:
    bool closed_ = false; // guarded by the queue's mutex
};
