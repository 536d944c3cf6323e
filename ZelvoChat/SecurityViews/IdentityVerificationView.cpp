/*
 * Drives the sheet that checks one participant's key, either in a direct conversation or as a
 * member of a group. Callers open it on a member; the getters then work out name, key and state
 * from the directory at each read, so the stored state is little more than ids, texts and the
 * drawn QR code. A link that was passed in, typed or read from a picture goes through the same
 * comparison, and every verdict, including a comparison by eye or a compromise, is written by one
 * method that looks the member up again first. A counter ties picture reading, which runs on
 * another thread, to the opening that asked for it.
 */
#include "ZelvoChat/SecurityViews/IdentityVerificationView.h"

#include "ParlumeCore/Crypto/ConstantTime.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/QRCode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace zelvo {

namespace {

using Level = parlume::ConversationSecurity::Level;

void copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Every payload of the picture; none for a file that is no picture the reader takes.
std::vector<QString> platformCodes(const QString& path)
{
    // Runs on a worker thread through readQRCode, so a reader failure becomes an empty list here
    // and ends as the ordinary "no code" message.
    try {
        return readQRCodes(path,
                           [](const QString& text) { return IdentityVerificationLink::fromText(text).has_value(); });
    } catch (const std::exception&) {
        return {};
    }
}

// The result points into the settings' own contact list: use it at once and don't keep it across a
// settings change. Null when there are no settings or no such contact.
const parlume::ConversationSettings::Contact* contactOf(const ConversationDirectory& directory, const QUuid& id)
{
    const auto& settings = directory.context().settings();
    if (!settings) return nullptr;
    const auto found = std::find_if(settings->contacts.begin(), settings->contacts.end(),
                                    [&](const auto& contact) { return contact.id == id; });
    return found == settings->contacts.end() ? nullptr : &*found;
}

} // namespace

// directory_ is bound through environment_, not through the moved-from parameter, so environment_
// has to stay declared before directory_ in the class. The directory pointer is dereferenced here
// and must not be null.
IdentityVerificationView::IdentityVerificationView(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), directory_(*environment_.directory)
{
    if (!environment_.copy) environment_.copy = &copyToClipboard;
    if (!environment_.readCodes) environment_.readCodes = &platformCodes;
    watchDirectory();
}

IdentityVerificationView::~IdentityVerificationView()
{
    // A picture may still be decoding when the view goes; this cancels the token that readQRCode
    // hands to guarded.
    lifetime_.cancel();
}

void IdentityVerificationView::watchDirectory()
{
    // The sheet follows what its member and state are read from: the contacts, the groups and
    // their profiles, the shown names, this device's key and the reviews.
    const auto redraw = [this] {
        // A closed sheet stays silent; open() emits changed itself, so nothing missed in the
        // meantime shows up stale.
        if (showing_) Q_EMIT changed();
    };
    connect(&directory_, &ConversationDirectory::settingsChanged, this, redraw);
    connect(&directory_, &ConversationDirectory::groupsChanged, this, redraw);
    connect(&directory_, &ConversationDirectory::contactProfilesChanged, this, redraw);
    connect(&directory_, &ConversationDirectory::groupProfilesChanged, this, redraw);
    connect(&directory_, &ConversationDirectory::chatPresentationsChanged, this, redraw);
    connect(&directory_, &ConversationDirectory::cachedIdentitiesChanged, this, redraw);
    connect(&directory_.context().settingsStore(), &parlume::SettingsStore::changed, this,
            [redraw](const QString& key) {
                // The store reports each key that changes; only the stored reviews can alter what
                // this sheet shows.
                if (key == ConversationIdentityReview::storageKey) redraw();
            });
}

void IdentityVerificationView::open(const QUuid& member, const std::optional<QUuid>& conversation,
                                    const std::optional<IdentityVerificationLink>& incoming)
{
    // Outdates a picture still being decoded for the previous member, whose result would otherwise
    // be checked against the new one.
    ++reading_;
    showing_ = true;
    memberID_ = member;
    conversation_ = conversation;
    incoming_ = incoming;
    text_.clear();
    feedback_.clear();
    error_.clear();
    copied_ = false;
    Q_EMIT changed();
}

void IdentityVerificationView::close()
{
    // Comes before the early return, so a pending read is dropped even when the sheet is already
    // closed.
    ++reading_;
    if (!showing_) return;
    showing_ = false;
    Q_EMIT changed();
}

std::optional<ConversationSecurityMember> IdentityVerificationView::member() const
{
    // A direct conversation is given either by no conversation at all or by the contact's own id;
    // any other id is looked up as a group.
    if (!conversation_ || *conversation_ == memberID_) {
        const auto* contact = contactOf(directory_, memberID_);
        if (!contact) return std::nullopt;
        const auto title = directory_.presentations().presentation(contact->id).customTitle;
        return ConversationSecurityMember{memberID_, title ? *title : directory_.names().profileName(*contact),
                                          contact->publicKey};
    }
    const auto& groups = directory_.context().groups();
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const VerifiedGroup& candidate) {
        // Only accepted groups count, so a group not yet accepted yields no member and nothing can
        // be verified through it.
        return candidate.accepted && candidate.id() == *conversation_;
    });
    if (group == groups.end()) return std::nullopt;
    const auto& active = group->details.active;
    // The member must be among the group's active ones as well as have a record in it; otherwise
    // the sheet has nobody to check.
    if (std::find(active.begin(), active.end(), memberID_) == active.end()) return std::nullopt;
    const auto record = group->details.group.member(memberID_);
    if (!record) return std::nullopt;
    QString name = record->name;
    // The group's profile names a member before a contact profile does: it is what the group shows.
    const auto& groupProfiles = directory_.profiles().groupProfiles();
    const auto& contactProfiles = directory_.profiles().contactProfiles();
    // The first source that exists wins: custom title, group profile, contact profile, then the
    // name in the group's record. A group profile without a display name still ends the search,
    // leaving the record's name.
    if (const auto title = directory_.presentations().presentation(memberID_).customTitle) {
        name = *title;
    } else if (const auto profile = groupProfiles.find(memberID_); profile != groupProfiles.end()) {
        if (profile->second.displayName) name = *profile->second.displayName;
    } else if (const auto contact = contactProfiles.find(memberID_); contact != contactProfiles.end()) {
        if (contact->second.displayName) name = *contact->second.displayName;
    }
    // In a group the key comes from the group's record, not from the contact entry, which may hold
    // another one.
    return ConversationSecurityMember{memberID_, name, record->key};
}

std::optional<IdentityVerificationLink> IdentityVerificationView::ownLink() const
{
    const auto& settings = directory_.context().settings();
    const auto& identity = directory_.context().identity();
    // A link needs both this device's id and its key; with either absent there is no link, and so
    // no QR code and nothing to copy.
    if (!settings || settings->device.isNull() || !identity) return std::nullopt;
    const auto fingerprint = keyFingerprint(identity->publicKeyText());
    if (!fingerprint) return std::nullopt;
    return IdentityVerificationLink::make(settings->device, *fingerprint);
}

IdentityVerificationView::Identity IdentityVerificationView::identityState() const
{
    const auto checked = member();
    if (!checked) return Identity::unverified;
    std::optional<QString> invitation;
    if (const auto& settings = directory_.context().settings()) {
        for (const auto& contact : settings->contacts) {
            // An unset flag counts as not verified by invitation. The key passed on is the one
            // stored with the contact, so it can differ from the key being checked when that comes
            // from a group.
            if (contact.id == checked->id && contact.verifiedByInvitation.value_or(false)) {
                invitation = contact.publicKey;
                break;
            }
        }
    }
    std::optional<QString> own;
    if (directory_.context().identity()) own = directory_.context().identity()->publicKeyText();
    return ConversationIdentityReview::identity(*checked, own, invitation, directory_.context().settingsStore());
}

bool IdentityVerificationView::available() const
{
    const auto checked = member();
    return checked && checked->key && keyFingerprint(*checked->key);
}

QString IdentityVerificationView::memberName() const
{
    const auto checked = member();
    return checked ? checked->name : QString();
}

QString IdentityVerificationView::statusDetail() const
{
    // No default case, so a compiler can warn when Identity gains a value; statusLevel() needs the
    // same addition.
    switch (identityState()) {
    case Identity::verified:
        return QStringLiteral("Vérifiée");
    case Identity::unverified:
        return QStringLiteral("À vérifier");
    case Identity::changed:
        return QStringLiteral("Clé modifiée");
    case Identity::compromised:
        return QStringLiteral("Clé compromise");
    }
    return {};
}

int IdentityVerificationView::statusLevel() const
{
    switch (identityState()) {
    case Identity::verified:
        return int(Level::optimal);
    case Identity::unverified:
        return int(Level::review);
    // A changed key rates as low as a compromised one; only the text of statusDetail() tells them
    // apart.
    case Identity::changed:
    case Identity::compromised:
        return int(Level::critical);
    }
    return int(Level::review);
}

void IdentityVerificationView::setText(const QString& text)
{
    // Skipping equal text keeps a two-way binding from echoing the signal back and forth.
    if (text == text_) return;
    text_ = text;
    Q_EMIT changed();
}

QString IdentityVerificationView::displayedFingerprint() const
{
    const auto checked = member();
    const auto fingerprint = checked && checked->key ? keyFingerprint(*checked->key) : std::nullopt;
    return fingerprint ? zelvo::displayedFingerprint(*fingerprint) : QString();
}

QString IdentityVerificationView::ownLinkText() const
{
    const auto link = ownLink();
    return link ? link->url().toString(QUrl::FullyEncoded) : QString();
}

int IdentityVerificationView::qrSide() const
{
    const QString payload = ownLinkText();
    // The code is drawn again only when the link differs from the last one drawn. A failed drawing
    // is remembered too: side 0 and no modules until the link changes.
    if (payload != drawnPayload_) {
        drawnPayload_ = payload;
        const auto image = payload.isEmpty() ? std::nullopt : qrCodeImage(payload);
        drawnModules_.clear();
        drawnSide_ = 0;
        if (image) {
            // The side is measured after the quiet zone is added, so it matches the module list,
            // margin included.
            const QImage code = withQuietZone(*image);
            drawnSide_ = code.width();
            drawnModules_ = darkModules(code);
        }
    }
    return drawnSide_;
}

QList<bool> IdentityVerificationView::qrModules() const
{
    // Called for its effect: it refreshes drawnModules_, so the result doesn't depend on which
    // property the view reads first.
    qrSide();
    return drawnModules_;
}

QString IdentityVerificationView::copyLabel() const
{
    return copied_ ? QStringLiteral("Lien copié") : QStringLiteral("Copier mon lien");
}

void IdentityVerificationView::setMessages(const QString& feedback, const QString& error)
{
    if (feedback == feedback_ && error == error_) return;
    feedback_ = feedback;
    error_ = error;
    Q_EMIT changed();
}

void IdentityVerificationView::verify(const IdentityVerificationLink& link)
{
    const auto checked = member();
    const auto fingerprint = checked && checked->key ? keyFingerprint(*checked->key) : std::nullopt;
    // Past this line checked is known to hold a member with a key, which the next lines rely on.
    if (!fingerprint) return setMessages(feedback_, unavailableText);
    // The device is compared before the fingerprint, so a link belonging to someone else is
    // reported as such and not as a different key.
    if (link.device != checked->id) return setMessages(feedback_, otherContactText);
    if (!parlume::constantTimeEqual(link.fingerprint, *fingerprint)) return setMessages(feedback_, differentKeyText);
    record(checked->id, *fingerprint, false);
}

void IdentityVerificationView::verifyIncoming()
{
    // Opening the sheet with a link only stores it; the comparison waits for this call, which does
    // nothing without one.
    if (incoming_) verify(*incoming_);
}

void IdentityVerificationView::verifyTypedLink()
{
    const auto link = IdentityVerificationLink::fromText(text_.trimmed());
    if (!link) return setMessages(QString(), invalidLinkText);
    verify(*link);
}

void IdentityVerificationView::fingerprintsMatch(const QString& shown)
{
    QString fingerprint = shown;
    // The text arrives as displayed, with spaces between groups: "ABCD1234 EFGH5678" becomes
    // "ABCD1234EFGH5678". Passing on what was shown, not the current key, lets record() refuse if
    // the key changed while the user was comparing.
    fingerprint.remove(QLatin1Char(' '));
    const auto checked = member();
    if (!checked) return setMessages(QString(), changedDuringText);
    record(checked->id, fingerprint, false);
}

void IdentityVerificationView::markCompromised()
{
    const auto checked = member();
    const auto fingerprint = checked && checked->key ? keyFingerprint(*checked->key) : std::nullopt;
    if (!fingerprint) return;
    record(checked->id, *fingerprint, true);
}

void IdentityVerificationView::record(const QUuid& memberID, const QString& fingerprint, bool compromised)
{
    // Checked again at the moment of writing: the member may have gone or changed its key since
    // the sheet was drawn.
    const auto checked = member();
    const auto current = checked && checked->key ? keyFingerprint(*checked->key) : std::nullopt;
    const auto& identity = directory_.context().identity();
    // The order matters: the member and fingerprint tests come first so the dereferences after
    // them hold. This device's identity is required because its public key goes into the review.
    if (!checked || checked->id != memberID || !current || !parlume::constantTimeEqual(*current, fingerprint) ||
        !identity)
        return setMessages(QString(), changedDuringText);
    ConversationIdentityReview::record(*checked, identity->publicKeyText(), compromised,
                                       directory_.context().settingsStore());
    // Marking a key as compromised clears both messages; only a verification leaves a
    // confirmation.
    setMessages(compromised ? QString() : verifiedText, QString());
}

void IdentityVerificationView::copyLink()
{
    const QString link = ownLinkText();
    if (link.isEmpty()) return;
    environment_.copy(link);
    // Each press copies again, but the label changes once and stays "Lien copié" until the next
    // open().
    if (copied_) return;
    copied_ = true;
    Q_EMIT changed();
}

QCoro::Task<void> IdentityVerificationView::readQRCode(QString path)
{
    if (path.isEmpty()) co_return;
    // An empty path returned before this, so it leaves an earlier read current. Otherwise the
    // newest request wins: a read numbered 5 is dropped at the check below once close(), open() or
    // another read makes the counter 6.
    const quint64 reading = ++reading_;
    // Decoding a photo takes long: it runs away from the window's thread.
    auto codes = QtConcurrent::run(environment_.readCodes, path);
    const std::vector<QString> payloads = co_await parlume::guarded(lifetime_.token(), std::move(codes));
    if (reading != reading_) co_return;
    for (const QString& payload : payloads) {
        // The first payload that parses as a link decides, even if its comparison fails; later
        // codes in the picture are not tried.
        if (const auto link = IdentityVerificationLink::fromText(payload)) {
            verify(*link);
            co_return;
        }
    }
    // Reached both when the picture held no code and when it could not be read.
    setMessages(QString(), noCodeText);
}

} // namespace zelvo

#include "moc_IdentityVerificationView.cpp"
