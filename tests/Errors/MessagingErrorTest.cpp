/*
 * Pins the exact French sentences a MessagingError gives, using two tables walked entry by entry.
 * One table builds errors from relay status codes, the other from the cases that carry no status.
 * In both, description() and what() must give the same text, so rewording a sentence in the
 * library means changing it here too.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Errors/MessagingError.h"

using parlume::MessagingError;
using C = MessagingError::Case;

TEST(MessagingError, RelayStatusTextsByCode)
{
    // Six codes have a sentence of their own; the others fall back to a general one that quotes
    // the number. The neighbours 402, 405 and 411 show that a sentence is picked by exact code and
    // not by range, and 10000 shows that a number outside the HTTP range is quoted unchanged.
    const std::pair<int, const char*> cases[] = {
        {401, "Le serveur a refusé le jeton de cet appareil."},
        {403, "Le serveur n’autorise pas cet échange entre les deux appareils."},
        {404, "Cette fonction n’est pas disponible sur ce relais."},
        {409, "Cette invitation ou ce contact a changé. Actualise la liste."},
        {410, "Cette invitation a expiré, a été refusée ou a déjà été utilisée."},
        {422, "Utilise de 3 à 24 lettres, chiffres ou caractères « _ »."},
        {400, "Le serveur a répondu avec une erreur (400)."},
        {402, "Le serveur a répondu avec une erreur (402)."},
        {405, "Le serveur a répondu avec une erreur (405)."},
        {411, "Le serveur a répondu avec une erreur (411)."},
        {429, "Le serveur a répondu avec une erreur (429)."},
        {500, "Le serveur a répondu avec une erreur (500)."},
        {503, "Le serveur a répondu avec une erreur (503)."},
        {10000, "Le serveur a répondu avec une erreur (10000)."},
    };
    for (const auto& [code, text] : cases) {
        const auto e = MessagingError::relayStatus(code);
        EXPECT_EQ(e.description(), QString::fromUtf8(text)) << code;
        // what() holds the UTF-8 bytes of the text that description() returns as a QString, so one
        // literal serves both checks. The comparison is byte for byte: a straight apostrophe in
        // place of ’ would fail it.
        EXPECT_STREQ(e.what(), text) << code;
        EXPECT_TRUE(e.isRelayStatus(code));
    }
}

TEST(MessagingError, EveryCaseWithoutStatusHasItsFixedText)
{
    const std::pair<C, const char*> cases[] = {
        {C::invalidPublicKey, "La clé publique de l’autre appareil est invalide."},
        {C::invalidMessage, "Le message doit contenir entre 1 et 8 192 octets de texte."},
        {C::unexpectedParticipants, "Le message concerne d’autres appareils."},
        {C::invalidServer, "Entre une adresse HTTPS valide ou l’adresse locale http://127.0.0.1:8765."},
        {C::invalidConfiguration, "Vérifie les identifiants des deux appareils, le jeton et la clé publique."},
        {C::contactAlreadyExists, "Cet appareil a déjà une conversation dans la liste."},
        {C::invalidInvitation, "Ce lien d’invitation n’est pas valide."},
        {C::invitationRelayMismatch, "Cette invitation concerne un autre relais."},
        {C::pseudoUnavailable, "Ce pseudo n’est pas disponible."},
        {C::invalidRecoveryKey, "La clé de récupération est invalide ou a été remplacée."},
        {C::accountIPDenied, "L’adresse IP de ce réseau n’est pas autorisée pour ce compte."},
        {C::deviceSuspended, "L’accès de cet appareil est suspendu. Un autre appareil du compte peut le rétablir."},
        {C::invalidResponse, "La réponse du serveur est invalide."},
        {C::invalidFile, "Fichier illisible ou trop volumineux. Limites : 200 Mo pour les vidéos, 1 Go pour les "
                         "documents, 24 Mo pour les images et vocaux."},
        {C::invalidGroup, "Le groupe ou les clés de ses membres n’ont pas pu être vérifiés."},
        {C::conversationIdentityRejected, "Vérifie les clés dans le panneau de sécurité avant de reprendre l’échange."},
    };
    for (const auto& [c, text] : cases) {
        const MessagingError e(c);
        EXPECT_EQ(e.description(), QString::fromUtf8(text)) << MessagingError::caseName(c);
        EXPECT_STREQ(e.what(), text) << MessagingError::caseName(c);
        // An error built from its case alone has no relay code to report, and statusCode() answers
        // 0 for it.
        EXPECT_EQ(e.statusCode(), 0) << MessagingError::caseName(c);
    }
}
