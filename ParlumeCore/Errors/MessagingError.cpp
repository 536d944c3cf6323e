/*
 * Turns a protocol error into the French sentence the user reads and keeps that sentence inside
 * the exception. The public constructor and the relayStatus factory both end in the private
 * constructor, which settles the case and the status first and builds the text from them. what()
 * and description() then read the same stored text, so they agree for the whole life of the error.
 * Two helpers stand beside this: one looks inside a captured exception for given relay statuses,
 * the other gives the code name of a case.
 */
#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

// Only relayStatus looks at the status; for the other cases the argument has no effect. The switch
// over the cases has no default label, so a compiler that checks enum switches can point out a new
// case that has no sentence yet.
QString messagingErrorDescription(MessagingError::Case c, std::int64_t status)
{
    using C = MessagingError::Case;
    switch (c) {
    case C::relayStatus:
        switch (status) {
        case 401:
            return QStringLiteral("Le serveur a refusé le jeton de cet appareil.");
        case 403:
            return QStringLiteral("Le serveur n’autorise pas cet échange entre les deux appareils.");
        case 404:
            return QStringLiteral("Cette fonction n’est pas disponible sur ce relais.");
        case 409:
            return QStringLiteral("Cette invitation ou ce contact a changé. Actualise la liste.");
        case 410:
            return QStringLiteral("Cette invitation a expiré, a été refusée ou a déjà été utilisée.");
        case 422:
            return QStringLiteral("Utilise de 3 à 24 lettres, chiffres ou caractères « _ ».");
        default:
            // A status without its own sentence keeps its number visible: 503 ends the text with
            // "(503)".
            return QStringLiteral("Le serveur a répondu avec une erreur (%1).").arg(static_cast<qlonglong>(status));
        }
    case C::invalidPublicKey:
        return QStringLiteral("La clé publique de l’autre appareil est invalide.");
    case C::invalidMessage:
        return QStringLiteral("Le message doit contenir entre 1 et 8 192 octets de texte.");
    case C::unexpectedParticipants:
        return QStringLiteral("Le message concerne d’autres appareils.");
    case C::invalidServer:
        return QStringLiteral("Entre une adresse HTTPS valide ou l’adresse locale http://127.0.0.1:8765.");
    case C::invalidConfiguration:
        return QStringLiteral("Vérifie les identifiants des deux appareils, le jeton et la clé publique.");
    case C::contactAlreadyExists:
        return QStringLiteral("Cet appareil a déjà une conversation dans la liste.");
    case C::invalidInvitation:
        return QStringLiteral("Ce lien d’invitation n’est pas valide.");
    case C::invitationRelayMismatch:
        return QStringLiteral("Cette invitation concerne un autre relais.");
    case C::pseudoUnavailable:
        return QStringLiteral("Ce pseudo n’est pas disponible.");
    case C::invalidRecoveryKey:
        return QStringLiteral("La clé de récupération est invalide ou a été remplacée.");
    case C::accountIPDenied:
        return QStringLiteral("L’adresse IP de ce réseau n’est pas autorisée pour ce compte.");
    case C::deviceSuspended:
        return QStringLiteral("L’accès de cet appareil est suspendu. Un autre appareil du compte peut le rétablir.");
    case C::invalidResponse:
        return QStringLiteral("La réponse du serveur est invalide.");
    case C::invalidFile:
        // The limits are plain words in this sentence, not computed from constants, so a change of
        // the accepted sizes has to be repeated here.
        return QStringLiteral("Fichier illisible ou trop volumineux. Limites : 200 Mo pour les vidéos, 1 Go pour "
                              "les documents, 24 Mo pour les images et vocaux.");
    case C::invalidGroup:
        return QStringLiteral("Le groupe ou les clés de ses membres n’ont pas pu être vérifiés.");
    case C::conversationIdentityRejected:
        return QStringLiteral("Vérifie les clés dans le panneau de sécurité avant de reprendre l’échange.");
    }
    // Reached only by a value outside the enumeration, which yields a null string.
    return {};
}

MessagingError::MessagingError(Case c) : MessagingError(c, 0) {}

// The members are initialised in their declaration order: case_, status_, utf8_. The text is built
// from status_, so utf8_ must stay declared after it. A status given with another case is reduced
// to 0, which keeps statusCode() at 0 for everything but relayStatus. Storing the text lets what()
// return a pointer without building anything.
MessagingError::MessagingError(Case c, std::int64_t status)
    : case_(c), status_(c == Case::relayStatus ? status : 0), utf8_(messagingErrorDescription(c, status_).toStdString())
{}

MessagingError MessagingError::relayStatus(std::int64_t code)
{
    return MessagingError(Case::relayStatus, code);
}

QString MessagingError::description() const
{
    return QString::fromStdString(utf8_);
}

bool isRelayStatus(const std::exception_ptr& failure, std::initializer_list<std::int64_t> codes)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so a null failure is answered before
    // the try.
    if (!failure) return false;
    try {
        // An exception_ptr does not reveal its type, so the error is thrown again and sorted by
        // the handlers. With codes 404 and 410, a relayStatus of 410 gives true; a relayStatus of
        // 500, another case or another exception type gives false, and nothing escapes.
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        for (const auto code : codes)
            if (error.isRelayStatus(code)) return true;
    } catch (...) {
    }
    return false;
}

const char* MessagingError::caseName(Case c)
{
    switch (c) {
    case Case::relayStatus:
        return "relayStatus";
    case Case::invalidPublicKey:
        return "invalidPublicKey";
    case Case::invalidMessage:
        return "invalidMessage";
    case Case::unexpectedParticipants:
        return "unexpectedParticipants";
    case Case::invalidServer:
        return "invalidServer";
    case Case::invalidConfiguration:
        return "invalidConfiguration";
    case Case::contactAlreadyExists:
        return "contactAlreadyExists";
    case Case::invalidInvitation:
        return "invalidInvitation";
    case Case::invitationRelayMismatch:
        return "invitationRelayMismatch";
    case Case::pseudoUnavailable:
        return "pseudoUnavailable";
    case Case::invalidRecoveryKey:
        return "invalidRecoveryKey";
    case Case::accountIPDenied:
        return "accountIPDenied";
    case Case::deviceSuspended:
        return "deviceSuspended";
    case Case::invalidResponse:
        return "invalidResponse";
    case Case::invalidFile:
        return "invalidFile";
    case Case::invalidGroup:
        return "invalidGroup";
    case Case::conversationIdentityRejected:
        return "conversationIdentityRejected";
    }
    return "?";
}

} // namespace parlume
