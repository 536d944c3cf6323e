#include "relay/StoredState.h"
#include "relay/RelayLog.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace parlume::relay {

namespace {

const std::string settingsArea = "settings";

// A row's digest, to tell whether a row given again differs from the stored one without keeping
// a second copy of every record in memory. 64 bits of one hash mixed with the length and a second
// hash of its own: two different rows of one key colliding is beyond any relay's lifetime.
std::uint64_t digestOf(std::string_view value)
{
    std::uint64_t fnv = 14695981039346656037ull;
    for (const unsigned char c : value)
        fnv = (fnv ^ c) * 1099511628211ull;
    const std::uint64_t digest = std::hash<std::string_view>{}(value) ^ (fnv * 0x9e3779b97f4a7c15ull) ^ value.size();
    return digest ? digest : 1;
}

// What the store said, or that a record could not be encoded (the encoder's words may quote it).
const char* whyNotKept(const std::exception& error)
{
    return dynamic_cast<const StoreUnavailable*>(&error) ? error.what() : "it cannot be encoded";
}

// The digest of a row written without one (putEncoded): equal to no row's.
const std::uint64_t unknownDigest = 0;

// How many of the answers a commit settled a request that comes while they are told takes on.
const std::size_t answersPerRequest = 2;

std::string unreadable(const RelayStore& store, const StoredRow& row)
{
    // What the decoder says may quote the row: sealed bodies, digests. The file and the row's
    // number are enough to find it.
    return "row " + std::to_string(row.id) + " (" + row.area + ") of the state in " + store.where() +
           " cannot be read: it is damaged, or not in the form this relay writes";
}

// The first key past every key that starts with `prefix` (empty: no end).
std::string pastPrefix(std::string prefix)
{
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff)
        prefix.pop_back();
    if (!prefix.empty()) ++prefix.back();
    return prefix;
}

} // namespace

class StoredState::Source : public RowSource {
public:
    Source(RelayStore& store, Area& area) : store_(store), area_(area) {}

    void read(const std::string& prefix,
              const std::function<void(const std::string& key, const std::string& value)>& each) override
    {
        forEachRow(prefix, [&](const StoredRow& row) { give(row, each); });
    }

    void readLast(const std::string& prefix,
                  const std::function<void(const std::string& key, const std::string& value)>& each) override
    {
        if (const auto last = store_.lastRow(area_.name, prefix, pastPrefix(prefix))) give(*last, each);
    }

    bool has(const std::string& key) override
    {
        return area_.isAppended(key) ? store_.hasAppended(area_.name, key) : store_.has(area_.name, key);
    }

    void readKeysAside(const std::string& prefix, std::function<void(const std::string& key)> each,
                       std::function<void(bool complete)> done) override
    {
        if (aside_.joinable()) return;
        aside_ = std::thread([this, prefix, each = std::move(each), done = std::move(done)] {
            bool complete = true;
            try {
                forEachRow(prefix, [&](const StoredRow& row) { each(row.key); });
            } catch (const std::exception& error) {
                qCWarning(relayLog).noquote()
                    << "the keys of" << QString::fromStdString(area_.name) << "cannot be read:" << error.what();
                complete = false;
            }
            done(complete);
        });
    }

    ~Source() override
    {
        if (aside_.joinable()) aside_.join();
    }

private:
    void give(const StoredRow& row, const std::function<void(const std::string& key, const std::string& value)>& each)
    {
        try {
            each(row.key, row.value);
        } catch (const std::exception&) {
            throw UnreadableRow(unreadable(store_, row));
        }
        if (!area_.isUncompared(row.key)) area_.digests[row.key] = digestOf(row.value);
    }

    void forEachRow(const std::string& prefix, const std::function<void(const StoredRow&)>& each)
    {
        if (area_.isAppended(prefix))
            store_.forEachAppended(area_.name, prefix, pastPrefix(prefix), each);
        else
            store_.forEachRow(area_.name, prefix, pastPrefix(prefix), each);
    }

    RelayStore& store_;
    Area& area_;
    std::thread aside_;
};

class StoredState::Sink : public RowSink {
public:
    Sink(Area& area, std::vector<RowChange>& changes, std::vector<Encoder>& encoders)
        : area_(area), changes_(changes), encoders_(encoders), everyRow_(area.area->givesEveryRow())
    {}

    // The key is taken, not copied: rows are given under the relay's lock, one for each message.
    void putEncoded(std::string key, std::function<std::string()> encode) override
    {
        if (everyRow_) given_.insert(key);
        if (!area_.isUncompared(key)) digests_.emplace_back(key, unknownDigest);
        encoders_.push_back({changes_.size(), std::move(encode)});
        changes_.push_back({area_.name, std::move(key), std::string()});
    }

    void put(std::string key, std::string value) override
    {
        if (everyRow_) given_.insert(key);
        if (area_.isUncompared(key)) {
            const bool appended = area_.isAppended(key);
            changes_.push_back({area_.name, std::move(key), std::move(value), appended});
            return;
        }
        const std::uint64_t digest = digestOf(value);
        const auto found = area_.digests.find(key);
        if (found != area_.digests.end() && found->second == digest) return;
        digests_.emplace_back(key, digest);
        changes_.push_back({area_.name, std::move(key), std::move(value)});
    }

    void erase(const std::string& key) override
    {
        if (everyRow_) given_.insert(key);
        if (area_.isUncompared(key)) {
            changes_.push_back({area_.name, key, std::nullopt});
            return;
        }
        if (!area_.digests.contains(key)) return;
        digests_.emplace_back(key, std::nullopt);
        changes_.push_back({area_.name, key, std::nullopt});
    }

    // The rows an area that gives every row did not give are gone.
    void eraseUngiven()
    {
        for (const auto& [key, digest] : area_.digests) {
            if (!given_.contains(key)) {
                digests_.emplace_back(key, std::nullopt);
                changes_.push_back({area_.name, key, std::nullopt});
            }
        }
    }

    // The store took the changes: its digests follow.
    void keep()
    {
        for (auto& [key, digest] : digests_) {
            if (digest)
                area_.digests[key] = *digest;
            else
                area_.digests.erase(key);
        }
    }

private:
    Area& area_;
    std::vector<RowChange>& changes_;
    std::vector<Encoder>& encoders_;
    const bool everyRow_;
    std::set<std::string> given_; // of an area that gives every row
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> digests_;
};

namespace {

bool startsWithOneOf(const std::string& key, const std::vector<std::string>& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return key.starts_with(prefix); });
}

} // namespace

bool StoredState::Area::isUncompared(const std::string& key) const
{
    return startsWithOneOf(key, uncompared);
}

bool StoredState::Area::isAppended(const std::string& key) const
{
    return startsWithOneOf(key, appended);
}

StoredState::StoredState(std::unique_ptr<RelayStore> store, std::mutex& relayLock)
    : store_(std::move(store)), relayLock_(relayLock), writer_([this] { write(); })
{
    // A writer that came to its first wait only after requests were staged would take a commit
    // that a request waiting alone is about to write itself, and could settle it before that
    // request asks to be told: its thread must wait from the first request on.
    std::unique_lock lock(committing_);
    settledChanged_.wait(lock, [&] { return writerIdle_; });
}

StoredState::~StoredState()
{
    stopWriting();
}

void StoredState::add(const std::string& name, StoredArea& area)
{
    auto& added =
        areas_.emplace_back(Area{name, &area, {}, area.uncomparedPrefixes(), area.appendedPrefixes(), nullptr});
    added.source = std::make_unique<Source>(*store_, added);
    area.setSource(added.source.get());
}

void StoredState::load()
{
    // A store written before an area kept some of its rows apart holds them among the others:
    // they move, once, in one commit.
    std::vector<RowChange> moved;
    for (const auto& area : areas_) {
        for (const auto& prefix : area.appended) {
            store_->forEachRow(area.name, prefix, pastPrefix(prefix), [&](const StoredRow& row) {
                moved.push_back({area.name, row.key, std::nullopt});
                moved.push_back({area.name, row.key, row.value, true});
            });
        }
    }
    if (!moved.empty()) store_->apply(moved);
    readBack();
}

void StoredState::readBack()
{
    for (auto& area : areas_) {
        area.area->clearRows();
        area.area->rowsTaken();
        area.digests.clear();
    }
    settings_.clear();
    std::set<std::string> known{settingsArea};
    for (const auto& area : areas_)
        known.insert(area.name);
    for (const auto& first : store_->areas()) {
        if (!known.contains(first.area))
            throw std::runtime_error("row " + std::to_string(first.id) + " of the state in " + store_->where() +
                                     " belongs to no area this relay keeps");
    }
    store_->forEachRow(settingsArea, {}, {}, [&](const StoredRow& row) { settings_[row.key] = row.value; });
    for (auto& area : areas_) {
        // The rows between the lazy prefixes, in key order.
        auto lazy = area.area->lazyPrefixes();
        std::sort(lazy.begin(), lazy.end());
        std::string from;
        const auto readUpTo = [&](const std::string& to) {
            if (!to.empty() && from >= to) return;
            store_->forEachRow(area.name, from, to, [&](const StoredRow& row) {
                try {
                    area.area->restoreRow(row.key, row.value);
                } catch (const std::exception&) {
                    throw std::runtime_error(unreadable(*store_, row));
                }
                if (!area.isUncompared(row.key)) area.digests[row.key] = digestOf(row.value);
            });
        };
        for (const auto& prefix : lazy) {
            readUpTo(prefix);
            from = std::max(from, pastPrefix(prefix));
        }
        readUpTo({});
    }
    for (auto& area : areas_) {
        try {
            area.area->restored();
        } catch (const UnreadableRow&) {
            throw;
        } catch (const std::exception&) {
            throw std::runtime_error("the rows of " + area.name + " in the state do not agree");
        }
    }
}

void StoredState::encode(std::vector<RowChange>& changes, std::vector<Encoder>& encoders)
{
    for (auto& encoder : encoders)
        changes[encoder.change].value = encoder.encode();
    encoders.clear();
}

bool StoredState::changedRows(std::vector<RowChange>& changes, std::vector<Encoder>& encoders)
{
    // Room for every area's sink at once, kept from one call to the next: each sink stays where it
    // was made, and none is allocated under the relay's lock.
    auto& sinks = sinks_;
    sinks.clear();
    sinks.reserve(areas_.size());
    // Room for the rows of a few posts, which a commit's changes then grow from.
    changes.reserve(changes.size() + 16);
    encoders.reserve(encoders.size() + 8);
    try {
        for (auto& area : areas_) {
            if (!area.area->changedSinceRows()) continue;
            auto& sink = sinks.emplace_back(area, changes, encoders);
            area.area->rows(sink);
            area.area->rowsTaken();
            if (area.area->givesEveryRow()) sink.eraseUngiven();
        }
    } catch (const std::exception&) {
        sinks.clear();
        // Text that is not UTF-8 cannot be written as JSON (the encoder's words may quote it).
        qCWarning(relayLog) << "a change was not kept: a record cannot be encoded";
        return false;
    }
    for (const auto& [key, value] : pendingSettings_)
        changes.push_back({settingsArea, key, value});
    // The digests follow what is staged: a commit written later compares with it. Should a commit
    // be lost, they are read back with the rows.
    for (auto& sink : sinks)
        sink.keep();
    sinks.clear();
    for (auto& [key, value] : pendingSettings_)
        settings_[key] = std::move(value);
    pendingSettings_.clear();
    return true;
}

bool StoredState::isKept(std::uint64_t ticket) const
{
    return ticket <= settled_ && std::none_of(lost_.begin(), lost_.end(), [&](const auto& range) {
               return range.first <= ticket && ticket <= range.second;
           });
}

void StoredState::takeSettled(Done& done)
{
    while (!waiters_.empty() && waiters_.begin()->first <= settled_) {
        const auto first = waiters_.begin();
        done.emplace_back(std::move(first->second), isKept(first->first));
        waiters_.erase(first);
    }
    settledChanged_.notify_all();
}

void StoredState::tell(Done& done)
{
    for (auto& [callback, kept] : done)
        callback(kept);
    done.clear();
}

void StoredState::loseStaged(Done& done)
{
    if (settled_ < lastTicket_) lost_.emplace_back(settled_ + 1, lastTicket_);
    settled_ = lastTicket_;
    open_.clear();
    openEncoders_.clear();
    openTicket_ = 0;
    ungathered_ = false;
    unencodable_ = false;
    refused_ = false;
    pendingSettings_.clear();
    takeSettled(done);
    try {
        readBack();
    } catch (const std::exception& unreadable) {
        // Memory holds a change the store never took and the store cannot be read back: going
        // on would answer from a state that is nowhere kept.
        qCCritical(relayLog).noquote() << unreadable.what()
                                       << "- stopping: memory holds a change the store cannot give back";
        std::terminate();
    }
}

std::uint64_t StoredState::stage()
{
    {
        std::lock_guard lock(committing_);
        // Once a request's rows could not be encoded while a commit was written, what comes after
        // it is lost with it: its changes wait in the areas for the writer, which loses them all
        // when it takes the next commit. Otherwise a request's rows are taken now, while the store
        // may still be writing the commit before, and encoded on this request's thread.
        if (unencodable_) {
            ungathered_ = true;
            return openCommit();
        }
    }
    std::vector<RowChange> changes;
    std::vector<Encoder> encoders;
    if (!changedRows(changes, encoders)) {
        // Nothing of a record that cannot be encoded is kept, nor of what was staged with it, and
        // memory follows. A commit the store is taking now settles first: the writer loses the
        // rest when it takes the next one (it may be waiting for the relay's lock to gather it).
        std::lock_guard lock(committing_);
        if (writing_) {
            ungathered_ = true;
            unencodable_ = true;
            return openCommit();
        }
        const std::uint64_t ticket = ++lastTicket_;
        loseStaged(toTell_);
        return ticket;
    }
    std::lock_guard lock(committing_);
    // What requests staged without their rows is in these.
    ungathered_ = false;
    if (changes.empty()) return settled_ < lastTicket_ ? lastTicket_ : 0;
    addToOpen(changes, encoders);
    return openTicket_;
}

std::uint64_t StoredState::openCommit()
{
    if (!openTicket_) openTicket_ = ++lastTicket_;
    return openTicket_;
}

void StoredState::addToOpen(std::vector<RowChange>& changes, std::vector<Encoder>& encoders)
{
    openCommit();
    for (auto& encoder : encoders) {
        encoder.change += open_.size();
        openEncoders_.push_back(std::move(encoder));
    }
    if (open_.empty())
        open_ = std::move(changes);
    else
        std::move(changes.begin(), changes.end(), std::back_inserter(open_));
}

bool StoredState::gatherOpen(std::unique_lock<std::mutex>& lock, Done& done)
{
    lock.unlock();
    std::lock_guard relay(relayLock_);
    std::vector<RowChange> changes;
    std::vector<Encoder> encoders;
    // Unless a request found its rows could not be encoded while the commit before was written (a
    // mark changed only under the relay's lock, held here).
    const bool encoded = !unencodable_ && changedRows(changes, encoders);
    lock.lock();
    // Requests staged while this thread waited for the relay's lock are in what it gathered.
    ungathered_ = false;
    if (!encoded) {
        // As with a request whose rows cannot be encoded: nothing staged since the last commit
        // kept is kept, and memory follows.
        loseStaged(done);
        return false;
    }
    if (!changes.empty()) addToOpen(changes, encoders);
    return true;
}

std::uint64_t StoredState::pending()
{
    std::lock_guard lock(committing_);
    return settled_ < lastTicket_ ? lastTicket_ : 0;
}

RequestKeeper::Outcome StoredState::whenKept(std::uint64_t ticket, std::function<void(bool kept)> done)
{
    std::lock_guard lock(committing_);
    if (ticket <= settled_) return isKept(ticket) ? Outcome::kept : Outcome::lost;
    waiters_.emplace(ticket, std::move(done));
    return Outcome::later;
}

bool StoredState::waitKept(std::uint64_t ticket)
{
    std::unique_lock lock(committing_);
    settledChanged_.wait(lock, [&] { return ticket <= settled_; });
    return isKept(ticket);
}

void StoredState::commitStaged()
{
    Done done;
    std::unique_lock lock(committing_);
    // A request that waits alone, with nothing being written, writes what is staged itself: no
    // thread to wake, the answer leaves from here. With other answers waiting, the writer takes
    // it, as it takes what comes while a commit is in progress: one thread writing commit after
    // commit keeps the store's pages in its cache, where this server thread would come to them
    // cold, and would hold up its loop's other connections meanwhile.
    if (!writing_ && openTicket_ && waiters_.size() <= 1)
        writeOpen(lock, done);
    else if (writing_ && !openEncoders_.empty() && !takingOpen_)
        encodeOpen(lock);
    if (writerIdle_ && ((!writing_ && openTicket_) || !toTell_.empty())) staged_.notify_one();
    takeAnswers(done, answersPerRequest);
    lock.unlock();
    tell(done);
}

void StoredState::takeAnswers(Done& done, std::size_t count)
{
    for (; count > 0 && !answers_.empty(); --count) {
        done.push_back(std::move(answers_.front()));
        answers_.pop_front();
    }
}

void StoredState::stopWriting()
{
    {
        std::lock_guard lock(committing_);
        if (!writer_.joinable()) return;
        stopping_ = true;
    }
    staged_.notify_one();
    writer_.join();
}

void StoredState::encodeOpen(std::unique_lock<std::mutex>& lock)
{
    std::vector<Encoder> encoders = std::move(openEncoders_);
    openEncoders_.clear();
    const std::uint64_t ticket = openTicket_;
    ++encoding_;
    lock.unlock();
    std::vector<std::optional<std::string>> values;
    values.reserve(encoders.size());
    for (auto& encoder : encoders) {
        try {
            values.push_back(encoder.encode());
        } catch (const std::exception&) {
            values.emplace_back(); // the writer encodes it again, and loses the commit
        }
    }
    lock.lock();
    --encoding_;
    // A commit lost meanwhile took its rows with it; its writer waits for this one otherwise.
    if (openTicket_ == ticket) {
        for (std::size_t i = 0; i < encoders.size(); ++i) {
            if (values[i])
                open_[encoders[i].change].value = std::move(*values[i]);
            else
                openEncoders_.push_back(std::move(encoders[i]));
        }
    }
    encoded_.notify_all();
}

void StoredState::writeOpen(std::unique_lock<std::mutex>& lock, Done& done)
{
    writing_ = true;
    for (;;) {
        if (ungathered_ && !gatherOpen(lock, done)) {
            writing_ = false;
            return;
        }
        // Rows of this commit that another thread is encoding are in it before it is taken.
        takingOpen_ = true;
        encoded_.wait(lock, [&] { return encoding_ == 0; });
        takingOpen_ = false;
        // A request staged while this thread waited for them joined this commit with its rows
        // left in the areas: they are gathered too, or it would be answered as kept without them.
        if (!ungathered_) break;
    }
    std::vector<RowChange> changes = std::move(open_);
    std::vector<Encoder> encoders = std::move(openEncoders_);
    open_.clear();
    openEncoders_.clear();
    const std::uint64_t ticket = std::exchange(openTicket_, 0);
    lock.unlock();
    std::optional<std::uint64_t> position;
    try {
        // A record that cannot be encoded loses its commit as a refusal of the store would.
        encode(changes, encoders);
        position = store_->apply(changes);
    } catch (const std::exception& error) {
        qCWarning(relayLog).noquote() << "a change was not kept:" << whyNotKept(error);
    }
    lock.lock();
    writing_ = false;
    if (position) {
        committed_ = *position;
        settled_ = ticket;
        takeSettled(done);
        return;
    }
    // Lost, with whatever was staged on top of it: the areas are read back under the relay's lock,
    // unless a request that could not be encoded did it meanwhile. Nothing is written until then.
    refused_ = true;
    writing_ = true;
    settledChanged_.notify_all();
    lock.unlock();
    {
        std::lock_guard relay(relayLock_);
        lock.lock();
        if (refused_) loseStaged(done);
        writing_ = false;
        lock.unlock();
    }
    lock.lock();
}

void StoredState::write()
{
    Done done;
    std::unique_lock lock(committing_);
    writerIdle_ = true;
    settledChanged_.notify_all(); // the constructor waits for this thread to wait
    for (;;) {
        writerIdle_ = true;
        staged_.wait(lock, [&] { return stopping_ || (!writing_ && openTicket_) || !toTell_.empty(); });
        writerIdle_ = false;
        std::swap(done, toTell_);
        if (done.empty()) {
            if (writing_ || !openTicket_) {
                if (stopping_ && !writing_) return; // nothing left
                continue;
            }
            writeOpen(lock, done);
        }
        // Telling an answer wakes the thread of its connection, which costs this thread a system
        // call: told one by one from here, a commit's answers would leave one after the other.
        // The requests that come meanwhile tell some of them (commitStaged()).
        std::move(done.begin(), done.end(), std::back_inserter(answers_));
        done.clear();
        while (!answers_.empty()) {
            takeAnswers(done, 1);
            lock.unlock();
            tell(done);
            lock.lock();
        }
    }
}

bool StoredState::commit()
{
    // Gathered here whoever else waits for the relay's lock: nothing is left for a writer.
    std::vector<RowChange> changes;
    std::vector<Encoder> encoders;
    const bool encoded = changedRows(changes, encoders);
    std::lock_guard lock(committing_);
    if (!encoded) {
        ++lastTicket_;
        loseStaged(toTell_);
        return false;
    }
    ungathered_ = false;
    if (!changes.empty()) addToOpen(changes, encoders);
    if (!openTicket_) return true;
    // No request is in progress: the staged commit is the only one, written here and now.
    const std::uint64_t ticket = std::exchange(openTicket_, 0);
    changes = std::move(open_);
    encoders = std::move(openEncoders_);
    open_.clear();
    openEncoders_.clear();
    try {
        encode(changes, encoders);
        committed_ = store_->apply(changes);
        settled_ = ticket;
    } catch (const std::exception& error) {
        qCWarning(relayLog).noquote() << "a change was not kept:" << whyNotKept(error);
        loseStaged(toTell_);
    }
    return isKept(ticket);
}

std::optional<std::string> StoredState::setting(const std::string& key) const
{
    const auto found = settings_.find(key);
    if (found == settings_.end()) return std::nullopt;
    return found->second;
}

void StoredState::setSetting(const std::string& key, std::string value)
{
    pendingSettings_[key] = std::move(value);
}

} // namespace parlume::relay
