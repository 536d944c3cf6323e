#include "ParlumeCore/Attachments/EncryptedImageCache.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"

#include <QCryptographicHash>

namespace parlume {

EncryptedImageCache::Account::Account(const RelayConfiguration& configuration)
{
    QString base;
    try {
        base = relayBaseURL(configuration.address).toString(QUrl::FullyEncoded);
    } catch (const std::exception&) {
        base = configuration.address;
    }
    const QString lines =
        base + QLatin1Char('\n') + configuration.deviceID.toUpper() + QLatin1Char('\n') + configuration.token;
    name = QString::fromLatin1(QCryptographicHash::hash(lines.toUtf8(), QCryptographicHash::Sha256).toHex());
}

EncryptedImageCache& EncryptedImageCache::shared()
{
    static EncryptedImageCache cache;
    return cache;
}

QCoro::Task<AttachmentBytes> EncryptedImageCache::cachedFile(MessageFile file, QUuid peer, QUuid message,
                                                             QString account, std::optional<QDateTime> expiresAt,
                                                             Fetch fetch, bool automatic, CancellationToken token)
{
    // Kept for the store to come: it files sealed bytes under the account, peer and message.
    Q_UNUSED(message);
    Q_UNUSED(peer);
    Q_UNUSED(account);
    Q_UNUSED(expiresAt);
    Q_UNUSED(automatic);
    const AttachmentBytes sealedBytes = co_await fetch();
    co_return decrypt(file, sealedBytes, token);
}

QCoro::Task<void> EncryptedImageCache::forgetConversation(QUuid conversation, RelayConfiguration configuration)
{
    // Nothing is filed by conversation until the store comes; then its folder goes here.
    Q_UNUSED(conversation);
    Q_UNUSED(configuration);
    co_return;
}

QCoro::Task<void> EncryptedImageCache::applyChange(QUuid message, std::optional<QUuid> group,
                                                   RelayConfiguration configuration, bool removed,
                                                   std::optional<QDateTime> expiresAt)
{
    // Nothing is filed by message until the store comes; then the message's images go or take the
    // new expiry here.
    Q_UNUSED(message);
    Q_UNUSED(group);
    Q_UNUSED(configuration);
    Q_UNUSED(removed);
    Q_UNUSED(expiresAt);
    co_return;
}

QCoro::Task<void> EncryptedImageCache::expireImages(QUuid message, QUuid conversation, RelayConfiguration configuration,
                                                    bool immediately, std::optional<QDateTime> expiresAt)
{
    // Nothing is filed by message until the store comes, so there is nothing to let go yet.
    Q_UNUSED(message);
    Q_UNUSED(conversation);
    Q_UNUSED(configuration);
    Q_UNUSED(immediately);
    Q_UNUSED(expiresAt);
    co_return;
}

} // namespace parlume
