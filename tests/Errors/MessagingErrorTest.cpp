#include <gtest/gtest.h>

#include "ParlumeCore/Errors/MessagingError.h"

using parlume::MessagingError;
using C = MessagingError::Case;

TEST(MessagingError, RelayStatusTextsByCode)
{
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
        EXPECT_STREQ(e.what(), text) << code;
        EXPECT_TRUE(e.isRelayStatus(code));
    }
}

TEST(MessagingError, FixedTextsFollowTheCharacterRules)
{
    const QString invalidMessage = MessagingError(C::invalidMessage).description();
    EXPECT_EQ(invalidMessage.toUtf8().size(), 58);
    EXPECT_EQ(invalidMessage, QStringLiteral("Le message doit contenir entre 1 et 8 192 octets de texte."));
    EXPECT_TRUE(MessagingError(C::invalidFile).description().contains(QStringLiteral("Limites : 200 Mo")));
    EXPECT_EQ(MessagingError(C::invalidServer).description(),
              QStringLiteral("Entre une adresse HTTPS valide ou l’adresse locale http://127.0.0.1:8765."));
    EXPECT_EQ(MessagingError(C::accountIPDenied).description(),
              QStringLiteral("L’adresse IP de ce réseau n’est pas autorisée pour ce compte."));

    // No case is without its text, none uses the ASCII apostrophe, none ends with a line break.
    for (int i = static_cast<int>(C::invalidPublicKey); i <= static_cast<int>(C::conversationIdentityRejected); ++i) {
        const QString text = MessagingError(static_cast<C>(i)).description();
        EXPECT_FALSE(text.isEmpty()) << i;
        EXPECT_FALSE(text.contains(QLatin1Char('\''))) << i;
        EXPECT_FALSE(text.endsWith(QLatin1Char('\n'))) << i;
    }
    EXPECT_EQ(MessagingError(C::invalidGroup).statusCode(), 0);
}
