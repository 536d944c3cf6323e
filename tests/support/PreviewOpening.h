#pragma once

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"

#include <optional>

// What a recipient's notification extension does with a sealed preview: open the combined box
// under the key both devices derive and read its payload. None when it does not authenticate.
inline std::optional<parlume::VoiceNotificationPreview::Payload> openPreview(QStringView sealed, const QByteArray& key,
                                                                             const QByteArray& additionalData)
{
    const auto box = parlume::decodeBase64Strict(sealed);
    if (!box) return std::nullopt;
    try {
        return parlume::decodeJson<parlume::VoiceNotificationPreview::Payload>(
            parlume::secretbox::open(key, *box, additionalData));
    } catch (const parlume::CryptoError&) {
        return std::nullopt;
    }
}

inline std::optional<parlume::VoiceNotificationPreview::Payload>
openPreview(const std::string& sealed, const QByteArray& key, const QByteArray& additionalData)
{
    return openPreview(QString::fromStdString(sealed), key, additionalData);
}
