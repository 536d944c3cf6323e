/*
 * Keeps each account's mutes by their end time and serves them on one path. Expiry has no timer
 * here: a hook run before each request drops what ended, and nextEnd_ lets it return at once while
 * nothing can be due. Whatever adds an end, a PUT or a restored row, must pass it to willEnd(), or
 * that mute could outlast its time.
 */
#include "relay/MuteRoutes.h"

#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <algorithm>

namespace parlume::relay {

MuteRoutes::MuteRoutes(RelayCore& core) : core_(core)
{
    marksItsChanges();
    // What ended leaves before anything is answered.
    core.beforeEachRequest([this] { removeEnded(); });
    const std::string path = "/v1/conversation-mutes";
    core.route("GET", path, [this](Call& call) { call.reply(json(mutes_[call.device])); });
    core.route("PUT", path, [this](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object() || !body.contains("chat") || !body.at("chat").is_string()) refuse(400, "missing chat");
        const std::string chat = body.at("chat");
        if (chat != "broadcast" && !parseUuidStrict(std::string_view(chat))) refuse(400, "bad chat");
        auto& mutes = mutes_[call.device];
        markChanged();
        if (!body.contains("seconds")) {
            mutes.erase(chat);
        } else {
            if (!body.at("seconds").is_number_integer() || body.at("seconds").get<std::int64_t>() < 0)
                refuse(400, "bad seconds");
            const auto seconds = body.at("seconds").get<std::int64_t>();
            // An end past what the clock can count would wrap round into the past.
            if (seconds > std::numeric_limits<std::int64_t>::max() - core_.now) refuse(400, "bad seconds");
            // The end is kept, not the length: at now = 1000, 60 seconds become 1060. 0 stays 0,
            // since 1000 would read as a mute already over.
            mutes[chat] = seconds == 0 ? 0 : core_.now + seconds;
            if (seconds > 0) willEnd(core_.now + seconds);
        }
        core_.announce({call.device}, {"mutes"});
        call.reply(json(mutes));
    });
}

void MuteRoutes::willEnd(std::int64_t at)
{
    // Lifting a mute does not raise nextEnd_, so it may be too early, at the cost of one needless
    // pass, but not too late.
    nextEnd_ = std::min(nextEnd_, at);
}

void MuteRoutes::removeEnded()
{
    if (core_.now < nextEnd_) return;
    // Reset first, then rebuilt by the pass from the ends still ahead; the old minimum would
    // otherwise make every later request scan all accounts.
    nextEnd_ = std::numeric_limits<std::int64_t>::max();
    for (auto& [account, mutes] : mutes_) {
        std::erase_if(mutes, [&](const auto& mute) {
            if (mute.second == 0) return false; // without end
            // An end equal to now is over: 1060 goes at 1060.
            if (mute.second > core_.now) {
                willEnd(mute.second);
                return false;
            }
            markChanged();
            return true;
        });
    }
    // An account left without mutes has no row: the next commit removes it.
}

// ----- Rows -------------------------------------------------------------------------------------

void MuteRoutes::rows(RowSink& sink)
{
    stored::putEach(sink, "m/", mutes_);
}

void MuteRoutes::clearRows()
{
    mutes_.clear();
    nextEnd_ = std::numeric_limits<std::int64_t>::max();
}

void MuteRoutes::restoreRow(const std::string& key, const std::string& value)
{
    stored::restoreEach("m/", key, value, mutes_, [this](const json& row) {
        if (!row.is_object()) throw DecodingError::invalid("expected an object");
        std::map<std::string, std::int64_t> mutes;
        for (const auto& [chat, until] : row.items()) {
            mutes[chat] = Codec<std::int64_t>::decode(until);
            // An end already past is restored too, and the next pass removes it.
            if (mutes[chat] != 0) willEnd(mutes[chat]);
        }
        return mutes;
    });
}

} // namespace parlume::relay
