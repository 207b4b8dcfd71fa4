#pragma once

#include <functional>
#include <utility>

// The tool's own boundary around its event handlers. An exception that unwinds from a handler
// through Qt's signal and event code, which is not built to let one pass, skips Qt's clean-up on
// the way and leaks what Qt had allocated for the event. So the buttons' and the timer's handlers
// are connected through guarded(): an exception ends the handler right where Qt called it, and is
// answered there as the event loop answers one. Application::notify stays the last catcher for
// whatever escapes elsewhere.
namespace HandlerBoundary {

// Answers the exception now being handled: an error box with its message, captioned with the
// application's title, or nothing for the silent abort (EAbort). Call it only inside a catch block.
void answerCaughtException();

// The handler as a slot for connect(): it runs as given, and its exceptions stop here.
template <typename Handler> auto guarded(Handler handler) {
    return [handler = std::move(handler)] {
        try {
            handler();
        } catch (...) {
            answerCaughtException();
        }
    };
}

// A member function without arguments, called on object, as such a slot.
template <typename Object> auto guarded(Object* object, void (Object::*handler)()) {
    return guarded(std::bind_front(handler, object));
}

} // namespace HandlerBoundary
