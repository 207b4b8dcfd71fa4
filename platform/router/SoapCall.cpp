/*
 * Performs one UPnP control action: the arguments are wrapped in a SOAP envelope and posted to the
 * control URL, and the reply must prove to be XML before miniupnpc's parser splits it into names
 * and values. Each way to fail ends in a code with an empty value map, so callers look at the code
 * first.
 */
#include "SoapCall.h"

#include "HttpExchange.h"
#include "WellFormedXml.h"

#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnpreplyparse.h>

#include <charconv>

namespace {

// A control answer is a few hundred bytes; the largest a router sends stays far below this.
constexpr std::size_t AnswerBytes = 16 * 1024;
constexpr int HttpOk = 200;

// One pass over the input, so an ampersand written by a replacement is not escaped again.
// Apostrophes stay as they are, since the text lands in element content or between double quotes.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Action and argument names go in as they are, so they must be plain XML names; the arguments keep
// the order the caller gave them.
std::string envelope(const std::string& service, const std::string& action,
                     const SoapArguments& arguments) {
    std::string body = "<?xml version=\"1.0\"?>\r\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                       action + " xmlns:u=\"" + escaped(service) + "\">";
    for (const auto& [name, value] : arguments)
        body += "<" + name + ">" + escaped(value) + "</" + name + ">";
    return body + "</u:" + action + "></s:Body></s:Envelope>\r\n";
}

std::string request(const HttpUrl& control, const std::string& service, const std::string& action,
                    const std::string& body) {
    return "POST " + control.path + " HTTP/1.0\r\nHost: " + hostHeader(control) +
           "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + service + "#" +
           action + "\"\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The values miniupnpc's parser finds, freed with it.
class NameValues {
public:
    explicit NameValues(const std::string& text) {
        const std::vector<char> document = exactCopy(text);
        ParseNameValue(document.data(), static_cast<int>(document.size()), &data_);
    }
    ~NameValues() { ClearNameValueList(&data_); }
    // A copy would share the parser's list, and both destructors would then free it.
    NameValues(const NameValues&) = delete;
    NameValues& operator=(const NameValues&) = delete;

    // The pointer leads into the list, so it holds only while this object lives; null when the
    // name is absent.
    const char* find(const char* name) { return GetValueFromNameValueList(&data_, name); }

private:
    NameValueParserData data_{};
};

// Positive numbers only, so that a router's code cannot pass for UPNPCOMMAND_SUCCESS (0) or one of
// miniupnpc's negative codes: "718" gives 718, while "0", "-3" and "718x" give nothing.
std::optional<int> readErrorCode(const char* text) {
    const std::string_view code(text);
    int value = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (code.empty() || error != std::errc() || end != code.data() + code.size() || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

SoapAnswer callSoap(const HttpUrl& control, const std::string& service, const std::string& action,
                    const SoapArguments& arguments, const std::vector<std::string>& results,
                    const Deadline& deadline, const std::string& source) {
    const auto reply = exchangeHttp(
        control, request(control, service, action, envelope(service, action, arguments)),
        AnswerBytes, deadline, source);
    if (!reply)
        return {UPNPCOMMAND_HTTP_ERROR, {}};
    if (!isWellFormedXml(reply->body))
        return {UPNPCOMMAND_INVALID_RESPONSE, {}};
    NameValues values(reply->body);
    // Looked at before the HTTP status, because UPnP sends its error codes with status 500: the
    // other way round, a 718 would come out as UPNPCOMMAND_HTTP_ERROR.
    if (const char* code = values.find("errorCode")) {
        const auto upnpError = readErrorCode(code);
        return {upnpError ? *upnpError : UPNPCOMMAND_INVALID_RESPONSE, {}};
    }
    if (reply->status != HttpOk)
        return {UPNPCOMMAND_HTTP_ERROR, {}};
    SoapAnswer answer{UPNPCOMMAND_SUCCESS, {}};
    // A result the router left out is missing from the map while the code still says success, so
    // callers check each one.
    for (const std::string& name : results)
        if (const char* value = values.find(name.c_str()))
            answer.values[name] = value;
    return answer;
}
