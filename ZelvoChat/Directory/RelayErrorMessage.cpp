#include "ZelvoChat/Directory/RelayErrorMessage.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

namespace zelvo {

using parlume::MessagingError;
using parlume::TransportError;

QString relayErrorMessage(std::exception_ptr error, const QString& address)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        switch (e.kind()) {
        case TransportError::Kind::timedOut:
        case TransportError::Kind::networkConnectionLost:
        case TransportError::Kind::cannotConnectToHost:
        case TransportError::Kind::cannotFindHost:
        case TransportError::Kind::notConnectedToInternet:
            return QStringLiteral("Le relais %1 est injoignable. Vérifie l’adresse et la connexion.").arg(address);
        case TransportError::Kind::secureConnectionFailed:
            return QStringLiteral("La connexion HTTPS au relais a échoué. Vérifie l’adresse et son certificat.");
        case TransportError::Kind::cancelled:
        case TransportError::Kind::other:
            break;
        }
        return e.detail().isEmpty() ? QStringLiteral("Le relais %1 ne répond pas.").arg(address) : e.detail();
    } catch (const MessagingError& e) {
        if (e.isRelayStatus(401))
            return QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé.");
        if (e.is(MessagingError::Case::invalidResponse))
            return QStringLiteral("Cette adresse ne répond pas comme un relais ZelvoChat.");
        return e.description();
    } catch (const parlume::DecodingError&) {
        return QStringLiteral("Cette adresse ne répond pas comme un relais ZelvoChat.");
    } catch (...) {
        // Other failures carry no text meant for the user.
    }
    return QStringLiteral("Le relais %1 ne répond pas.").arg(address);
}

} // namespace zelvo
