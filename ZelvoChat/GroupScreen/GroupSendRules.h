#pragma once

// The rules of writing into a group, apart from the relay and the window: what a failed send
// leaves of the pending message and the text it shows, which members a text mentions, and what
// the header's call buttons and call line say. Pure functions, tested case by case.

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ParticipantNames.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

// What a failed group send does to the message waiting for its retry.
struct GroupSendFailure {
    enum class Reset {
        // The message waits under its id for the next send.
        none,
        // The message is given up; the composer keeps what it holds.
        message,
        // Given up with its date: the relay will not schedule it.
        scheduled,
        // Given up with the whole composer: the relay says it expired.
        expired,
    };
    Reset reset = Reset::none;
    QString text;

    bool operator==(const GroupSendFailure&) const = default;
};

namespace GroupSendRules {

inline const QString tooLongText = QStringLiteral("Le message est trop long.");
inline const QString expiredText = QStringLiteral("Ce message a expiré.");
inline const QString scheduleUnsupportedText =
    QStringLiteral("Le relais doit être mis à jour pour programmer un envoi.");
inline const QString scheduleRefusedText = QStringLiteral("Choisis une date future dans l’année qui vient.");

inline const QString checkingMembersText = QStringLiteral("Vérification des membres du groupe…");
inline const QString tooFewMembersText = QStringLiteral("Il faut au moins deux membres actifs.");
inline const QString checkingCallsText = QStringLiteral("Vérification des appels…");
inline const QString callsUnavailableText = QStringLiteral("Appels indisponibles sur ce relais");
inline const QString callRunningText = QStringLiteral("Un appel est déjà en cours");
inline const QString tooFewMembersDetailText =
    QStringLiteral("Il faut au moins deux membres actifs pour lancer un appel.");
inline const QString groupCallText = QStringLiteral("Appel de groupe en cours");

// The failure of one attempt; `scheduled` when the pending message has a send date.
GroupSendFailure failure(std::exception_ptr error, bool scheduled);

// The ids of `members`, in their order, that `mentions` holds and whose "@" form the text still
// carries.
std::vector<QUuid> mentionedMembers(const std::vector<QUuid>& members, const std::map<QUuid, ComposerMention>& mentions,
                                    const QString& text);

// Why the call buttons are disabled, the first rule that holds; none when they may be used.
std::optional<QString> callUnavailability(bool receivedThread, std::size_t members, const VideoCallModel::State& call);
// The line under the group's title: the member rule once the thread is known, else a call of the
// group in progress, else none.
std::optional<QString> callDetail(bool receivedThread, std::size_t members, bool groupCall);

} // namespace GroupSendRules

} // namespace zelvo
