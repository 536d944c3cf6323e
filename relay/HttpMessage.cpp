/*
 * Looks up request items and fills in answers, keeping one kind of body in force at a time between
 * the plain and the shared one. A lookup gives an empty string for a missing name, so has_param or
 * has_header must tell that from an empty value.
 */
#include "relay/HttpMessage.h"

namespace parlume::relay {

std::string HttpRequest::get_param_value(const std::string& name) const
{
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

std::string HttpRequest::get_header_value(const std::string& name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

void HttpResponse::set_content(std::string content, const std::string& contentType)
{
    body = std::move(content);
    // The server prefers a shared body to a plain one, so one left here would be sent instead.
    sharedBody.reset();
    headers.erase("Content-Type");
    headers.emplace("Content-Type", contentType);
}

void HttpResponse::setSharedContent(std::shared_ptr<const std::string> content, const std::string& contentType)
{
    body.clear();
    sharedBody = std::move(content);
    set_header("Content-Type", contentType);
}

void HttpResponse::set_header(const std::string& name, const std::string& value)
{
    // The headers are a multimap: without the erase a second value would be added beside the
    // first.
    headers.erase(name);
    headers.emplace(name, value);
}

std::shared_ptr<ResponseStream> HttpResponse::startStream(const std::string& contentType,
                                                          std::optional<std::uint64_t> length)
{
    if (status < 0) status = 200;
    set_header("Content-Type", contentType);
    stream = std::make_shared<ResponseStream>();
    streamLength = length;
    return stream;
}

void HttpResponse::discard()
{
    if (stream) stream->close();
}

} // namespace parlume::relay
