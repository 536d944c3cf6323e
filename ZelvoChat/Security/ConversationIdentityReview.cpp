#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Codec/Json.h"

#include <QCryptographicHash>

namespace zelvo {

std::optional<QString> keyFingerprint(const QString& keyText)
{
    const std::optional<QByteArray> key = parlume::decodeBase64Strict(QStringView(keyText));
    if (!key || key->size() != 32) return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(*key, QCryptographicHash::Sha256).toHex().toUpper());
}

namespace ConversationIdentityReview {

std::optional<QString> reviewKey(const ConversationSecurityMember& member, const std::optional<QString>& ownKey)
{
    if (!ownKey) return std::nullopt;
    const std::optional<QString> own = keyFingerprint(*ownKey);
    if (!own) return std::nullopt;
    return *own + QLatin1Char('/') + parlume::uuidText(member.id);
}

std::map<QString, Review> loadReviews(const parlume::SettingsStore& settings)
{
    std::map<QString, Review> reviews;
    const QByteArray data = settings.value<QByteArray>(storageKey, QByteArray());
    if (data.isEmpty()) return reviews;
    const parlume::Json document = parlume::Json::parse(data.constData(), data.constData() + data.size(), nullptr,
                                                        /*allow_exceptions=*/false);
    if (!document.is_object()) return reviews;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_object()) continue;
        const auto fingerprint = value.find("fingerprint");
        const auto compromised = value.find("compromised");
        if (fingerprint == value.end() || !fingerprint->is_string()) continue;
        if (compromised == value.end() || !compromised->is_boolean()) continue;
        reviews[QString::fromStdString(key)] =
            Review{QString::fromStdString(fingerprint->get<std::string>()), compromised->get<bool>()};
    }
    return reviews;
}

Identity identity(const ConversationSecurityMember& member, const std::optional<QString>& ownKey,
                  const std::optional<QString>& invitationKey, const parlume::SettingsStore& settings)
{
    const std::optional<QString> key = reviewKey(member, ownKey);
    if (!key) return Identity::unverified;
    const std::map<QString, Review> reviews = loadReviews(settings);
    if (const auto review = reviews.find(*key); review != reviews.end()) {
        if (review->second.compromised) return Identity::compromised;
        const std::optional<QString> current = member.key ? keyFingerprint(*member.key) : std::nullopt;
        return current == review->second.fingerprint ? Identity::verified : Identity::changed;
    }
    if (invitationKey && member.key && *invitationKey == *member.key) return Identity::verified;
    return Identity::unverified;
}

bool hasChangedOrCompromisedKey(const std::vector<ConversationSecurityMember>& members, const QString& ownKey,
                                const parlume::SettingsStore& settings)
{
    for (const auto& member : members) {
        const Identity state = identity(member, ownKey, std::nullopt, settings);
        if (state == Identity::changed || state == Identity::compromised) return true;
    }
    return false;
}

} // namespace ConversationIdentityReview

} // namespace zelvo
