#pragma once

// One HTTP exchange of the relay as its routes see it: the request read whole, and the answer they
// fill in, either a complete body or a body streamed as it goes (ResponseStream). The server
// (HttpServer) reads and writes them; nothing here touches a socket.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>

#include <nlohmann/json_fwd.hpp>

#include "relay/ResponseStream.h"

namespace parlume::relay {

// Header names compare without regard to case, as HTTP reads them.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
using HttpHeaders = std::multimap<std::string, std::string, HeaderNameLess>;

struct HttpRequest {
    std::string method;
    std::string target; // as sent: the path and the query
    std::string path;   // decoded
    std::multimap<std::string, std::string> params;
    HttpHeaders headers;
    std::string body;
    std::string remoteAddress;
    // The body read as JSON, once (a discarded value when it is not JSON); null until it is read.
    // The relay reads it before it takes its lock, so that requests are parsed side by side.
    mutable std::shared_ptr<const nlohmann::json> parsedJson;
    // What a route worked out of the request before the relay's lock (RelayCore::beforeLock).
    mutable std::shared_ptr<const void> prepared;

    bool has_param(const std::string& name) const { return params.find(name) != params.end(); }
    std::size_t get_param_value_count(const std::string& name) const { return params.count(name); }
    // The first value of the item; empty when there is none.
    std::string get_param_value(const std::string& name) const;
    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string get_header_value(const std::string& name) const;
};

struct HttpResponse {
    int status = -1; // none set: 404 for no route, 200 for one that answered
    HttpHeaders headers;
    std::string body;
    // A body shared with what the relay keeps (an attachment), in place of `body`: written from
    // there in parts as the client reads, never copied per connection.
    std::shared_ptr<const std::string> sharedBody;
    // Held until the answer is written or its connection closes: what counts the bytes the answer
    // holds (AnswerBytes).
    std::shared_ptr<const void> held;

    // A streamed body: chunked, or `length` bytes announced in Content-Length (a body cut short
    // then shows as a connection that breaks).
    std::shared_ptr<ResponseStream> stream;
    std::optional<std::uint64_t> streamLength;
    // Sent as a blank line on an idle stream, so the client's silence rule never fires.
    bool keepAlive = false;
    // Work that writes the streamed body from a thread of its own (the tests' scripted answers).
    std::function<void(ResponseStream&)> producer;

    void set_content(std::string content, const std::string& contentType);
    void setSharedContent(std::shared_ptr<const std::string> content, const std::string& contentType);
    void set_header(const std::string& name, const std::string& value);
    // Makes the body a stream and returns it.
    std::shared_ptr<ResponseStream> startStream(const std::string& contentType,
                                                std::optional<std::uint64_t> length = std::nullopt);
    // For an answer no connection will take (its client went, the exchange ended): a streamed
    // body's writer finds the stream closed instead of waiting for ever on a flush.
    void discard();
};

} // namespace parlume::relay
