/*
 * Keeps one random room per call in rooms_ and mirrors it on the media server with blocking HTTP
 * requests to its admin API. Methods called under the relay's lock only change rooms_ and queue
 * the network work through AfterUnlock, so a slow server does not hold that lock. mutex_ guards
 * rooms_ for short moments, while adminMutex_ is held across a whole admin request. Where both are
 * needed, adminMutex_ is taken first. Access given to a device is signed locally, without asking
 * the server.
 */
#include "relay/MediaRooms.h"

#include "relay/AfterUnlock.h"
#include "relay/RelayLog.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace parlume::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Used as the target of admin messages, as a descriptor in the session token and as the realm of
// the room token, so the three change together.
constexpr const char* plugin = "janus.plugin.videoroom";
// The server answers an admin request in a few hundred bytes; a longer one is not its answer.
constexpr std::uint64_t answerLimit = 64 * 1024;

// Two hex digits a byte, high half first: 16 bytes give 32 characters, and byte 0x3f becomes "3f".
// A failing generator throws, so no predictable name or secret is ever returned.
std::string randomHex(int bytes)
{
    std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
    if (RAND_bytes(raw.data(), bytes) != 1) throw std::runtime_error("no random bytes");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : raw) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// "SCHEME://HOST[:PORT][/]" with one of the given schemes: the host and port, and the path.
struct Address {
    std::string scheme;
    std::string host;
    // Empty when the address names no port; otherwise decimal digits for 1 to 65535.
    std::string port;
    std::string path;
};
std::optional<Address> parseAddress(const std::string& text)
{
    const auto separator = text.find("://");
    if (separator == std::string::npos) return std::nullopt;
    Address address{text.substr(0, separator), {}, {}, {}};
    const std::string rest = text.substr(separator + 3);
    const auto slash = rest.find('/');
    // Without a slash the position is npos, and substr then takes the whole rest.
    const std::string authority = rest.substr(0, slash);
    address.path = slash == std::string::npos ? "" : rest.substr(slash);
    // User names, queries and fragments are refused rather than dropped, so no part of a
    // configured address is silently ignored.
    if (authority.find_first_of("@?#") != std::string::npos || address.path.find_first_of("?#") != std::string::npos)
        return std::nullopt;
    const auto colon = authority.rfind(':');
    address.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        address.port = authority.substr(colon + 1);
        // At most five digits reach std::stoi, so it can neither throw nor overflow; "65536"
        // passes here and is refused by the range below.
        if (address.port.empty() || address.port.size() > 5 ||
            address.port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const int number = std::stoi(address.port);
        if (number < 1 || number > 65535) return std::nullopt;
    }
    if (address.host.empty()) return std::nullopt;
    return address;
}

// A line of the server's answer fit for the relay's log: its own words, short, printable.
std::string loggable(const nlohmann::json& answer)
{
    std::string text;
    // Both shapes of error go through this: "code" with "reason" under "error", and "error_code"
    // with "error" under "response". A code 403 with the reason "denied" gives "403 denied".
    const auto add = [&](const nlohmann::json& object) {
        if (!object.is_object()) return;
        if (object.contains("error_code") && object.at("error_code").is_number_integer())
            text += std::to_string(object.at("error_code").get<std::int64_t>()) + " ";
        if (object.contains("code") && object.at("code").is_number_integer())
            text += std::to_string(object.at("code").get<std::int64_t>()) + " ";
        if (object.contains("error") && object.at("error").is_string()) text += object.at("error").get<std::string>();
        if (object.contains("reason") && object.at("reason").is_string())
            text += object.at("reason").get<std::string>();
    };
    if (answer.is_object()) {
        if (answer.contains("error")) add(answer.at("error"));
        if (answer.contains("response")) add(answer.at("response"));
    }
    if (text.size() > 160) text.resize(160);
    // Control characters, line breaks among them, become spaces so that an answer cannot start a
    // log line of its own.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text.empty() ? "an unexpected answer" : text;
}

} // namespace

MediaServerAccess MediaServerAccess::read(const std::string& url, const std::string& accessFile)
{
    MediaServerAccess access;
    const auto devices = parseAddress(url);
    if (!devices || (devices->scheme != "ws" && devices->scheme != "wss") ||
        (!devices->path.empty() && devices->path != "/"))
        throw std::runtime_error("the media server's address is not ws:// or wss:// with a host and no path");
    access.url = url;

    struct stat status {};
    if (::stat(accessFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw std::runtime_error("the media server's access file cannot be read: " + accessFile);
    // Any permission bit for group or others is enough to refuse the file, so 0640 fails as 0644
    // does.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error("the media server's access file may be read by others (it must be 0600): " +
                                 accessFile);
    std::ifstream file(accessFile);
    if (!file) throw std::runtime_error("the media server's access file cannot be read: " + accessFile);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Split at the first "=", so a value may itself contain one: "room_key=a=b" gives "a=b".
        // Nothing is trimmed, spaces around the sign belong to the name or value, and of a
        // repeated name the first line counts.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    for (const char* name : {"admin_url", "token_secret", "admin_secret", "room_key"}) {
        // operator[] adds an empty string for an absent name, so a missing value and an empty one
        // are refused alike.
        if (values[name].empty())
            throw std::runtime_error(std::string("the media server's access file has no ") + name + ": " + accessFile);
    }
    const auto admin = parseAddress(values["admin_url"]);
    // The host is compared as text, so "localhost" is refused too; request() relies on this when
    // it parses the host as a numeric address without resolving it.
    if (!admin || admin->scheme != "http" || admin->host != "127.0.0.1" || admin->port.empty())
        throw std::runtime_error("the media server's admin address is not http:// on 127.0.0.1 with a port");
    access.adminHost = admin->host;
    access.adminPort = std::stoi(admin->port);
    // The path becomes the target of the HTTP request, which cannot be empty.
    access.adminPath = admin->path.empty() ? "/" : admin->path;
    access.tokenSecret = values["token_secret"];
    access.adminSecret = values["admin_secret"];
    access.roomKey = values["room_key"];
    return access;
}

// For expiry 44200, realm "janus" and one descriptor "a", the signed text is "44200,janus,a".
// Descriptors are joined without escaping, so none may contain a comma of its own.
std::string signedMediaToken(const std::string& secret, std::int64_t expiry, const std::string& realm,
                             const std::vector<std::string>& descriptors)
{
    std::string data = std::to_string(expiry) + "," + realm;
    for (const std::string& descriptor : descriptors)
        data += "," + descriptor;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length))
        throw std::runtime_error("HMAC-SHA1");
    // EVP_EncodeBlock also writes a closing zero byte, hence the extra one: a 20-byte SHA-1 digest
    // needs 28 characters plus 1, and the resize below cuts the zero off again.
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(length));
    encoded.resize(static_cast<std::size_t>(written));
    return data + ":" + encoded;
}

MediaRooms::MediaRooms(MediaServerAccess access) : access_(std::move(access)) {}

MediaRooms::~MediaRooms()
{
    // Copied out first, so that mutex_ is not held during the requests. They run right here, one
    // after another, each taking up to adminTimeout.
    std::vector<Room> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [call, room] : rooms_)
            open.push_back(room);
        rooms_.clear();
    }
    for (const Room& room : open)
        destroy(room);
}

bool MediaRooms::open(const QUuid& call)
{
    {
        std::lock_guard lock(mutex_);
        if (rooms_.contains(call)) return false;
        // The name and both secrets are fixed here, before the server knows the room, so admit()
        // can hand them out at once and a repeated create() asks for the same room.
        rooms_.emplace(call, Room{"call-" + randomHex(16), randomHex(24), randomHex(24), false});
    }
    AfterUnlock::later([this, call] { create(call); });
    return true;
}

nlohmann::json MediaRooms::admit(const QUuid& call, const std::string& role, std::int64_t now)
{
    // Must come before the lock below, since open() takes mutex_ itself and the mutex is not
    // recursive. It also guarantees the entry that rooms_.at() reads.
    const bool opened = open(call);
    std::string name;
    std::string pin;
    bool created = false;
    bool notesExportAllowed = false;
    {
        std::lock_guard lock(mutex_);
        const Room& room = rooms_.at(call);
        name = room.name;
        pin = room.pin;
        created = room.created;
        notesExportAllowed = room.notesExportAllowed;
    }
    // A room whose creation failed is tried again before this device is answered.
    if (!created && !opened) AfterUnlock::later([this, call] { create(call); });
    // With the clock at 1000 the tokens expire at 1000 + 43200 = 44200.
    const std::int64_t expiry = now + tokenLifetime;
    // A random word of its own keeps each admission's token apart from every other.
    const std::string word = randomHex(8);
    nlohmann::json access{
        {"url", access_.url},
        {"token", signedMediaToken(access_.tokenSecret, expiry, "janus", {plugin})},
        {"room", name},
        {"roomToken", signedMediaToken(access_.tokenSecret, expiry, plugin, {"room=" + name, "role=" + role, word})},
        {"pin", pin},
        {"role", role},
    };
    if (notesExportAllowed) access["notesExportAllowed"] = true;
    return access;
}

// Affects only what admit() returns afterwards; access already handed out is unchanged. The flag
// lives in the room's entry, so it goes when the call is closed.
bool MediaRooms::allowNotesExport(const QUuid& call)
{
    std::lock_guard lock(mutex_);
    const auto found = rooms_.find(call);
    if (found == rooms_.end()) return false;
    found->second.notesExportAllowed = true;
    return true;
}

void MediaRooms::close(const QUuid& call)
{
    std::optional<Room> room;
    {
        std::lock_guard lock(mutex_);
        const auto found = rooms_.find(call);
        if (found == rooms_.end()) return;
        // The entry is erased at once, so the queued task carries its own copy of the name and
        // secret that destroy() needs.
        room = found->second;
        rooms_.erase(found);
    }
    AfterUnlock::later([this, room = *room] { destroy(room); });
}

void MediaRooms::keepOnly(const std::set<QUuid>& running)
{
    // Collected first because close() locks mutex_ and erases from rooms_, which would deadlock
    // and disturb the iteration if called inside the loop.
    std::vector<QUuid> ended;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [call, room] : rooms_) {
            if (!running.contains(call)) ended.push_back(call);
        }
    }
    for (const QUuid& call : ended)
        close(call);
}

void MediaRooms::create(const QUuid& call)
{
    // Taken before the entry is looked up, so a second create() for the same call waits for the
    // first and then finds the room created.
    std::lock_guard admin(adminMutex_);
    Room room;
    {
        std::lock_guard lock(mutex_);
        const auto found = rooms_.find(call);
        // Ended meanwhile (its destruction ran first), or created by another request.
        if (found == rooms_.end() || found->second.created) return;
        room = found->second;
    }
    const auto answer = request({{"request", "create"},
                                 {"room", room.name},
                                 {"secret", room.secret},
                                 {"pin", room.pin},
                                 {"is_private", true},
                                 {"signed_tokens", true},
                                 // The server forwards the frames as they come: they are sealed end to end.
                                 {"require_e2ee", true},
                                 {"publishers", 16},
                                 {"audiocodec", "opus"},
                                 {"videocodec", "vp8"}},
                                "create a call's room");
    // The server already has it: created by an earlier try whose answer was lost.
    const bool exists = answer && answer->value("error_code", 0) == 427;
    // On failure the entry stays with created false, which makes the next admit() for the call
    // queue another try.
    if (!answer || (!exists && answer->value("videoroom", "") != "created")) return;
    std::lock_guard lock(mutex_);
    const auto found = rooms_.find(call);
    // The call may have been closed, and even opened again under a new name, while the request
    // ran; the name check keeps that newer room from being marked as created.
    if (found != rooms_.end() && found->second.name == room.name) found->second.created = true;
}

void MediaRooms::destroy(const Room& room)
{
    // The answer is not used: the entry has already left rooms_, so a failed destruction is logged
    // by request() and not tried again.
    std::lock_guard admin(adminMutex_);
    request({{"request", "destroy"}, {"room", room.name}, {"secret", room.secret}}, "destroy a call's room");
}

// Blocks the calling thread until the exchange ends or times out. An error inside the plugin's
// response also gives none, except 427, which is passed on for create() to judge.
std::optional<nlohmann::json> MediaRooms::request(nlohmann::json body, const char* what)
{
    body["admin_key"] = access_.roomKey;
    const nlohmann::json message{{"janus", "message_plugin"},
                                 {"transaction", randomHex(8)},
                                 {"admin_secret", access_.adminSecret},
                                 {"plugin", plugin},
                                 {"request", std::move(body)}};
    asio::io_context io;
    beast::tcp_stream stream(io);
    http::request<http::string_body> out{http::verb::post, access_.adminPath, 11};
    out.set(http::field::host, access_.adminHost + ":" + std::to_string(access_.adminPort));
    out.set(http::field::content_type, "application/json");
    out.body() = message.dump();
    out.prepare_payload();
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(answerLimit);
    beast::error_code failure;
    bool done = false;
    // Set once and never renewed, so connecting, writing and reading share the same 3 seconds.
    stream.expires_after(adminTimeout);
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(access_.adminHost),
                                           static_cast<unsigned short>(access_.adminPort));
    stream.async_connect(endpoint, [&](beast::error_code error) {
        if (error) {
            failure = error;
            return;
        }
        http::async_write(stream, out, [&](beast::error_code error, std::size_t) {
            if (error) {
                failure = error;
                return;
            }
            http::async_read(stream, buffer, parser, [&](beast::error_code error, std::size_t) {
                failure = error;
                done = !error;
            });
        });
    });
    // Runs the whole chain of handlers before returning, which is why they may hold references to
    // this function's locals.
    io.run();
    if (!done) {
        qCWarning(relayLog).noquote() << "the media server did not answer a request to" << what << "("
                                      << QString::fromStdString(failure.message()) << ")";
        return std::nullopt;
    }
    // Parsing without exceptions turns invalid JSON into a discarded value, which fails the
    // is_object() test below.
    nlohmann::json answer = nlohmann::json::parse(parser.get().body(), nullptr, false);
    if (parser.get().result() != http::status::ok || !answer.is_object() || answer.value("janus", "") != "success" ||
        !answer.contains("response") || !answer.at("response").is_object()) {
        qCWarning(relayLog).noquote() << "the media server refused a request to" << what << ":"
                                      << QString::fromStdString(loggable(answer));
        return std::nullopt;
    }
    const nlohmann::json& response = answer.at("response");
    if (response.contains("error_code") && response.value("error_code", 0) != 427) {
        qCWarning(relayLog).noquote() << "the media server refused a request to" << what << ":"
                                      << QString::fromStdString(loggable(answer));
        return std::nullopt;
    }
    return response;
}

} // namespace parlume::relay
