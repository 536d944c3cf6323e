#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

#include "ParlumeCore/Account/ConversationMuteClient.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class DirectoryContext;

// The account's conversation mutes: the map the relay keeps, mirrored in this device's settings
// store per account, this device's changes sent one after another, and the loop that keeps the
// map current.
class ConversationMutes : public QObject {
    Q_OBJECT

public:
    using MuteMap = parlume::ConversationMuteClient::MuteMap;

    explicit ConversationMutes(DirectoryContext& context, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~ConversationMutes() override { lifetime_.cancel(); }

    const MuteMap& conversationMutes() const { return mutes_; }
    bool changingMute() const { return changesRunning_ > 0; }
    const std::optional<QString>& muteScope() const { return scope_; }
    // "conversation-mutes.v1.", the relay's alias, ".", this device's id in upper case.
    static QString conversationMutesKey(const parlume::RelayConfiguration& configuration);
    // Absent when not muted at `at`; 0 for a mute without end; else its end in Unix seconds.
    std::optional<std::int64_t> mutedUntil(const std::optional<QUuid>& conversation, const QDateTime& at) const;
    // Sends one change (no seconds: unmute). A change made while another is on its way is sent
    // after it. Throws the client's error; nothing local changes then.
    QCoro::Task<void> setMute(std::optional<std::int64_t> seconds, std::optional<QUuid> conversation);
    void storeMutes(MuteMap mutes, const QString& key);
    // Keeps the mutes of `configuration` current; ends when cancelled, when the account changes,
    // or on a relay without mutes (404).
    QCoro::Task<void> watchMutes(std::optional<parlume::RelayConfiguration> configuration,
                                 parlume::CancellationToken token = {});
    // Forgets the signed-out account's map and scope.
    void forgetAccount();

Q_SIGNALS:
    void conversationMutesChanged();
    void changingMuteChanged();

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    QCoro::Task<void> sendMute(std::optional<std::int64_t> seconds, QString chat);

    DirectoryContext& context_;
    MuteMap mutes_;
    std::optional<QString> scope_;
    int revision_ = 0;
    int changesRunning_ = 0;
    parlume::SerialExecutor changes_;
};

} // namespace zelvo
