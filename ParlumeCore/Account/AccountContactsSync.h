#pragma once

// One pass of the contact-book sync between this device's contacts and the account's sealed
// entries on the relay: contacts the relay lacks are uploaded, contacts this device lacks are
// downloaded and merged. It only adds; it never removes or changes a contact either side holds.
//
// An entry that cannot be sealed, opened, read or merged is skipped and reported, and the pass
// goes on: one bad entry must not stop every later pass at the same place. Failures of the relay
// exchange itself (a refused token, an unreachable relay, cancellation) end the pass.

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Account/AccountContactsClient.h"
#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {

struct AccountContactsSync {
    struct Skipped {
        enum class Direction {
            upload,
            download
        };

        QUuid id;
        Direction direction = Direction::download;
        // What went wrong with this entry, for the caller's log or message.
        std::exception_ptr error;
        QString reason;
    };

    struct Report {
        std::vector<QUuid> uploaded;
        std::vector<QUuid> merged;
        std::vector<Skipped> skipped;
        // The relay offers no contact book (404 on the listing): nothing was done.
        bool relayWithoutContactBook = false;
        // The account moved on during the pass (signed out, another relay): it stopped quietly.
        bool stopped = false;
    };

    // The account's contacts as they are now, or none once the account moved on. Read again after
    // every request, so edits made meanwhile survive.
    std::function<std::optional<std::vector<ConversationSettings::Contact>>()> contacts;
    // Merges one downloaded contact into the current settings and saves them when they change;
    // returns whether they changed. Throws what ConversationSettings::mergeContact throws (the
    // entry is skipped) or the failure to save (the pass ends with it).
    std::function<QCoro::Task<bool>(ConversationSettings::Contact)> merge;

    // Throws the relay's failures other than the per-entry ones, and CancelledError.
    QCoro::Task<Report> run(AccountContactsClient client, CancellationToken cancellation = {}) const;
};

} // namespace parlume
