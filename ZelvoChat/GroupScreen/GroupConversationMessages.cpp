// The operations a group screen offers on single messages: a quote's author and a file fetched for
// a bubble.

#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Conversation/AutomaticDownloads.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"

namespace zelvo {

namespace {

[[noreturn]] void invalidFile()
{
    throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
}

} // namespace

std::optional<QString> GroupConversationViewModel::quoteAuthor(const QUuid& message) const
{
    const auto held = state_.messages.find(message);
    if (held == state_.messages.end()) return std::nullopt;
    const OfflineHistoryRow& row = held->second;
    const ConversationDirectory* directory = environment_.directory;
    if (!directory) return row.sender.value_or(OfflineHistoryRow::formerMemberName());
    const QUuid& author = row.message.author;
    // The title given to the author's own conversation names them in groups too.
    if (const auto title = directory->presentations().presentation(author).customTitle) return *title;
    const parlume::DeviceProfile* profile = nullptr;
    if (row.message.outgoing) {
        if (directory->context().ownProfile()) profile = &*directory->context().ownProfile();
    } else {
        profile = directory->profiles().memberProfileOf(author);
    }
    if (profile && profile->displayName) return *profile->displayName;
    return row.sender.value_or(OfflineHistoryRow::formerMemberName());
}

QCoro::Task<parlume::AttachmentBytes> GroupConversationViewModel::downloadFile(parlume::MessageFile file, QUuid message,
                                                                               parlume::CancellationToken cancellation)
{
    // The message must still be shown, unexpired, and carry this very file, before and after.
    const auto live = [this, &message, &file]() -> const ConversationMessage* {
        const auto held = state_.messages.find(message);
        if (held == state_.messages.end()) return nullptr;
        const ConversationMessage& shown = held->second.message;
        if (shown.content.file != file || (shown.expiresAt && *shown.expiresAt <= now())) return nullptr;
        return &shown;
    };
    const ConversationMessage* held = live();
    if (!held || !file.isValid()) invalidFile();
    const std::optional<QDateTime> expiresAt = held->expiresAt;
    const parlume::CancellationToken lifetime = parlume::CancellationToken::combined(lifetime_.token(), cancellation);
    parlume::AttachmentBytes bytes;
    if (file.catalogStickerID) {
        // A catalogue sticker comes from the artwork, never from the group's storage.
        OptionalArtwork* artwork = OptionalArtwork::shared();
        if (!artwork) invalidFile();
        bytes = co_await artwork->stickerData(*file.catalogStickerID);
    } else {
        const bool automatic = shouldDownloadAutomatically(
            file, expiresAt, now(), automaticAttachmentDownloadsEnabled(parlume::SettingsStore::standard()));
        const parlume::GroupClient groups = client();
        bytes = co_await groups.downloadAttachment(file, group(), message, expiresAt, automatic, lifetime);
    }
    // The message may have gone or expired while the bytes travelled.
    lifetime.throwIfCancelled();
    if (!live()) invalidFile();
    co_return bytes;
}

} // namespace zelvo
