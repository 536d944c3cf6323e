#include "ParlumeCore/Devices/DevicePairingCode.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>

namespace parlume {

namespace {

constexpr qsizetype groupLength = 5;

QString unpaddedBase64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool inAlphabet(QChar character)
{
    return character.unicode() < 128 &&
           std::strchr(DevicePairingCode::alphabet, char(character.unicode())) != nullptr && character != u'\0';
}

} // namespace

DevicePairingCode DevicePairingCode::random()
{
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) throw std::runtime_error("no secure random bytes");
    DevicePairingCode code;
    code.value.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        code.value.append(QLatin1Char(alphabet[bytes[std::size_t(i)] & 31]));
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return code;
}

DevicePairingCode DevicePairingCode::fromText(const QString& text)
{
    DevicePairingCode code;
    for (const QChar character : text.toUpper()) {
        if (character.isSpace() || character == u'-') continue;
        if (!inAlphabet(character) || code.value.size() == length)
            throw MessagingError(MessagingError::Case::invalidInvitation);
        code.value.append(character);
    }
    if (code.value.size() != length) throw MessagingError(MessagingError::Case::invalidInvitation);
    return code;
}

QString DevicePairingCode::formatted() const
{
    QString shown;
    for (qsizetype start = 0; start < value.size(); start += groupLength) {
        if (start > 0) shown.append(u' ');
        shown.append(value.mid(start, groupLength));
    }
    return shown;
}

secretbox::SecretBytes DevicePairingCode::digest(const char* purpose) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(build::devicePairingLabel));
    hash.addData(QByteArrayView(purpose));
    hash.addData(QByteArrayView("|"));
    hash.addData(value.toLatin1());
    return secretbox::SecretBytes(hash.result());
}

QUuid DevicePairingCode::linkID() const
{
    const secretbox::SecretBytes bytes = digest(build::devicePairingIdPurpose);
    return QUuid::fromRfc4122(QByteArrayView(bytes.bytes()).first(16));
}

QString DevicePairingCode::linkSecret() const
{
    const secretbox::SecretBytes bytes = digest(build::devicePairingSecretPurpose);
    return unpaddedBase64Url(bytes.bytes());
}

QString DevicePairingCode::transferSalt() const
{
    const secretbox::SecretBytes bytes = digest(build::deviceLinkTransferPurpose);
    return encodeBase64(bytes.bytes());
}

QString DevicePairingCode::authenticationProof(const QString& message, bool primary) const
{
    const secretbox::SecretBytes key = digest(build::devicePairingProofPurpose);
    const QByteArray text = QByteArray(primary ? build::devicePairingPrimaryRole : build::devicePairingJoiningRole) +
                            '|' + message.toUtf8();
    return encodeBase64(QMessageAuthenticationCode::hash(text, key.bytes(), QCryptographicHash::Sha256));
}

bool DevicePairingCode::verifyAuthenticationProof(const std::optional<QString>& proof, const QString& message,
                                                  bool primary) const
{
    if (!proof) return false;
    const auto given = decodeBase64Strict(QStringView(*proof));
    if (!given) return false;
    const auto expected = decodeBase64Strict(QStringView(authenticationProof(message, primary)));
    return given->size() == expected->size() &&
           CRYPTO_memcmp(given->constData(), expected->constData(), std::size_t(given->size())) == 0;
}

} // namespace parlume
