/*
 * Defines the log categories and reduces a caught failure to a short label, by throwing it again
 * and matching its type from the most specific handler to the most general.
 */
#include "ZelvoChat/Build/Logging.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

namespace zelvo {

Q_LOGGING_CATEGORY(lcShell, "fr.parlume.development.Shell")
Q_LOGGING_CATEGORY(lcDirectory, "fr.parlume.development.Directory")
Q_LOGGING_CATEGORY(lcNotifications, "fr.parlume.development.notifications")
Q_LOGGING_CATEGORY(lcEvents, "fr.parlume.development.Events")
Q_LOGGING_CATEGORY(lcInbox, "fr.parlume.development.Inbox")
Q_LOGGING_CATEGORY(lcConversation, "fr.parlume.development.Conversation")
Q_LOGGING_CATEGORY(lcOfflineHistory, "fr.parlume.development.OfflineHistory")
Q_LOGGING_CATEGORY(lcSecretStore, "fr.parlume.development.SecretStore")
Q_LOGGING_CATEGORY(lcCalls, "fr.parlume.development.Calls")
Q_LOGGING_CATEGORY(lcVoice, "fr.parlume.development.Voice")

QByteArray failureSummary(const std::exception_ptr& failure)
{
    // Must come first: rethrowing a null exception pointer is undefined behaviour.
    if (!failure) return QByteArrayLiteral("unknown failure");
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::CancelledError&) {
        return QByteArrayLiteral("cancelled");
    } catch (const parlume::MessagingError& error) {
        // Only this case adds a number; the others are told by their case name alone.
        if (error.is(parlume::MessagingError::Case::relayStatus))
            return QByteArrayLiteral("relay status ") + QByteArray::number(qint64(error.statusCode()));
        return QByteArray(parlume::MessagingError::caseName(error.errorCase()));
    } catch (const parlume::TransportError& error) {
        return QByteArrayLiteral("network ") + parlume::TransportError::kindName(error.kind());
    } catch (const std::exception&) {
        // Keep this below the handlers above: they are tried in order, and it would catch any type
        // derived from std::exception. The text of what() is left out, since it may quote details.
        return QByteArrayLiteral("failure");
    } catch (...) {
        // Something that is not an exception class: there is nothing more to say of it.
    }
    // Reached only through the catch-all, as the other handlers return.
    return QByteArrayLiteral("unknown failure");
}

} // namespace zelvo
