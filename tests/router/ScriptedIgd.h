#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A stand-in for a home router's UPnP IGD on 127.0.0.1, on a thread of its own: it gives its
// description to every GET and a scripted answer to each control request, as routers do that
// miniupnpd in the network lab cannot play: one with a public address, one that refuses or
// breaks off.
class ScriptedIgd {
public:
    // The whole HTTP answer to each action by name; the connection of any other is closed
    // without one.
    explicit ScriptedIgd(std::map<std::string, std::string> answers);
    ~ScriptedIgd();

    ScriptedIgd(const ScriptedIgd&) = delete;
    ScriptedIgd& operator=(const ScriptedIgd&) = delete;

    std::string descriptionUrl() const;

    // An HTTP answer to `action` carrying these arguments, as elements.
    static std::string answer(const std::string& action, const std::string& arguments);
    // An HTTP answer carrying a SOAP fault with UPnP error `code`.
    static std::string fault(int code, const std::string& description);

private:
    void serve();
    bool stopping();
    void reply(int connection);

    const std::map<std::string, std::string> answers_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::thread thread_;
};
