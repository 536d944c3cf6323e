/*
 * Decides whether a participant's key is verified, unverified, changed or compromised, and stores
 * the user's verdicts. Queries read the stored JSON, turn entries into reviews and leave the
 * verdict to decide, where a review outranks the invitation key. An entry is found by the own
 * key's fingerprint and the device id, so reviews made under another own key do not apply. record
 * edits the JSON document itself instead of the parsed reviews, which is how entries that
 * readReview rejects survive a write.
 */
#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/ConstantTime.h"
#include "ZelvoChat/Build/Logging.h"

#include <QCryptographicHash>

namespace zelvo {

std::vector<ConversationSecurityMember>
ConversationSecurityMember::members(const parlume::GroupDirectoryEntry::Details& details,
                                    const std::optional<QUuid>& excluding,
                                    const std::map<QUuid, parlume::DeviceProfile>& contactProfiles,
                                    const std::map<QUuid, parlume::DeviceProfile>& groupProfiles)
{
    std::vector<ConversationSecurityMember> members;
    for (const QUuid& id : details.active) {
        if (excluding && id == *excluding) continue;
        const parlume::GroupChat::Member* record = details.group.findMember(id);
        // A contact profile is the profile, even without a name: the group profile is then not asked.
        const parlume::DeviceProfile* profile = nullptr;
        if (const auto contact = contactProfiles.find(id); contact != contactProfiles.end())
            profile = &contact->second;
        else if (const auto group = groupProfiles.find(id); group != groupProfiles.end())
            profile = &group->second;
        QString name = QStringLiteral("Participant");
        if (profile && profile->displayName)
            name = *profile->displayName;
        else if (record)
            name = record->name;
        // An active id without a group record still yields a member, but with no key. decide then
        // answers changed if an uncompromised review exists, and unverified if there is no review.
        members.push_back({id, name, record ? std::optional(record->key) : std::nullopt});
    }
    return members;
}

std::optional<QString> keyFingerprint(const QString& keyText)
{
    const std::optional<QByteArray> key = parlume::decodeBase64Strict(QStringView(keyText));
    if (!key || key->size() != 32) return std::nullopt;
    // Stored fingerprints and entry keys are compared as text, so another letter case or digest
    // here would cut off every review already saved.
    return QString::fromLatin1(QCryptographicHash::hash(*key, QCryptographicHash::Sha256).toHex().toUpper());
}

namespace ConversationIdentityReview {

namespace {

// The stored object, or none when there is no store (an empty one reads the same) or it is not
// a JSON object.
struct StoredDocument {
    bool present = false;
    std::optional<parlume::Json> object;
};

StoredDocument readDocument(const parlume::SettingsStore& settings)
{
    StoredDocument stored;
    // Kept apart from the data because a missing store and a value of another type can both read
    // as empty bytes.
    stored.present = settings.contains(storageKey);
    const QByteArray data = settings.value<QByteArray>(storageKey, QByteArray());
    if (data.isEmpty()) {
        // An empty data value is an empty store; any other value is not the store's form.
        if (!stored.present || settings.rawValue(storageKey) == parlume::Json(""))
            stored.object = parlume::Json::object();
        return stored;
    }
    // Without exceptions, bad text gives a discarded value, which is not an object. It ends like a
    // valid array or number: object stays none.
    parlume::Json document = parlume::Json::parse(data.constData(), data.constData() + data.size(), nullptr,
                                                  /*allow_exceptions=*/false);
    if (document.is_object()) stored.object = std::move(document);
    return stored;
}

// A stored entry as a review; none for an entry of another form.
std::optional<Review> readReview(const parlume::Json& value)
{
    if (!value.is_object()) return std::nullopt;
    const auto fingerprint = value.find("fingerprint");
    const auto compromised = value.find("compromised");
    // The types are checked first because get throws on a mismatch. An entry without its
    // compromised flag is rejected, not read as uncompromised.
    if (fingerprint == value.end() || !fingerprint->is_string()) return std::nullopt;
    if (compromised == value.end() || !compromised->is_boolean()) return std::nullopt;
    return Review{QString::fromStdString(fingerprint->get<std::string>()), compromised->get<bool>()};
}

// Steps 2 to 6 of the decision, once the review key could be formed.
Identity decide(const ConversationSecurityMember& member, const Review* review,
                const std::optional<QString>& invitationKey)
{
    if (review) {
        // The mark is tested before any key is compared, so it holds even when the member has a
        // new key or none.
        if (review->compromised) return Identity::compromised;
        // A member key that is missing or cannot be decoded counts as changed, not unverified:
        // there is a review, and nothing confirms it.
        const std::optional<QString> current = member.key ? keyFingerprint(*member.key) : std::nullopt;
        return current && parlume::constantTimeEqual(*current, review->fingerprint) ? Identity::verified
                                                                                    : Identity::changed;
    }
    // Reached only without a review, so a matching invitation key cannot lift a changed or
    // compromised verdict. The two keys are compared as text, not as decoded bytes.
    if (invitationKey && member.key && *invitationKey == *member.key) return Identity::verified;
    return Identity::unverified;
}

} // namespace

std::optional<QString> reviewKey(const ConversationSecurityMember& member, const std::optional<QString>& ownKey)
{
    if (!ownKey) return std::nullopt;
    const std::optional<QString> own = keyFingerprint(*ownKey);
    if (!own) return std::nullopt;
    // The member's key is left out on purpose of the lookup: a device with a new key still finds
    // its old review, and the differing fingerprint shows the change.
    return *own + QLatin1Char('/') + parlume::uuidText(member.id);
}

Reviews loadReviews(const parlume::SettingsStore& settings)
{
    Reviews reviews;
    const StoredDocument stored = readDocument(settings);
    if (!stored.object) return reviews;
    for (const auto& [key, value] : stored.object->items()) {
        if (std::optional<Review> review = readReview(value)) reviews[QString::fromStdString(key)] = std::move(*review);
    }
    return reviews;
}

Identity identity(const ConversationSecurityMember& member, const std::optional<QString>& ownKey,
                  const std::optional<QString>& invitationKey, const Reviews& reviews)
{
    const std::optional<QString> key = reviewKey(member, ownKey);
    // Without a usable own key, even a matching invitation key does not make the member verified.
    if (!key) return Identity::unverified;
    const auto review = reviews.find(*key);
    return decide(member, review == reviews.end() ? nullptr : &review->second, invitationKey);
}

Identity identity(const ConversationSecurityMember& member, const std::optional<QString>& ownKey,
                  const std::optional<QString>& invitationKey, const parlume::SettingsStore& settings)
{
    // Spares reading and parsing the store when the answer is already certain.
    if (!reviewKey(member, ownKey)) return Identity::unverified;
    return identity(member, ownKey, invitationKey, loadReviews(settings));
}

bool hasChangedOrCompromisedKey(const std::vector<ConversationSecurityMember>& members, const QString& ownKey,
                                const parlume::SettingsStore& settings)
{
    const std::optional<QString> own = keyFingerprint(ownKey);
    if (members.empty() || !own) return false;
    // The store cannot change within one call on the GUI thread: it is decoded once, and only the
    // members' own entries are read of it.
    const StoredDocument stored = readDocument(settings);
    if (!stored.object) return false;
    // Must stay the same form that reviewKey builds, or marks written by record would not be found
    // here. The own fingerprint is computed once for all members.
    const std::string prefix = own->toStdString() + '/';
    for (const auto& member : members) {
        const auto entry = stored.object->find(prefix + parlume::uuidText(member.id).toStdString());
        const std::optional<Review> review = entry == stored.object->end() ? std::nullopt : readReview(*entry);
        // An invitation key could only turn unverified into verified, and neither counts here, so
        // leaving it out does not alter the answer.
        const Identity state = decide(member, review ? &*review : nullptr, std::nullopt);
        if (state == Identity::changed || state == Identity::compromised) return true;
    }
    return false;
}

void record(const ConversationSecurityMember& member, const std::optional<QString>& ownKey, bool compromised,
            parlume::SettingsStore& settings)
{
    const std::optional<QString> key = reviewKey(member, ownKey);
    if (!key) return;
    const std::optional<QString> fingerprint = member.key ? keyFingerprint(*member.key) : std::nullopt;
    // Both keys are checked before the store is read, so a call that cannot record anything does
    // not set a store aside either.
    if (!fingerprint) return;
    StoredDocument stored = readDocument(settings);
    if (!stored.object) {
        // Overwriting a store that cannot be read would lift every mark in it, the compromised ones
        // included, and let sends resume; it is kept aside for whoever can repair it.
        QString aside = setAsidePrefix + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
        // For names already taken within the same second. The old suffix is cut off before the new
        // one is added, so the names run on as ~2 and ~3, not ~2~3.
        for (int n = 2; settings.contains(aside); ++n)
            aside = aside.section(u'~', 0, 0) + u'~' + QString::number(n);
        // There is a value to dereference, since readDocument gives an empty object for a missing
        // store. It is copied raw, before the write at the end replaces it.
        settings.setValue(aside, *settings.rawValue(storageKey));
        qCWarning(lcConversation) << "The identity reviews could not be read; kept under" << aside;
        stored.object = parlume::Json::object();
    }
    (*stored.object)[key->toStdString()] =
        parlume::Json{{"fingerprint", fingerprint->toStdString()}, {"compromised", compromised}};
    // Written as bytes, the type that readDocument asks for.
    settings.setValue(storageKey, QByteArray::fromStdString(stored.object->dump()));
}

} // namespace ConversationIdentityReview

} // namespace zelvo
