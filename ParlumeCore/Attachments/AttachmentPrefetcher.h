#pragma once

// Fetches attachments ahead of use, for one account at a time: each message's file once, at most
// two at once, in the order handed over. The application has one, shared by the account hand-over
// (which sets its owner) and the inbox (which hands it jobs). Main thread.

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

class AttachmentPrefetcher {
public:
    using Job = std::function<QCoro::Task<void>(CancellationToken)>;

    static constexpr std::size_t simultaneousJobs = 2;

    // The application's one prefetcher, made on first use, empty and without owner.
    static AttachmentPrefetcher& shared();

    AttachmentPrefetcher() = default;
    ~AttachmentPrefetcher();
    AttachmentPrefetcher(const AttachmentPrefetcher&) = delete;
    AttachmentPrefetcher& operator=(const AttachmentPrefetcher&) = delete;

    // Another account (or none) cancels the running jobs and forgets the queued and seen ones.
    void setOwner(const std::optional<RelayConfiguration>& configuration);
    // Queues the job unless the file cannot be fetched ahead, the configuration is not the
    // owner's, or the key ("chat:message") was already seen. A job's error ends only that job.
    void enqueue(const MessageFile& file, const QUuid& message, const QUuid& chat,
                 const RelayConfiguration& configuration, Job load);

    std::size_t running() const { return running_.size(); }
    std::size_t queued() const { return queue_.size(); }

private:
    // Every job of the object takes its token; the destructor cancels it first.
    CancellationSource lifetime_;
    struct Queued {
        QString key;
        Job load;
    };

    void startQueued();
    QCoro::Task<void> run(QString key, Job load, CancellationToken token);

    std::optional<EncryptedImageCache::Account> owner_;
    std::set<QString> seen_;
    std::deque<Queued> queue_;
    std::map<QString, std::shared_ptr<CancellationSource>> running_;
};

} // namespace parlume
