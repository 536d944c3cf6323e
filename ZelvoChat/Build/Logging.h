#pragma once

// The log categories of the application, one place for all of them. Each is named
// "fr.parlume.development.<category>" and can be switched on or off by that name (QT_LOGGING_RULES).
// Messages are in English and never carry a secret, a token, a key or the text of a message.

#include <QByteArray>
#include <QLoggingCategory>

#include <exception>

namespace zelvo {

// The application object and its windows.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
// The account directory: settings, access, contact book, recovery, linking, profiles.
Q_DECLARE_LOGGING_CATEGORY(lcDirectory)
// Notifications of the desktop: their presentation, clicks and permission; the launcher badge and
// the desktop entry.
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
// The relay's event stream: its reconnections and their back-off.
Q_DECLARE_LOGGING_CATEGORY(lcEvents)
// The account inbox's loop: its back-offs and the downgrades of its request mode.
Q_DECLARE_LOGGING_CATEGORY(lcInbox)
// A conversation's poller (back-offs, downgrades to separate polling) and its outbox (a send taken
// back from an earlier run, its resends and its settlement).
Q_DECLARE_LOGGING_CATEGORY(lcConversation)
// The offline history's files and folders.
Q_DECLARE_LOGGING_CATEGORY(lcOfflineHistory)
// The desktop's secret store: its failures, by operation and status number, never an item's value.
Q_DECLARE_LOGGING_CATEGORY(lcSecretStore)
// The call model: its watch of the relay, missing calls and their confirmation.
Q_DECLARE_LOGGING_CATEGORY(lcCalls)
// Voice messages: clips that cannot be loaded, played or transcribed.
Q_DECLARE_LOGGING_CATEGORY(lcVoice)

// A failure as a log line names it: its kind and, for the relay's refusals, the status ("relay
// status 503", "network timedOut", "cancelled", "invalidResponse"), never its detail, which may
// quote an address or what the relay answered. "unknown failure" for none.
QByteArray failureSummary(const std::exception_ptr& failure);

} // namespace zelvo
