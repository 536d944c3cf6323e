/*
 * Shows and changes what one contact may see of the account. The switches are rebuilt at each read
 * from the own profile and friend status the directory holds, so a directory signal is enough to
 * bring them up to date. A change marks its switch as busy, sends the request, has the account
 * read again for the two call-related kinds, then stores the outcome. The numeric value of Kind
 * indexes the busy flags, the failures and the returned list, so these must keep one order.
 */
#include "ZelvoChat/Profiles/ContactSharing.h"

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Events/RelayEvents.h"

namespace zelvo {

namespace {

// A list that was not reported gives the same false as a list without the contact; callers that
// need the difference test the optional themselves.
bool lists(const std::optional<std::vector<QUuid>>& ids, const QUuid& id)
{
    return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
}

} // namespace

ContactSharing::ContactSharing(ConversationDirectory& directory, QUuid contact,
                               std::function<bool()> sharingOnThisComputer, QObject* parent)
    : QObject(parent), directory_(directory), contact_(contact),
      sharingOnThisComputer_(std::move(sharingOnThisComputer))
{
    for (const auto signal : {&ConversationDirectory::ownProfileChanged, &ConversationDirectory::friendStatusChanged,
                              &ConversationDirectory::settingsChanged})
        connect(&directory_, signal, this, &ContactSharing::changed);
}

ContactSharing::~ContactSharing()
{
    // A change may still be waiting on the relay here; cancelling makes it stop at its next check,
    // before it writes to members that are gone.
    lifetime_.cancel();
}

QList<SharingSwitch> ContactSharing::switches() const
{
    const auto& profile = directory_.context().ownProfile();
    const auto& status = directory_.context().friendStatus();
    SharingSwitch focus{
        .title = QStringLiteral("Partager mon statut avec ce contact"),
        .explanation =
            QStringLiteral("Ce contact voit « En concentration » quand un de tes appareils partage ce statut."),
        .on = profile && lists(profile->focusRecipients, contact_),
        .enabled = !saving_[0] && profile.has_value(),
        .failure = failure_[0],
    };
    SharingSwitch call{
        .title = QStringLiteral("Montrer avec qui je suis en appel"),
        .explanation = QStringLiteral(
            "Ce contact voit les noms des participants à tes appels ZelvoChat et peut demander à rejoindre."),
        .on = status && lists(status->callPresenceRecipients, contact_),
        .enabled = !saving_[1] && status.has_value(),
        .failure = failure_[1],
    };
    // This list works the other way round: it names those who do not see the activity. An empty
    // list turns the switch on, a list with the contact turns it off, and a missing list leaves it
    // off and disabled, since nothing is known.
    const bool hasExclusions = status && status->externalMediaExclusions.has_value();
    SharingSwitch media{
        .title = QStringLiteral("Partager l’activité du micro et de la caméra"),
        .explanation = QStringLiteral("Ce contact peut voir quand une autre application utilise le micro ou la caméra "
                                      "sur un ordinateur où le partage est activé."),
        .note = sharingOnThisComputer_ && !sharingOnThisComputer_()
                    ? QStringLiteral("Le partage est désactivé sur cet ordinateur dans les réglages Appels.")
                    : QString(),
        .on = hasExclusions && !lists(status->externalMediaExclusions, contact_),
        .enabled = !saving_[2] && hasExclusions,
        .failure = failure_[2],
        .identifier = QStringLiteral("conversation.share-external-media"),
    };
    return {focus, call, media};
}

QCoro::Task<void> ContactSharing::changeNow(Kind kind, bool enabled)
{
    const int index = int(kind);
    // The kind arrives from QML as a plain integer, so its range is tested before it indexes
    // anything.
    if (index < 0 || index > 2 || saving_[index] || !switches().at(index).enabled) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    saving_[index] = true;
    failure_[index].clear();
    Q_EMIT changed();
    const auto settings = directory_.context().settings();
    QString failure;
    try {
        if (kind == Kind::focus) {
            co_await directory_.profiles().setFocusSharing(enabled, contact_);
        } else if (settings) {
            const parlume::FriendsClient client(settings->relayConfiguration());
            if (kind == Kind::callPresence)
                co_await client.shareCallPresence(contact_, enabled, lifetime);
            else
                co_await client.shareExternalMedia(contact_, enabled, lifetime);
            // If the model was destroyed during the request, this throws into the catch below, and
            // the check after it throws again, so no member is touched.
            lifetime.throwIfCancelled();
            directory_.context().relayEvents().signal({RelayEvents::Topic::directory});
            // The switch moves once the friend status read back lists the change.
            co_await directory_.access().refreshAccount(lifetime);
        }
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), settings ? settings->address : QString());
    }
    lifetime.throwIfCancelled();
    saving_[index] = false;
    // A success stores an empty text; a failure stays on its switch until the next attempt.
    failure_[index] = failure;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_ContactSharing.cpp"
