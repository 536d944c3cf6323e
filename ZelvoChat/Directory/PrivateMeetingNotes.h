#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Directory/PrivateMeetingNote.h"

namespace zelvo {

class DirectoryContext;

// A call's notes kept on this device, in memory only, each until its own lifetime has passed on
// the continuous clock.
class PrivateMeetingNotes : public QObject {
    Q_OBJECT

public:
    explicit PrivateMeetingNotes(DirectoryContext& context, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~PrivateMeetingNotes() override { lifetime_.cancel(); }

    const std::map<QUuid, std::vector<PrivateMeetingNote>>& privateMeetingNotes() const { return notes_; }
    // Keeps a call's notes for `conversation` on this device, in memory only, for `lifetime`
    // measured on the continuous clock from now.
    void addPrivateMeetingNote(const QString& text, const QUuid& conversation, parlume::MessageLifetime lifetime);
    // Drops every note and stops their expiry, with the account's offline state.
    void clear();

Q_SIGNALS:
    void privateMeetingNotesChanged();

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    void expireMeetingNote(const QUuid& conversation, const QUuid& note);
    QCoro::Task<void> removeMeetingNoteLater(parlume::ContinuousClock::Duration duration, QUuid conversation,
                                             QUuid note, parlume::CancellationToken token);

    DirectoryContext& context_;
    std::map<QUuid, std::vector<PrivateMeetingNote>> notes_;
    // The removal of each private meeting note, by note id.
    std::map<QUuid, std::shared_ptr<parlume::CancellationSource>> expiry_;
};

} // namespace zelvo
