#pragma once

// Which received files are fetched without the user asking: images that are not stickers, small
// enough to prefetch, of a message that still has a future expiry, while the user's switch
// "conversations.downloadAttachments" is on (it is unless set to false).

#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QDateTime>

#include <optional>

namespace zelvo {

inline const QString automaticDownloadsKey = QStringLiteral("conversations.downloadAttachments");

inline bool automaticAttachmentDownloadsEnabled(const parlume::SettingsStore& settings)
{
    return settings.value<bool>(automaticDownloadsKey, true);
}

inline bool shouldDownloadAutomatically(const parlume::MessageFile& file, const std::optional<QDateTime>& expiresAt,
                                        const QDateTime& now, bool enabled)
{
    return enabled && file.kind == parlume::MessageFile::Kind::image && !file.isSticker() && file.canPrefetch() &&
           expiresAt && *expiresAt > now;
}

} // namespace zelvo
