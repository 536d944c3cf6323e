// The relay's state across restarts: every area's records as rows of one SQLite database, read
// back when the relay starts and written by each request before it is answered (StoredState).
// Tokens, recovery verifiers and invitation secrets are kept only as digests, so the database lets
// no one in; sealed bodies stay sealed.
//
// Earlier relays kept a JSON file of the requests that changed their state. Found beside the
// database (the same name ending in ".json"), it is served once more, request by request, into the
// areas, written to the database in one transaction with the digest of its content, and renamed
// with ".imported". A file whose content was imported already (the relay stopped before the
// rename) is only renamed.

#include "relay/Relay.h"

#include "relay/AccountRoutes.h"
#include "relay/AppearanceRoutes.h"
#include "relay/AttachmentRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/ExtrasRoutes.h"
#include "relay/FriendsRoutes.h"
#include "relay/GroupRoutes.h"
#include "relay/InboxRoutes.h"
#include "relay/MailboxRoutes.h"
#include "relay/MuteRoutes.h"
#include "relay/PushRoutes.h"
#include "relay/RelayCore.h"
#include "relay/SqliteRelayStore.h"
#include "relay/StoredState.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace parlume::relay {

namespace {

const int importedVersion = 1;

HttpRequest requestOf(const json& saved)
{
    HttpRequest req;
    req.method = saved.at("method").get<std::string>();
    req.path = saved.at("path").get<std::string>();
    for (const auto& item : saved.at("query"))
        req.params.emplace(item.at(0).get<std::string>(), item.at(1).get<std::string>());
    for (const auto& item : saved.at("headers"))
        req.headers.emplace(item.at(0).get<std::string>(), item.at(1).get<std::string>());
    const auto body = decodeBase64Strict(std::string_view(saved.at("body").get_ref<const std::string&>()));
    if (!body) throw std::runtime_error("a saved body is not base64");
    req.body = body->toStdString();
    return req;
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the missing folders of the path readable by the user alone; folders that exist already
// are left as they are.
void makeFolders(const std::string& folder)
{
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) == 0) return;
    makeFolders(folderOf(folder));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(systemError("cannot create " + folder));
}

// A rename is durable once the folder that holds both names is synced.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The JSON state of an earlier relay that this database replaces: the same name ending in ".json".
std::string legacyPathOf(const std::string& database)
{
    const auto slash = database.rfind('/');
    const auto dot = database.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                                 ? database.substr(0, dot)
                                 : database;
    return stem + ".json";
}

} // namespace

struct Relay::SavedState {
    std::unique_ptr<StoredState> state;
};

void Relay::keepState(const std::string& path, const std::string& vfs)
{
    const bool inMemory = path == ":memory:";
    if (!inMemory) {
        makeFolders(folderOf(path));
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && info.st_size > 0 && !SqliteRelayStore::isDatabase(path))
            throw std::runtime_error("" + path + " is not a database (an earlier relay's JSON state is read from " +
                                     legacyPathOf(path) + " beside it)");
    }
    auto saved = std::make_shared<SavedState>();
    saved->state = std::make_unique<StoredState>(
        std::make_unique<SqliteRelayStore>(path, SqliteRelayStore::Settings{.vfs = vfs}), core_->mutex);
    StoredState& state = *saved->state;
    const std::pair<const char*, StoredArea*> areas[] = {
        {"tokens", core_.get()},
        {"direct", direct_.get()},
        {"groups", groups_.get()},
        {"extras", extras_.get()},
        {"attachments", attachments_.get()},
        {"friends", friends_.get()},
        {"inbox", inbox_.get()},
        {"appearance", appearance_.get()},
        {"mailbox", mailbox_.get()},
        {"mutes", mutes_.get()},
        {"push", push_.get()},
        {"account", account_.get()},
    };
    for (const auto& [name, area] : areas)
        state.add(name, *area);
    state.load();

    const std::string legacy = inMemory ? std::string() : legacyPathOf(path);
    if (!legacy.empty() && legacy != path && exists(legacy)) importLegacy(state, legacy);
    {
        std::lock_guard lock(core_->mutex);
        if (core_->wallClock) core_->now = core_->wallClock();
    }
    saved_ = saved;
    core_->keeper = saved->state.get();
}

void Relay::stopKeeping()
{
    if (saved_) saved_->state->stopWriting();
}

void Relay::importLegacy(StoredState& state, const std::string& legacy)
{
    std::ifstream file(legacy, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string imported = "imported " + RelayCore::tokenDigest(content.str());
    // An import committed before its file could be renamed is not served twice.
    if (!state.setting(imported)) {
        // A state that cannot be read stops the relay and stays as it was.
        try {
            const json saved = json::parse(content.str());
            if (saved.at("version").get<int>() != importedVersion) throw std::runtime_error("unknown version");
            for (const auto& [digest, device] : saved.at("tokens").items()) {
                const auto id = uuidOf(device);
                if (!id || !RelayCore::isDigest(digest))
                    throw std::runtime_error("a token is not a digest of a device");
                core_->addTokenDigest(digest, *id);
            }
            for (const auto& request : saved.at("requests")) {
                const auto caller = uuidOf(request.at("device"));
                if (!caller) throw std::runtime_error("a device id is not a UUID");
                const HttpRequest req = requestOf(request);
                {
                    std::lock_guard lock(core_->mutex);
                    core_->now = request.at("at").get<std::int64_t>();
                }
                HttpResponse res;
                core_->serve(req, res, &*caller);
            }
        } catch (const std::exception& error) {
            // The parser's own message may quote the file: only its kind is told.
            throw std::runtime_error(
                "the state in " + legacy + " cannot be read (" +
                (dynamic_cast<const json::exception*>(&error) ? "not a state file" : error.what()) + ")");
        }
        state.setSetting(imported, legacy);
        std::lock_guard lock(core_->mutex);
        if (!state.commit()) throw std::runtime_error("the state in " + legacy + " could not be imported");
    }
    if (::rename(legacy.c_str(), (legacy + ".imported").c_str()) != 0)
        throw std::runtime_error(systemError("cannot rename " + legacy));
    syncFolder(folderOf(legacy));
}

} // namespace parlume::relay
