#include "AlgConfig.h"

#include <charconv>
#include <stdexcept>

namespace {

unsigned numberOf(const std::string& text, unsigned maximum) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > maximum)
        throw std::invalid_argument("not a number in range: " + text);
    return value;
}

AlgConfig::Intercept interceptOf(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw std::invalid_argument("want PORT=LISTEN: " + text);
    return {static_cast<std::uint16_t>(numberOf(text.substr(0, equals), 65535)),
            static_cast<std::uint16_t>(numberOf(text.substr(equals + 1), 65535))};
}

} // namespace

AlgConfig parseAlgConfig(const std::vector<std::string>& arguments) {
    AlgConfig config;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const auto next = [&]() -> const std::string& {
            if (++i == arguments.size())
                throw std::invalid_argument(option + " wants a value");
            return arguments[i];
        };
        if (option == "--wan")
            config.wanAddress = next();
        else if (option == "--server")
            config.serverAddress = next();
        else if (option == "--udp")
            config.udp.push_back(interceptOf(next()));
        else if (option == "--tcp")
            config.tcp.push_back(interceptOf(next()));
        else if (option == "--stale-length")
            config.behaviour.fixContentLength = false;
        else if (option == "--drop-over")
            config.dropOver = numberOf(next(), 65535);
        else if (option == "--rewrite-answers")
            config.rewriteAnswers = config.behaviour.blindOnTheWayBack = true;
        else
            throw std::invalid_argument("unknown option " + option);
    }
    if (config.wanAddress.empty() || config.serverAddress.empty())
        throw std::invalid_argument("--wan and --server are needed");
    return config;
}
