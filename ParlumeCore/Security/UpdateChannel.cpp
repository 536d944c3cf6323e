#include "ParlumeCore/Security/UpdateChannel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

// Written by the build: the feed address of the desktop channel.
#include "UpdateFeed.h"

#include <QXmlStreamReader>

namespace parlume {

std::optional<UpdateChannel> updateChannel(const ProfileClient& client)
{
    if (client.browser && !client.browser->isEmpty()) return std::nullopt;
    if (client.device == u"Linux") return UpdateChannel::desktop;
    return std::nullopt;
}

QUrl updateFeedURL(UpdateChannel channel)
{
    switch (channel) {
    case UpdateChannel::desktop:
        return QUrl(QStringLiteral(ZELVO_DESKTOP_UPDATE_FEED));
    }
    return {};
}

std::optional<QString> firstItemShortVersion(const QByteArray& feed)
{
    QXmlStreamReader reader(feed);
    int itemDepth = -1;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (itemDepth < 0) {
                if (reader.name() == u"item") itemDepth = depth;
                continue;
            }
            // The version sits in an element of its own or on the item's enclosure.
            if (reader.name() == u"shortVersionString") {
                const QString text = reader.readElementText().trimmed();
                --depth;
                if (!text.isEmpty()) return text;
                continue;
            }
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (attribute.name() == u"shortVersionString" && !attribute.value().trimmed().isEmpty())
                    return attribute.value().trimmed().toString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Only the first item counts.
            if (depth == itemDepth) return std::nullopt;
            --depth;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> publishedVersion(UpdateChannel channel, QUrl feedURL)
{
    Q_UNUSED(channel);
    // The feed decides which version devices are told is current: only over TLS, or from this
    // machine itself.
    const bool secure = feedURL.scheme() == u"https" && !feedURL.host().isEmpty();
    const bool local = feedURL.scheme() == u"http" && feedURL.host() == u"127.0.0.1";
    if (!feedURL.isValid() || (!secure && !local) || !feedURL.userInfo().isEmpty())
        throw MessagingError(MessagingError::Case::invalidServer);
    RelayRequest request;
    request.url = feedURL;
    request.timeout = std::chrono::seconds(10);
    request.reloadIgnoringCache = true;
    request.setHeader("Cache-Control", "no-cache");
    request.maxBodyBytes = 1024 * 1024;
    // A 203 from a rewriting proxy or a 206 of part of the feed is not the feed.
    request.onlyStatus = 200;
    const QByteArray feed = co_await sendRelayRequest(std::move(request));
    co_return firstItemShortVersion(feed);
}

} // namespace parlume
