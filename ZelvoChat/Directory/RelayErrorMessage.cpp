/*
 * Turns a caught exception into one French sentence by rethrowing it and letting typed handlers
 * choose the text. Transport failures are sorted by kind and messaging errors by status or case;
 * whatever matches neither goes to ownDescription, which ends in a general sentence. The
 * two-argument form only adds the build's private network suffix.
 */
#include "ZelvoChat/Directory/RelayErrorMessage.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ParlumeCore/Relay/PrivateNetworkRelay.h"
#include "ZelvoChat/Platform/SecretStore.h"

namespace zelvo {

using parlume::MessagingError;
using parlume::TransportError;

namespace {

// The description a failure of another kind gives the user: the keychain's and the decoder's in
// their French words; other exceptions carry library texts in English, so a sentence stands in.
QString ownDescription(std::exception_ptr error)
{
    try {
        // Rethrowing is how the type held by the pointer is recovered, so the pointer must not be
        // null.
        std::rethrow_exception(error);
    } catch (const SecretStoreError& e) {
        return e.description();
    } catch (const parlume::DecodingError&) {
        return QStringLiteral("La réponse du relais n’a pas pu être lue.");
    } catch (...) {
        // No text meant for the user.
    }
    // Reached only through the catch-all above, since both typed handlers return.
    return QStringLiteral("Une erreur inattendue est survenue. Réessaie.");
}

} // namespace

QString relayErrorMessage(std::exception_ptr error, const QString& address, const QString& privateSuffix)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        // The kinds that break out of the switch have no sentence of their own and share the
        // detail text below it.
        switch (e.kind()) {
        case TransportError::Kind::timedOut:
        case TransportError::Kind::networkConnectionLost:
        case TransportError::Kind::cannotConnectToHost:
        case TransportError::Kind::cannotFindHost:
        case TransportError::Kind::notConnectedToInternet:
            if (parlume::isPrivateNetworkRelay(address, privateSuffix))
                return QStringLiteral("Le relais est inaccessible. Vérifie que le réseau privé est connecté sur cet "
                                      "appareil et sur le serveur du relais, puis réessaie.");
            return QStringLiteral(
                "Le relais est inaccessible. Vérifie l’adresse et la connexion réseau, puis réessaie.");
        case TransportError::Kind::secureConnectionFailed:
            return QStringLiteral("La connexion HTTPS au relais a échoué. Vérifie l’adresse et son certificat.");
        case TransportError::Kind::cancelled:
        case TransportError::Kind::other:
            break;
        }
        // The network library's own wording, in French once its translations are installed.
        if (!e.detail().trimmed().isEmpty()) return e.detail();
        // Taken when the detail is empty or only blanks, so the user does not see an empty
        // message.
        return QStringLiteral("La connexion au relais a échoué.");
    } catch (const MessagingError& e) {
        // Other statuses, such as 500, pass both tests and end in the error's own description.
        if (e.isRelayStatus(401))
            return QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé.");
        if (e.is(MessagingError::Case::invalidResponse))
            return QStringLiteral("Cette adresse ne répond pas comme un relais ZelvoChat.");
        return e.description();
    } catch (...) {
        // Must be called inside the handler, where current_exception still returns the error being
        // handled.
        return ownDescription(std::current_exception());
    }
}

QString relayErrorMessage(std::exception_ptr error, const QString& address)
{
    return relayErrorMessage(std::move(error), address, QString::fromLatin1(parlume::build::privateMeshDomainSuffix));
}

} // namespace zelvo
