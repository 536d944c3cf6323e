/*
 * Forwards a list of message parts, one after the other, to one contact or group. Starting
 * launches a detached coroutine that takes each part through two steps: preparing, which fetches
 * and stages a file, checks the recipient's keys and builds the message, and delivering, which
 * runs the callable that the preparation returned. That callable stays in `pending_` until its
 * delivery succeeds, and `sentCount_` advances only then, so a new start after a failure resumes
 * at the first unsent part. The sheet may be destroyed while the coroutine is suspended, so the
 * code asks the cancellation token after a wait before it touches a member again.
 */
#include "ZelvoChat/Transcript/ForwardMessageSheet.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/GroupChat.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Conversation/ConversationSender.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

namespace zelvo {

using parlume::MessagingError;

namespace {

// The title set for the conversation wins; an absent or empty one gives way to `fallback`.
QString shownTitle(const ConversationDirectory& directory, const QUuid& conversation, const QString& fallback)
{
    const std::optional<QString> custom = directory.presentations().presentation(conversation).customTitle;
    return custom && !custom->isEmpty() ? *custom : fallback;
}

// The account as it stands, which must still be the one a preparation started with.
bool sameAccount(const ConversationDirectory& directory, const parlume::RelayConfiguration& start)
{
    // Missing settings count as a different account, so signing out during a wait stops the work
    // as well.
    const auto& settings = directory.context().settings();
    return settings && settings->relayConfiguration() == start;
}

// Everything one send to a contact needs, held by value, so that running it again neither prepares
// nor seals anything anew.
struct ContactDelivery {
    parlume::RelayConfiguration account;
    parlume::ConversationSettings::Contact contact;
    std::shared_ptr<parlume::PreparedAttachment> attachment;
    parlume::RelayClient client;
    parlume::MessageEnvelope envelope;
};

// The group counterpart: the post, its id and the member list are fixed at preparation, and a
// second attempt sends under the same id.
struct GroupDelivery {
    parlume::RelayConfiguration account;
    parlume::GroupClient client;
    parlume::GroupPost post;
    QUuid id;
    parlume::GroupChat group;
    std::vector<QUuid> members;
    parlume::DeviceIdentity identity;
    std::shared_ptr<parlume::PreparedAttachment> attachment;
};

// The parameters are the coroutine's own copies: a retry runs on what the preparation sealed.
QCoro::Task<void> deliverToContact(ContactDelivery delivery, const ConversationDirectory* directory)
{
    // Checked at every attempt, since time may have passed since the preparation and the message
    // belongs to the account that made it.
    if (!sameAccount(*directory, delivery.account)) throw parlume::CancelledError();
    const auto contact = directory->names().activeContact(delivery.contact.id);
    // The envelope was made for the key the contact had then. If the contact has since gone or has
    // another key, the delivery stops here.
    if (!contact || contact->publicKey != delivery.contact.publicKey) throw parlume::CancelledError();
    if (delivery.attachment) {
        // The upload is awaited before the envelope is sent, so a failed upload throws and leaves
        // the envelope unsent. It is filed under the envelope's id, which stays the same on a
        // retry.
        QCoro::Task<void> upload = delivery.client.uploadAttachment(delivery.attachment, delivery.envelope.id);
        co_await upload;
    }
    QCoro::Task<void> post = delivery.client.send(delivery.envelope);
    co_await post;
}

QCoro::Task<void> deliverToGroup(GroupDelivery delivery, const ConversationDirectory* directory)
{
    if (!sameAccount(*directory, delivery.account)) throw parlume::CancelledError();
    parlume::GroupClient::SendOptions options;
    options.attachment = delivery.attachment;
    QCoro::Task<void> post =
        delivery.client.send(delivery.post, delivery.id, delivery.group, delivery.members, delivery.identity, options);
    co_await post;
}

QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>>
stageOffThread(parlume::AttachmentBytes bytes, parlume::MessageFile file, std::optional<parlume::PhotoAlbum> album)
{
    // The closure owns the bytes, the file's description and the album, so the worker depends on
    // nothing in the caller's frame.
    auto work = [bytes = std::move(bytes), file = std::move(file), album = std::move(album)] {
        return parlume::PreparedAttachment::create(bytes, file.name, file.kind, file.isSticker(), std::nullopt, album,
                                                   file.videoPoster, file.videoDurationMS);
    };
    QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>> staging = runOffThread(std::move(work));
    std::shared_ptr<parlume::PreparedAttachment> staged = co_await staging;
    co_return staged;
}

} // namespace

// Contacts come first, then groups, each in the order the directory gives them. `choose(int)`
// indexes this same order, so the list shown and the list chosen from must both come from here.
std::vector<ForwardDestinationRow> forwardDestinations(const ConversationDirectory& directory)
{
    std::vector<ForwardDestinationRow> rows;
    for (const auto& contact : directory.names().activeContacts()) {
        ForwardDestinationRow row{.id = contact.id,
                                  .name = shownTitle(directory, contact.id, directory.names().profileName(contact))};
        row.avatar = AvatarPicture::of(directory.names().avatar(contact.id), row.name);
        rows.push_back(std::move(row));
    }
    // Looked up once, as the account's own id is the same for every group's avatar.
    const std::optional<QUuid> own = GroupAvatarLayout::ownID(directory);
    for (const VerifiedGroup& group : directory.context().groups()) {
        // A group not yet accepted is no destination; `prepare` applies the same condition when it
        // looks the group up again.
        if (!group.accepted) continue;
        ForwardDestinationRow row{
            .id = group.id(), .name = shownTitle(directory, group.id(), group.details.group.title), .isGroup = true};
        row.groupAvatar = GroupAvatarLayout::of(group, directory, {.size = 32, .ownID = own});
        rows.push_back(std::move(row));
    }
    return rows;
}

ForwardMessageSheet::ForwardMessageSheet(ConversationDirectory& directory, std::vector<ForwardMessagePart> parts,
                                         Environment environment, QObject* parent)
    : QObject(parent), directory_(directory), parts_(std::move(parts)), environment_(std::move(environment))
{
    // Filled in here so that `prepare` can call it without a check. The clock and the sound stay
    // optional and are tested where they are used.
    if (!environment_.stage) environment_.stage = stageOffThread;
    connect(&directory_, &ConversationDirectory::settingsChanged, this, &ForwardMessageSheet::destinationsChanged);
    connect(&directory_, &ConversationDirectory::groupsChanged, this, &ForwardMessageSheet::destinationsChanged);
}

ForwardMessageSheet::~ForwardMessageSheet()
{
    // A detached `send` may still be suspended. When it resumes it finds its token cancelled and
    // returns without touching this object.
    lifetime_.cancel();
}

QList<ForwardDestinationRow> ForwardMessageSheet::destinations() const
{
    const auto rows = forwardDestinations(directory_);
    return QList<ForwardDestinationRow>(rows.begin(), rows.end());
}

QString ForwardMessageSheet::progressText() const
{
    // Empty until the first part has gone; after two of five it reads "2 sur 5 envoyés".
    if (sentCount_ == 0) return {};
    return QStringLiteral("%1 sur %2 envoyés").arg(sentCount_).arg(parts_.size());
}

void ForwardMessageSheet::choose(int row)
{
    const auto rows = forwardDestinations(directory_);
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (row < 0 || std::size_t(row) >= rows.size()) return;
    const ForwardDestinationRow& chosen = rows[std::size_t(row)];
    choose(Destination{.id = chosen.id, .name = chosen.name, .isGroup = chosen.isGroup});
}

void ForwardMessageSheet::choose(Destination destination)
{
    if (sending_) return;
    destination_ = std::move(destination);
    Q_EMIT stateChanged();
}

void ForwardMessageSheet::changeDestination()
{
    // A delivery sealed for this destination, or parts already there, keep it.
    if (sending_ || !showsChangeDestination()) return;
    destination_.reset();
    error_.reset();
    Q_EMIT stateChanged();
}

void ForwardMessageSheet::startSending()
{
    if (sending_ || !destination_) return;
    // Set before the coroutine starts, so a second call returns above and two runs never share
    // `pending_` and `sentCount_`.
    sending_ = true;
    Q_EMIT stateChanged();
    // The destination is passed by value: the run keeps its own copy whatever happens to
    // `destination_` later.
    parlume::detach(send(*destination_));
}

void ForwardMessageSheet::close()
{
    // A run in progress cannot be closed from here; it emits `closed` itself once the last part
    // has gone.
    if (sending_) return;
    pending_ = {};
    Q_EMIT closed();
}

QDateTime ForwardMessageSheet::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

bool ForwardMessageSheet::expired(const ForwardMessagePart& part) const
{
    // The expiry instant itself counts as expired, and a message without one never expires.
    return part.message.expiresAt && *part.message.expiresAt <= now();
}

void ForwardMessageSheet::fail(QString text)
{
    // Clearing `sending_` along with setting the text lets the user start again; `sentCount_` and
    // `pending_` are left alone, which is what makes that start a resumption.
    error_ = std::move(text);
    sending_ = false;
    Q_EMIT stateChanged();
}

QCoro::Task<void> ForwardMessageSheet::send(Destination destination)
{
    // Kept in the coroutine's frame, so it can still be asked after the sheet is gone.
    const parlume::CancellationToken token = lifetime_.token();
    error_.reset();
    Q_EMIT stateChanged();
    // Whether the run ends here: the sheet went, or a failure stopped it (its text is shown). A
    // delivery that failed stays prepared: the next run sends the same message again.
    const auto stops = [&](const std::exception_ptr& failure) {
        // This must come first: `fail` writes to members, which no longer exist once the
        // destructor has cancelled the token.
        if (token.isCancelled()) return true;
        if (failure) fail(sendFailureText(failure));
        return bool(failure);
    };
    // An expired message is not passed on, and the user reads why.
    const auto expires = [&](const ForwardMessagePart& part) {
        const bool gone = expired(part);
        if (gone) fail(ConversationSender::expiredText);
        return gone;
    };
    // The counter is a member, not a local. With three parts, if the second fails, it stands at 1
    // and the next run begins with the second part, not the first.
    while (sentCount_ < parts_.size()) {
        const ForwardMessagePart part = parts_[sentCount_];
        if (expires(part)) co_return;
        // Already set when an earlier run prepared this part but could not deliver it; preparing
        // again would create a message with a new id.
        if (!pending_) {
            std::exception_ptr failure;
            try {
                QCoro::Task<Delivery> preparing = prepare(part, destination);
                Delivery delivery = co_await preparing;
                token.throwIfCancelled();
                pending_ = std::move(delivery);
                Q_EMIT stateChanged();
            } catch (...) {
                failure = std::current_exception();
            }
            if (stops(failure)) co_return;
        }
        // Asked again: a preparation may wait long, for a download.
        if (expires(part)) co_return;
        std::exception_ptr failure;
        try {
            // A copy in this frame, so the callable outlives the sheet if that is destroyed during
            // the wait.
            const Delivery delivery = pending_;
            QCoro::Task<void> delivering = delivery();
            co_await delivering;
        } catch (...) {
            failure = std::current_exception();
        }
        if (stops(failure)) co_return;
        // Cleared together with the count: left in place, it would be delivered again in the name
        // of the next part.
        pending_ = {};
        ++sentCount_;
        Q_EMIT stateChanged();
    }
    if (environment_.playSent) environment_.playSent();
    sending_ = false;
    Q_EMIT stateChanged();
    Q_EMIT closed();
}

QCoro::Task<ForwardMessageSheet::Delivery> ForwardMessageSheet::prepare(ForwardMessagePart part,
                                                                        Destination destination)
{
    const parlume::CancellationToken token = lifetime_.token();
    // The returned callable captures this pointer rather than the sheet, so the directory has to
    // outlive any delivery.
    ConversationDirectory* directory = &directory_;
    if (!directory->context().settings() || !directory->context().identity())
        throw MessagingError(MessagingError::Case::invalidConfiguration);
    // Account and identity are copied before the first wait; later checks compare the current
    // account with this copy.
    const parlume::RelayConfiguration account = directory->context().settings()->relayConfiguration();
    const parlume::DeviceIdentity identity = *directory->context().identity();
    // Refers into `part`, the coroutine's own parameter, and so stays valid across the waits
    // below.
    const parlume::MessageContent& content = part.message.content;
    // A forward of a forward names the first author.
    const QString author = content.forwardedAuthor && !content.forwardedAuthor->isEmpty()
                               ? *content.forwardedAuthor
                               : directory->names().authorName(part.message.author);

    QString text = part.text;
    std::shared_ptr<parlume::PreparedAttachment> attachment;
    if (const auto& file = content.file) {
        // A catalogue sticker travels as the text that names it, without its place on a message.
        std::optional<parlume::CatalogStickerReference> sticker;
        if (file->catalogStickerID)
            sticker = parlume::CatalogStickerReference::make(*file->catalogStickerID, std::nullopt);
        // If no reference could be made from the catalogue id, the sticker is downloaded and sent
        // like any other file.
        if (sticker) {
            text = sticker->messageText();
        } else {
            if (!part.download) throw MessagingError(MessagingError::Case::invalidFile);
            QCoro::Task<parlume::AttachmentBytes> downloading = part.download(*file);
            parlume::AttachmentBytes bytes = co_await downloading;
            token.throwIfCancelled();
            // Only photos make an album, and only of 2 to 12.
            std::optional<parlume::PhotoAlbum> album;
            // `sentCount_` is also the part's zero-based place: the third of four photos gets
            // index 2 of 4. All parts share `albumID_`, which ties them into one album.
            if (file->kind == parlume::MessageFile::Kind::image)
                album = parlume::PhotoAlbum::make(albumID_, std::int64_t(sentCount_), std::int64_t(parts_.size()));
            QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>> staging =
                environment_.stage(std::move(bytes), *file, album);
            attachment = co_await staging;
            token.throwIfCancelled();
        }
    }
    // The download and staging may have taken long enough for the account to change; nothing is
    // built for the new one.
    if (!sameAccount(*directory, account)) throw parlume::CancelledError();
    const QString ownKey = identity.publicKeyText();

    if (!destination.isGroup) {
        const auto contact = directory->names().activeContact(destination.id);
        if (!contact) throw MessagingError(MessagingError::Case::invalidConfiguration);
        parlume::RelayConfiguration configuration = account;
        configuration.peerID = contact->id.toString(QUuid::WithoutBraces).toUpper();
        configuration.peerKey = contact->publicKey;
        configuration.peerName = contact->name;
        parlume::RelayClient client(configuration, directory->context().clock());
        const ConversationSecurityMember member{.id = client.peer,
                                                .name = contact->name.isEmpty() ? configuration.peerID : contact->name,
                                                .key = client.peerKey};
        // Checked before the envelope is made, so nothing is sealed to a key that the review
        // rejects.
        if (ConversationIdentityReview::hasChangedOrCompromisedKey({member}, ownKey,
                                                                   directory->context().settingsStore()))
            throw MessagingError(MessagingError::Case::conversationIdentityRejected);
        const QUuid device = client.door.device();
        std::optional<parlume::MessageEnvelope> envelope;
        if (attachment) {
            parlume::MessageContentOptions options;
            options.file = attachment->file();
            options.forwardedAuthor = author;
            const auto sealedContent = parlume::MessageContent::make(text, options);
            envelope = parlume::MessageEnvelope::fromAttachmentContent(sealedContent, device, identity, contact->id,
                                                                       contact->publicKey, QUuid::createUuid());
        } else {
            parlume::MessageEnvelope::TextOptions options;
            options.forwardedAuthor = author;
            // The date makes the sealed notification preview.
            options.sendDate = now();
            envelope = parlume::MessageEnvelope::fromTextContent(text, device, identity, contact->id,
                                                                 contact->publicKey, options);
        }
        ContactDelivery delivery{.account = account,
                                 .contact = *contact,
                                 .attachment = attachment,
                                 .client = std::move(client),
                                 .envelope = std::move(*envelope)};
        // Each call hands the coroutine a fresh copy of `delivery`, so the callable can be run
        // again after a failure.
        co_return [delivery = std::move(delivery), directory] { return deliverToContact(delivery, directory); };
    }

    // Refreshed before the lookup, so the member list and keys used below are as recent as the
    // sync can make them. The group list is read only after this wait, since it may replace the
    // groups.
    QCoro::Task<void> refresh = directory->groupSync().refreshGroups(token);
    co_await refresh;
    token.throwIfCancelled();
    if (!sameAccount(*directory, account)) throw MessagingError(MessagingError::Case::invalidGroup);
    const auto& groups = directory->context().groups();
    const auto found = std::ranges::find_if(
        groups, [&](const VerifiedGroup& group) { return group.id() == destination.id && group.accepted; });
    if (found == groups.end()) throw MessagingError(MessagingError::Case::invalidGroup);
    const VerifiedGroup group = *found;
    parlume::GroupClient client(account, directory->context().clock());
    const QUuid own = client.door.device();
    std::vector<ConversationSecurityMember> members;
    for (const QUuid& id : group.details.active) {
        // This device's own key needs no review here; the delivery below still gets the full
        // active list.
        if (id == own) continue;
        const auto member = group.details.group.member(id);
        // An active id with no entry in the group is passed on without a key rather than left out,
        // leaving the verdict to the review.
        members.push_back({.id = id, .name = QString(), .key = member ? std::optional(member->key) : std::nullopt});
    }
    if (ConversationIdentityReview::hasChangedOrCompromisedKey(members, ownKey, directory->context().settingsStore()))
        throw MessagingError(MessagingError::Case::conversationIdentityRejected);
    parlume::GroupPost::Options options;
    if (attachment) options.file = attachment->file();
    options.forwardedAuthor = author;
    GroupDelivery delivery{.account = account,
                           .client = std::move(client),
                           .post = parlume::GroupPost::make(text, options),
                           .id = QUuid::createUuid(),
                           .group = group.details.group,
                           .members = group.details.active,
                           .identity = identity,
                           .attachment = attachment};
    co_return [delivery = std::move(delivery), directory] { return deliverToGroup(delivery, directory); };
}

} // namespace zelvo

#include "moc_ForwardMessageSheet.cpp"
