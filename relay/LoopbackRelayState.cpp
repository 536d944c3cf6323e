// The relay's state across restarts. Rather than a second description of every area's records, the
// relay keeps the requests that changed its state, each with its time and its caller, and serves
// them again in their order when it starts: the areas' own routes rebuild exactly what they held.
// Tokens are kept only as digests, so the file lets no one in; sealed bodies stay sealed.

#include "relay/LoopbackRelay.h"

#include "relay/RelayCore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace parlume::testing {

namespace {

const int stateVersion = 1;

// The headers the routes read, besides the token.
bool kept(const std::string& header)
{
    const auto lower = [](std::string text) {
        for (auto& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string name = lower(header);
    return name == "content-type" || name.rfind("x-", 0) == 0;
}

json savedRequest(const HttpRequest& req, const QUuid& caller, std::int64_t at)
{
    json query = json::array();
    for (const auto& [name, value] : req.params)
        query.push_back({name, value});
    json headers = json::array();
    for (const auto& [name, value] : req.headers) {
        if (kept(name)) headers.push_back({name, value});
    }
    const QByteArray body = QByteArray(req.body.data(), qsizetype(req.body.size())).toBase64();
    return {{"at", at},
            {"device", text(caller)},
            {"method", req.method},
            {"path", req.path},
            {"query", std::move(query)},
            {"headers", std::move(headers)},
            {"body", body.toStdString()}};
}

HttpRequest requestOf(const json& saved)
{
    HttpRequest req;
    req.method = saved.at("method").get<std::string>();
    req.path = saved.at("path").get<std::string>();
    for (const auto& item : saved.at("query"))
        req.params.emplace(item.at(0).get<std::string>(), item.at(1).get<std::string>());
    for (const auto& item : saved.at("headers"))
        req.headers.emplace(item.at(0).get<std::string>(), item.at(1).get<std::string>());
    const std::string body64 = saved.at("body").get<std::string>();
    const auto body = QByteArray::fromBase64Encoding(QByteArray::fromStdString(body64));
    if (!body) throw std::runtime_error("a saved body is not base64");
    req.body = body.decoded.toStdString();
    return req;
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Writes the whole file under a temporary name, flushes it to the disk and renames it over the
// old one: a crash leaves either the old state or the new one, never half of one.
void writeAtomically(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(systemError("cannot write " + temporary));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string error = systemError("cannot write " + temporary);
            ::close(fd);
            throw std::runtime_error(error);
        }
        written += std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error(systemError("cannot write " + temporary));
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error(systemError("cannot replace " + path));
}

} // namespace

struct LoopbackRelay::SavedState {
    std::string path;
    json requests = json::array();

    void save(const RelayCore& core) const
    {
        json tokens = json::object();
        for (const auto& [digest, device] : core.tokenDigests())
            tokens[digest] = text(device);
        const json state{{"version", stateVersion}, {"tokens", std::move(tokens)}, {"requests", requests}};
        writeAtomically(path, state.dump());
    }
};

void LoopbackRelay::keepState(const std::string& path)
{
    auto saved = std::make_shared<SavedState>();
    saved->path = path;
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    if (!QDir().mkpath(folder)) throw std::runtime_error("relay: cannot create " + folder.toStdString());

    std::ifstream file(path, std::ios::binary);
    if (file) {
        std::stringstream content;
        content << file.rdbuf();
        // A state that cannot be read stops the relay rather than being replaced by an empty one.
        try {
            const json state = json::parse(content.str());
            if (state.at("version").get<int>() != stateVersion) throw std::runtime_error("unknown version");
            for (const auto& [digest, device] : state.at("tokens").items()) {
                const auto id = uuidOf(device);
                if (!id) throw std::runtime_error("a device id is not a UUID");
                core_->addTokenDigest(digest, *id);
            }
            for (const auto& request : state.at("requests")) {
                const auto caller = uuidOf(request.at("device"));
                if (!caller) throw std::runtime_error("a device id is not a UUID");
                const HttpRequest req = requestOf(request);
                {
                    std::lock_guard lock(core_->mutex);
                    core_->now = request.at("at").get<std::int64_t>();
                }
                HttpResponse res;
                core_->serve(req, res, &*caller);
                saved->requests.push_back(request);
            }
        } catch (const std::exception& error) {
            throw std::runtime_error("relay: the state in " + path + " cannot be read (" + error.what() + ")");
        }
    }
    {
        std::lock_guard lock(core_->mutex);
        if (core_->wallClock) core_->now = core_->wallClock();
    }

    saved_ = saved;
    core_->changed = [this, saved](const HttpRequest& req, const QUuid& caller) {
        saved->requests.push_back(savedRequest(req, caller, core_->now));
        try {
            saved->save(*core_);
        } catch (const std::exception& error) {
            // The request is answered all the same; the next change tries again.
            std::fprintf(stderr, "%s\n", error.what());
        }
    };
}

} // namespace parlume::testing
