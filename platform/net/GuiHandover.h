#pragma once

#include <QObject>

#include <functional>

// Carries calls from one receiving thread to the GUI thread, so that tool code only ever runs on
// the GUI thread. The receiving thread blocks until its call has run there. The GUI thread runs due
// calls from its event loop (so also inside the loop of a modal box) and while it waits in
// serveUntil(). Calls of all hand-overs start in the order they were handed over; a call that
// opens a modal loop has the calls behind it run inside that loop.
//
// Why not Qt's own blocking queued call: while the GUI thread destroys one listener it must wait
// for that listener's receiving thread to end, and meanwhile still run the calls of the later
// listeners. A thread blocked in join() serves no Qt events, so the wait goes through serveUntil(),
// which serves this queue.
// Create it on the GUI thread: the event loop wakes up through queued calls onto hand-overs.
class GuiHandover : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Done,          // the call ran and returned
        HandlerFailed, // the call ran and threw; the exception ends that call only
        Closed,        // the hand-over was closed before the call ran; it never will
    };

    GuiHandover() = default;
    ~GuiHandover() override;

    // Receiving thread: runs call on the GUI thread and returns once it has run, or at once when
    // this hand-over is closed.
    Outcome run(std::function<void()> call);

    // GUI thread: drops this hand-over's waiting call and releases its receiving thread.
    void close();

    // GUI thread: runs due calls of every hand-over until done() holds. Whoever makes done() true
    // from another thread calls wakeServers() afterwards.
    static void serveUntil(const std::function<bool()>& done);
    static void wakeServers();

private slots:
    void serveOldest();

private:
    bool closed_ = false; // guarded by the queue's mutex
};
