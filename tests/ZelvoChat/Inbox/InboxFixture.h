#pragma once

// One inbox model over in-memory desktop seams, a settings file of its own, a manual clock and a
// date the test moves with it.

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <memory>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/AttachmentPrefetcher.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/SoundPreview.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "support/MemoryNotificationCenter.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

struct InboxFixture {
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    ManualClock clock;
    // Noon UTC: outside the default quiet hours (00:00 to 06:00 in the zone given below).
    QDateTime date{QDate(2026, 3, 14), QTime(12, 0), Qt::UTC};
    MemoryNotificationCenter center;
    MemoryLauncherBadge badge;
    MemorySoundPlayer player;
    zelvo::SoundSlots sounds{&player};
    zelvo::SoundPreview preview{&sounds};
    // Refuses every job until a test gives it an owner.
    parlume::AttachmentPrefetcher prefetcher;
    QString downloadFolder = folder.filePath(QStringLiteral("Téléchargements"));
    zelvo::AttachmentDownloads downloads{settings, QStringLiteral("attachment-download"), downloadFolder};
    zelvo::ApplicationEvents events;
    std::unique_ptr<zelvo::InboxNotifications> inbox;

    InboxFixture() { makeInbox(); }

    // A new inbox model over the fixture's seams, in place of the one there is.
    void makeInbox()
    {
        zelvo::InboxNotifications::Environment environment;
        environment.notifications = &center;
        environment.badge = &badge;
        environment.sounds = &sounds;
        environment.settings = &settings;
        environment.clock = &clock;
        environment.currentDate = [this] { return date; };
        environment.timeZone = QTimeZone::utc();
        environment.prefetcher = &prefetcher;
        environment.downloads = &downloads;
        environment.events = &events;
        environment.preview = &preview;
        inbox = std::make_unique<zelvo::InboxNotifications>(environment);
    }

    // The model goes first, and the timer it cancels ends before the clock goes.
    ~InboxFixture()
    {
        inbox.reset();
        drainEvents();
    }

    std::int64_t now() const { return date.toSecsSinceEpoch(); }

    // Moves the date and the continuous clock together, and lets woken timers run.
    void advance(std::chrono::seconds by)
    {
        date = date.addSecs(by.count());
        clock.advance(by);
        drainEvents();
    }

    void setQuiet(bool quiet) { date.setTime(quiet ? QTime(3, 0) : QTime(12, 0)); }
};

} // namespace parlume::testing
