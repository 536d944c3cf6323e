/*
 * Keeps uploaded attachments in memory on a loopback relay, whole or in numbered parts, and lets
 * tests inject failures and damage. The route handlers and the public methods work on one State
 * behind its mutex, with entries keyed by the message id in upper case. Queued failure statuses
 * are used up one per matching request, before that request reads or writes the store.
 */
#include "support/AttachmentRelay.h"

#include <httplib.h>

#include <cctype>
#include <charconv>
#include <deque>
#include <mutex>
#include <string>

namespace parlume::testing {

namespace {

// Must produce the same spelling as idOf gives for a request, upper case and without braces, or
// the test's methods would miss what was uploaded.
std::string key(const QUuid& message)
{
    return message.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Ids are compared as UUIDs, whatever the case they were sent in.
std::string idOf(const httplib::Request& request)
{
    std::string id = request.get_param_value("id");
    for (char& c : id)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

// Accepts a decimal integer only if it fills the whole text: "12" gives 12, while "12x" and ""
// give nothing. "-1" parses, so callers check the range themselves.
std::optional<std::int64_t> number(const std::string& text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

struct AttachmentRelay::State {
    // One attachment. `whole` and `parts` are filled independently, and uploading one form does
    // not clear the other.
    struct Stored {
        std::optional<std::string> whole;
        std::map<std::int64_t, std::string> parts;
        // The total named by the latest part upload, which can exceed the number of parts held so
        // far.
        std::optional<std::int64_t> declaredParts;
        bool draft = false;
    };

    mutable std::mutex mutex;
    std::map<std::string, Stored> store;
    // Statuses waiting per part number, used in the order they were queued.
    std::map<std::int64_t, std::deque<int>> uploadFaults;
    std::deque<int> wholeUploadFaults;
    std::map<std::int64_t, std::deque<int>> downloadFaults;

    // Removes and returns the oldest queued status; an empty queue means the request goes ahead
    // normally.
    static std::optional<int> takeFault(std::deque<int>& faults)
    {
        if (faults.empty()) return std::nullopt;
        const int status = faults.front();
        faults.pop_front();
        return status;
    }

    void put(const httplib::Request& request, httplib::Response& response)
    {
        const std::string id = idOf(request);
        if (id.empty()) {
            response.status = 400;
            return;
        }
        std::lock_guard lock(mutex);
        if (request.has_param("part")) {
            const auto part = number(request.get_param_value("part"));
            const auto parts = number(request.get_param_value("parts"));
            // Parts count from zero: with parts=3 the valid numbers are 0, 1 and 2, and parts=0
            // admits none.
            if (!part || !parts || *part < 0 || *part >= *parts) {
                response.status = 400;
                return;
            }
            // Taken after validation, so a malformed request uses up no fault, and before
            // store[id], so a failed upload creates no entry and changes none.
            if (const auto status = takeFault(uploadFaults[*part])) {
                response.status = *status;
                return;
            }
            auto& stored = store[id];
            // Sending a part again overwrites it, which lets a client retry. The declared total
            // and the draft flag follow the latest upload too.
            stored.parts[*part] = request.body;
            stored.declaredParts = *parts;
            stored.draft = request.get_param_value("draft") == "1";
        } else {
            if (const auto status = takeFault(wholeUploadFaults)) {
                response.status = *status;
                return;
            }
            auto& stored = store[id];
            stored.whole = request.body;
            stored.draft = request.get_param_value("draft") == "1";
        }
        response.status = 200;
    }

    void get(const httplib::Request& request, httplib::Response& response)
    {
        const std::string id = idOf(request);
        std::lock_guard lock(mutex);
        const auto found = store.find(id);
        if (request.has_param("part")) {
            const auto part = number(request.get_param_value("part"));
            if (!part) {
                response.status = 400;
                return;
            }
            // The fault is used up even when the part is not stored, so it takes precedence over
            // the 404 below.
            if (const auto status = takeFault(downloadFaults[*part])) {
                response.status = *status;
                return;
            }
            // A part is found only among the parts; an attachment uploaded whole is not cut up to
            // answer this.
            if (found == store.end() || !found->second.parts.contains(*part)) {
                response.status = 404;
                return;
            }
            response.set_content(found->second.parts.at(*part), "application/octet-stream");
            return;
        }
        if (found == store.end() || !found->second.whole) {
            response.status = 404;
            return;
        }
        response.set_content(*found->second.whole, "application/octet-stream");
    }

    // Drops the whole body and all parts together. An unknown id also gets 200, so deleting twice
    // succeeds, and queued faults stay.
    void remove(const httplib::Request& request, httplib::Response& response)
    {
        std::lock_guard lock(mutex);
        store.erase(idOf(request));
        response.status = 200;
    }
};

AttachmentRelay::AttachmentRelay(LoopbackRelay& relay) : state_(std::make_shared<State>())
{
    const std::string path = "/v1/attachments";
    // The handlers hold the state, so a relay that outlives this object still answers safely.
    relay.on("PUT", path, [state = state_](const httplib::Request& q, httplib::Response& r) { state->put(q, r); });
    relay.on("GET", path, [state = state_](const httplib::Request& q, httplib::Response& r) { state->get(q, r); });
    relay.on("DELETE", path,
             [state = state_](const httplib::Request& q, httplib::Response& r) { state->remove(q, r); });
}

AttachmentRelay::~AttachmentRelay() = default;

// Each call adds one failure: after two calls for part 2 with 500, its next two valid uploads get
// 500 and the third is stored. Faults go by part number, whichever message the part belongs to.
void AttachmentRelay::failNextPart(std::int64_t part, int status)
{
    std::lock_guard lock(state_->mutex);
    state_->uploadFaults[part].push_back(status);
}

// Applies only to uploads without a "part" parameter; part uploads have their own queues.
void AttachmentRelay::failNextUpload(int status)
{
    std::lock_guard lock(state_->mutex);
    state_->wholeUploadFaults.push_back(status);
}

void AttachmentRelay::failNextDownloadPart(std::int64_t part, int status)
{
    std::lock_guard lock(state_->mutex);
    state_->downloadFaults[part].push_back(status);
}

std::optional<QByteArray> AttachmentRelay::wholeBody(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->store.find(key(message));
    if (found == state_->store.end() || !found->second.whole) return std::nullopt;
    return QByteArray::fromStdString(*found->second.whole);
}

std::map<std::int64_t, QByteArray> AttachmentRelay::parts(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    std::map<std::int64_t, QByteArray> result;
    const auto found = state_->store.find(key(message));
    if (found == state_->store.end()) return result;
    for (const auto& [part, bytes] : found->second.parts)
        result[part] = QByteArray::fromStdString(bytes);
    return result;
}

// Empty both for an unknown message and for one whose parts were never uploaded with a total.
std::optional<std::int64_t> AttachmentRelay::declaredParts(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->store.find(key(message));
    if (found == state_->store.end()) return std::nullopt;
    return found->second.declaredParts;
}

// Joins the parts as stored, in number order, and gives a result only when all declared ones are
// there. With a total of 3 and parts 0 and 2 held, the loop stops at 1 and returns nothing; parts
// numbered at or beyond the total are ignored.
std::optional<QByteArray> AttachmentRelay::chunkedBody(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->store.find(key(message));
    if (found == state_->store.end() || !found->second.declaredParts) return std::nullopt;
    QByteArray body;
    for (std::int64_t part = 0; part < *found->second.declaredParts; ++part) {
        const auto stored = found->second.parts.find(part);
        if (stored == found->second.parts.end()) return std::nullopt;
        body += QByteArray::fromStdString(stored->second);
    }
    return body;
}

bool AttachmentRelay::isDraft(const QUuid& message) const
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->store.find(key(message));
    return found != state_->store.end() && found->second.draft;
}

// Creates the entry if there is none, and otherwise leaves its parts and draft flag alone.
void AttachmentRelay::setWholeBody(const QUuid& message, const QByteArray& body)
{
    std::lock_guard lock(state_->mutex);
    state_->store[key(message)].whole = body.toStdString();
}

// Sets no declared total, so for a message with no part upload chunkedBody() stays empty while a
// GET of this part succeeds.
void AttachmentRelay::setPart(const QUuid& message, std::int64_t part, const QByteArray& sealedPart)
{
    std::lock_guard lock(state_->mutex);
    state_->store[key(message)].parts[part] = sealedPart.toStdString();
}

// The declared total stays, so removing one of the declared parts makes chunkedBody() return
// nothing and a GET of that part answer 404.
void AttachmentRelay::removePart(const QUuid& message, std::int64_t part)
{
    std::lock_guard lock(state_->mutex);
    const auto found = state_->store.find(key(message));
    if (found != state_->store.end()) found->second.parts.erase(part);
}

} // namespace parlume::testing
