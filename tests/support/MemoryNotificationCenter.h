/*
 * Stands in for the desktop's notification, badge and sound services by recording calls in public
 * members that a test reads back. An accepted notification goes from the post log to the list of
 * those shown, and leaves it by removal, replacement or dismissal. The test sets the
 * authorization, the refusal and the outcome of a permission request beforehand, then plays the
 * user with respond(), which emits the signal the application listens to.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "ZelvoChat/Platform/NotificationCenter.h"

namespace parlume::testing {

// The desktop's notification centre, launcher badge and sound output in memory, recording what the
// application asked of them. `respond` plays the user's click or dismissal.
class MemoryNotificationCenter : public zelvo::NotificationCenter {
public:
    // The request is logged even when refused, but a refusal leaves the shown list as it was. The
    // authorization status is not consulted here; `accepting` alone decides.
    QCoro::Task<zelvo::NotificationPostResult> add(zelvo::NotificationRequest request) override
    {
        posted.append(request);
        if (!accepting) co_return zelvo::NotificationPostResult{refusal};
        // A request with an identifier already shown replaces the old one and goes last: with a
        // and b shown, adding a again gives b, a.
        removeShown(request.identifier);
        shown.append(std::move(request));
        co_return zelvo::NotificationPostResult::taken();
    }
    void removeDelivered(const QStringList& identifiers) override
    {
        removedDelivered.append(identifiers);
        for (const auto& identifier : identifiers)
            removeShown(identifier);
    }
    // Pending removals are recorded and nothing more; the shown list does not change.
    void removePending(const QStringList& identifiers) override { removedPending.append(identifiers); }
    void removeAllDelivered() override
    {
        ++removedAllDelivered;
        shown.clear();
    }
    void removeAllPending() override { ++removedAllPending; }
    QCoro::Task<QList<zelvo::NotificationRequest>> delivered() override
    {
        // The copy is what co_return may move from; returning the member itself could empty the
        // list.
        auto copy = shown;
        co_return copy;
    }
    QCoro::Task<zelvo::NotificationAuthorization> authorization() override
    {
        auto status = status_;
        co_return status;
    }
    QCoro::Task<zelvo::NotificationAuthorization> requestAuthorization() override
    {
        ++authorizationRequests;
        // A request settles the status only while it is undetermined. Once denied, later requests
        // are counted but the answer stays denied.
        if (status_ == zelvo::NotificationAuthorization::notDetermined)
            status_ = grantOnRequest ? zelvo::NotificationAuthorization::authorized
                                     : zelvo::NotificationAuthorization::denied;
        auto status = status_;
        co_return status;
    }
    bool openSettings() override
    {
        ++settingsOpened;
        return true;
    }

    void setAuthorization(zelvo::NotificationAuthorization status) { status_ = status; }

    // The user acts on the shown notification `identifier` (which must be shown); the desktop may
    // send an activation token with the action.
    void respond(const QString& identifier, const QString& action = zelvo::NotificationResponse::defaultAction,
                 const QByteArray& activationToken = {})
    {
        for (const auto& request : shown)
            if (request.identifier == identifier) {
                // The response copies the request before a dismissal erases it from the list, as
                // `request` refers to the list's element. The signal comes after the removal, so a
                // slot already sees the list without it.
                zelvo::NotificationResponse response{request, action, activationToken};
                if (action == zelvo::NotificationResponse::dismissAction) removeShown(identifier);
                Q_EMIT responded(response);
                // Leaving here matters: the removal or a slot may have changed the list being
                // iterated.
                return;
            }
    }

    QList<zelvo::NotificationRequest> posted;
    QList<zelvo::NotificationRequest> shown;
    QStringList removedDelivered;
    QStringList removedPending;
    int removedAllDelivered = 0;
    int removedAllPending = 0;
    int authorizationRequests = 0;
    int settingsOpened = 0;
    bool accepting = true;
    // What the centre answers while it is not accepting.
    zelvo::NotificationError refusal{QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), 9};
    bool grantOnRequest = true;

private:
    void removeShown(const QString& identifier)
    {
        shown.removeIf([&](const zelvo::NotificationRequest& r) { return r.identifier == identifier; });
    }

    zelvo::NotificationAuthorization status_ = zelvo::NotificationAuthorization::authorized;
};

// Keeps the whole sequence of counts, so a test can tell a badge never set (no current value) from
// one set to 0.
class MemoryLauncherBadge : public zelvo::LauncherBadge {
public:
    void setCount(qint64 count) override { counts.append(count); }
    std::optional<qint64> current() const { return counts.isEmpty() ? std::nullopt : std::optional(counts.last()); }
    QList<qint64> counts;
};

// Plays nothing: sounds are logged in order and stops are counted, whether or not something was
// played before.
class MemorySoundPlayer : public zelvo::SoundPlayer {
public:
    void play(const QString& sound) override { played.append(sound); }
    void stop() override { ++stops; }
    QStringList played;
    int stops = 0;
};

} // namespace parlume::testing
