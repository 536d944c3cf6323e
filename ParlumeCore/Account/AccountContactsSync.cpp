/*
 * Compares the contacts captured at the start with the ids the relay lists, stores those the relay
 * lacks, then reads and merges those the device lacks. The settings are reached only through the
 * contacts and merge callbacks. A failure is caught per entry and then judged: one that belongs to
 * the entry goes into the report, another is rethrown and ends the pass without a report. The
 * account is looked up again between requests, so the pass stops once it is gone.
 */
#include "ParlumeCore/Account/AccountContactsSync.h"

#include "ParlumeCore/Build/Logging.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>
#include <set>

namespace parlume {

namespace {

using Skipped = AccountContactsSync::Skipped;

// Whether a failure belongs to one entry (its content or its key) rather than to the exchange.
// A download also skips an entry that vanished between the listing and the read.
std::optional<QString> entryFault(const std::exception_ptr& failure, Skipped::Direction direction)
{
    // Rethrowing is how a stored exception gets its type back for the handlers. The pointer must
    // not be null, so callers test it first.
    try {
        std::rethrow_exception(failure);
    } catch (const CryptoError& error) {
        return QString::fromUtf8(error.what());
    } catch (const DecodingError& error) {
        return QString::fromUtf8(error.what());
    } catch (const MessagingError& error) {
        // A 404 during an upload gives no reason here and therefore ends the pass.
        const bool entryCase = error.is(MessagingError::Case::invalidInvitation) ||
                               error.is(MessagingError::Case::invalidPublicKey) ||
                               (direction == Skipped::Direction::download && error.isRelayStatus(404));
        if (entryCase) return QString::fromLatin1(MessagingError::caseName(error.errorCase()));
    } catch (...) {
    }
    return std::nullopt;
}

const char* directionName(Skipped::Direction direction)
{
    return direction == Skipped::Direction::upload ? "upload" : "download";
}

// Records a per-entry failure, or throws the failure when it is not one.
void skipOrRethrow(AccountContactsSync::Report& report, QUuid id, Skipped::Direction direction,
                   std::exception_ptr failure)
{
    const auto reason = entryFault(failure, direction);
    if (!reason) std::rethrow_exception(failure);
    qCWarning(lcFriends, "Contact-book %s skipped one entry: %s", directionName(direction), qUtf8Printable(*reason));
    // The exception is kept beside its text so the caller can still tell failures apart by type.
    report.skipped.push_back({id, direction, failure, *reason});
}

// The sync and the client are held by value across the suspensions, but whatever the copied
// callbacks refer to must outlive the pass.
QCoro::Task<AccountContactsSync::Report> runPass(AccountContactsSync sync, AccountContactsClient client,
                                                 CancellationToken cancellation)
{
    AccountContactsSync::Report report;
    // Uploads are chosen from this snapshot, so a contact added during the pass is not uploaded by
    // it. An account already gone gives an empty report with stopped still false.
    const auto captured = sync.contacts();
    if (!captured) co_return report;

    std::set<QUuid> remote;
    try {
        remote = co_await client.contactIDs(cancellation);
    } catch (const MessagingError& error) {
        // Only a 404 means that there is no contact book; other relay failures leave the pass from
        // here.
        if (!error.isRelayStatus(404)) throw;
        report.relayWithoutContactBook = true;
    }
    if (report.relayWithoutContactBook) co_return report;

    // After every request: a cancelled pass fails, a pass whose account moved on stops quietly.
    auto accountStillHere = [&]() {
        // Cancellation is tested first, so a pass that is both cancelled and without its account
        // throws instead of reporting stopped.
        cancellation.throwIfCancelled();
        if (sync.contacts()) return true;
        report.stopped = true;
        return false;
    };
    if (!accountStillHere()) co_return report;

    for (const auto& contact : *captured) {
        // Entries are matched by id alone; a contact held on both sides is not compared or sent
        // again.
        if (remote.contains(contact.id)) continue;
        std::exception_ptr failure;
        try {
            co_await client.store(contact, cancellation);
            report.uploaded.push_back(contact.id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) skipOrRethrow(report, contact.id, Skipped::Direction::upload, failure);
        if (!accountStillHere()) co_return report;
    }

    std::vector<QUuid> missing;
    // Read again so that contacts added during the uploads count as held. With B and C on the
    // device and A and B on the relay, C is uploaded and A is downloaded, unless A was added here
    // meanwhile.
    const auto current = sync.contacts().value_or(std::vector<ConversationSettings::Contact>{});
    for (const auto& id : remote) {
        const bool held = std::any_of(current.begin(), current.end(), [&](const auto& c) { return c.id == id; });
        if (!held) missing.push_back(id);
    }
    // Downloads and the report follow the order of the ids as text, whatever order QUuid itself
    // uses in the set.
    std::sort(missing.begin(), missing.end(), [](const QUuid& a, const QUuid& b) { return uuidText(a) < uuidText(b); });

    for (const auto& id : missing) {
        std::optional<ConversationSettings::Contact> received;
        std::exception_ptr failure;
        try {
            received = co_await client.contact(id, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) skipOrRethrow(report, id, Skipped::Direction::download, failure);
        if (!accountStillHere()) co_return report;
        // A skipped download leaves nothing to merge, but the account check above has still run
        // for it.
        if (!received) continue;
        std::exception_ptr mergeFailure;
        try {
            // The call and the await both sit inside the try, so a merge that throws at once is
            // judged like one that fails later.
            auto merging = sync.merge(*received);
            const bool changed = co_await std::move(merging);
            // When the settings did not change, the id appears in neither merged nor skipped.
            if (changed) report.merged.push_back(id);
        } catch (...) {
            mergeFailure = std::current_exception();
        }
        // Contacts merged earlier in the pass stay merged even when this rethrows and the report
        // is lost.
        if (mergeFailure) skipOrRethrow(report, id, Skipped::Direction::download, mergeFailure);
    }
    co_return report;
}

} // namespace

QCoro::Task<AccountContactsSync::Report> AccountContactsSync::run(AccountContactsClient client,
                                                                  CancellationToken cancellation) const
{
    return runPass(*this, std::move(client), std::move(cancellation));
}

} // namespace parlume
