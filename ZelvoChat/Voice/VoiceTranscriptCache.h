#pragma once

// The transcripts made on this device, kept for the life of the process so that a voice message
// shows its transcript again without transcribing anew: in memory only, sealed per message with a
// key derived from the voice file's own key, and only for the account in use. An entry goes when
// its message expires, when the account changes, or when the cache meets its bound of 100 entries
// (then everything the user did not correct goes at once). A transcript the user corrected is
// never replaced by a fresh transcription.
//
// One request at a time, in order, on its own executor; the expiry runs inside it too.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class VoiceTranscriptCache {
public:
    static constexpr int bound = 100;

    struct Entry {
        QByteArray sealed;
        std::optional<QDateTime> expires;
        bool corrected = false;
        bool operator==(const Entry&) const = default;
    };
    using Account = std::optional<parlume::RelayConfiguration>;

    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
    };

    VoiceTranscriptCache() : VoiceTranscriptCache(Environment{}) {}
    explicit VoiceTranscriptCache(Environment environment);
    ~VoiceTranscriptCache();
    VoiceTranscriptCache(const VoiceTranscriptCache&) = delete;
    VoiceTranscriptCache& operator=(const VoiceTranscriptCache&) = delete;

    static VoiceTranscriptCache& shared();

    // The account in use; another one empties the cache.
    QCoro::Task<void> setAccount(Account account);
    // The opened transcript of the message, or none (no entry, another expiry, expired, or it
    // cannot be opened with this file).
    QCoro::Task<std::optional<parlume::VoiceTranscript>> transcript(QUuid id, parlume::MessageFile key,
                                                                    std::optional<QDateTime> expiresAt);
    // Keeps a transcript for the account `account` works for; ignored for another account, an
    // expired message or over a correction. Throws the sealing's failure.
    QCoro::Task<void> store(parlume::VoiceTranscript transcript, QUuid id, parlume::MessageFile key,
                            std::optional<QDateTime> expiresAt, Account account);
    // The message bubble's correction, as one request: the cached transcript with its new text,
    // sealed and kept as corrected. Throws VoiceTranscriptionError expired when none is cached,
    // and the sealing's failure. The corrected transcript.
    QCoro::Task<parlume::VoiceTranscript> correct(QString text, QUuid id, parlume::MessageFile key,
                                                  std::optional<QDateTime> expiresAt);

    const Account& account() const { return account_; }
    std::size_t count() const { return std::size_t(entries_.size()); }
    const QHash<QUuid, Entry>& entries() const { return entries_; }

private:
    std::optional<parlume::VoiceTranscript> lookUp(const QUuid& id, const parlume::MessageFile& key,
                                                   const std::optional<QDateTime>& expiresAt);
    void storeCorrection(QByteArray sealed, const QUuid& id, std::optional<QDateTime> expiresAt);
    void scheduleExpiry();
    QCoro::Task<void> expire(parlume::ContinuousClock::Duration wait, parlume::CancellationToken token);
    bool live(const std::optional<QDateTime>& expiresAt) const;

    Environment environment_;
    parlume::SerialExecutor executor_;
    QHash<QUuid, Entry> entries_;
    Account account_;
    std::unique_ptr<parlume::CancellationSource> expiry_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
