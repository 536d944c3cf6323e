/*
 * Turns failures of unrelated types into exception pointers and checks the French sentence that
 * relayErrorMessage gives for each. The first test is a table of error, relay address and expected
 * sentence, where the address matters for a relay that cannot be reached: a host on the private
 * network gets advice of its own. The second covers errors with no French text of their own, for
 * which the exact sentence is left open but must be neither empty nor a copy of internal details.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Platform/SecretStore.h"

using parlume::MessagingError;
using parlume::TransportError;
using zelvo::relayErrorMessage;

namespace {

// The dot belongs to the suffix, so relais.maille.example ends with it while a host such as
// xmaille.example does not.
const QString privateSuffix = QStringLiteral(".maille.example");
// Written as a bare host, unlike the public address with its https scheme, so the private network
// must be recognised without a scheme too.
const QString privateRelay = QStringLiteral("relais.maille.example");
const QString publicRelay = QStringLiteral("https://relais.example.org");
const QString unreachable =
    QStringLiteral("Le relais est inaccessible. Vérifie l’adresse et la connexion réseau, puis réessaie.");
const QString unreachablePrivate =
    QStringLiteral("Le relais est inaccessible. Vérifie que le réseau privé est "
                   "connecté sur cet appareil et sur le serveur du relais, puis réessaie.");
const QString https = QStringLiteral("La connexion HTTPS au relais a échoué. Vérifie l’adresse et son certificat.");

// make_exception_ptr keeps the static type of its argument, so each error must arrive here as its
// own class and not as a base class. E can be any copyable type, even an int.
template <typename E>
std::exception_ptr failure(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// Without a detail the error has no words of its own to show, a case the second test uses.
TransportError transport(TransportError::Kind kind, QString detail = {})
{
    return TransportError(kind, std::move(detail));
}

// Each failure, the address the caller held, and the sentence the user reads.
TEST(RelayErrorMessage, WordsEachFailureForTheAddressInUse)
{
    using K = TransportError::Kind;
    struct Case {
        const char* name;
        // Exception pointers let errors that share no useful base class stand in one table, in the
        // form a catch-all handler would pass on.
        std::exception_ptr error;
        QString address;
        QString expected;
    };
    // The private wording is for a relay that cannot be reached: the untrusted certificate has the
    // private address too, yet gets the HTTPS sentence. An address that cannot be normalised
    // counts as public. Of the statuses here only 401 has a sentence of its own; 403 and 404 keep
    // the error's description.
    const std::vector<Case> cases{
        {"time-out on the private network", failure(transport(K::timedOut)), privateRelay, unreachablePrivate},
        {"time-out elsewhere", failure(transport(K::timedOut)), publicRelay, unreachable},
        {"time-out, address that does not normalise", failure(transport(K::timedOut)), QStringLiteral("http://a b"),
         unreachable},
        {"no host", failure(transport(K::cannotFindHost)), privateRelay, unreachablePrivate},
        {"refused", failure(transport(K::cannotConnectToHost)), publicRelay, unreachable},
        {"offline", failure(transport(K::notConnectedToInternet)), publicRelay, unreachable},
        {"lost", failure(transport(K::networkConnectionLost)), publicRelay, unreachable},
        {"untrusted certificate", failure(transport(K::secureConnectionFailed)), privateRelay, https},
        // Outside both lists: the network library's own (translated) words.
        {"cancelled", failure(transport(K::cancelled, QStringLiteral("Opération annulée"))), publicRelay,
         QStringLiteral("Opération annulée")},
        {"other", failure(transport(K::other, QStringLiteral("Erreur de protocole"))), publicRelay,
         QStringLiteral("Erreur de protocole")},
        {"refused credential", failure(MessagingError::relayStatus(401)), publicRelay,
         QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé.")},
        {"403 is no refused credential", failure(MessagingError::relayStatus(403)), publicRelay,
         MessagingError::relayStatus(403).description()},
        {"404", failure(MessagingError::relayStatus(404)), publicRelay, MessagingError::relayStatus(404).description()},
        {"not a relay", failure(MessagingError(MessagingError::Case::invalidResponse)), publicRelay,
         QStringLiteral("Cette adresse ne répond pas comme un relais ZelvoChat.")},
        {"another messaging error", failure(MessagingError(MessagingError::Case::invalidRecoveryKey)), publicRelay,
         MessagingError(MessagingError::Case::invalidRecoveryKey).description()},
        {"keychain", failure(zelvo::SecretStoreError(zelvo::SecretStatus::locked)), publicRelay,
         zelvo::SecretStoreError(zelvo::SecretStatus::locked).description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The suffix is passed in, so the table does not depend on the private network this build
        // is configured with.
        EXPECT_EQ(relayErrorMessage(c.error, c.address, privateSuffix), c.expected);
    }
}

// Failures that carry no French words of their own still give a French sentence, never a
// library's English text or an empty line.
TEST(RelayErrorMessage, FailuresWithoutFrenchWordsGetASentence)
{
    // In order: a decoding error that names a field, a standard exception with technical text, a
    // thrown value that is no std::exception, and a transport error with an empty detail, which
    // would leave a blank line if it were shown as it is.
    const std::vector<std::exception_ptr> errors{
        failure(parlume::DecodingError::missingKey("owner")),
        failure(std::runtime_error("socket: internal detail")),
        failure(42),
        failure(transport(TransportError::Kind::other)),
    };
    for (const auto& error : errors) {
        const QString text = relayErrorMessage(error, publicRelay, privateSuffix);
        EXPECT_FALSE(text.isEmpty());
        // Both checks run for each error, so neither the exception's text nor the name of the
        // missing field may reach the user.
        EXPECT_FALSE(text.contains(QStringLiteral("internal detail"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("owner"))) << text.toStdString();
    }
    // The build names no private network unless it is told to.
    if (QLatin1String(parlume::build::privateMeshDomainSuffix).isEmpty())
        EXPECT_EQ(relayErrorMessage(failure(transport(TransportError::Kind::timedOut)), privateRelay), unreachable);
}

} // namespace
