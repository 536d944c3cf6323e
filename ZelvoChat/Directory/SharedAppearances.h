#pragma once

#include <QCoroTask>
#include <QObject>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ParlumeCore/Appearance/ConversationAppearanceClient.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"

namespace zelvo {

class ConversationPresentations;
class DirectoryContext;

// The wallpaper, its transparency and the bubble colours that the members of a conversation
// share: this device's changes sent after a pause of 280 ms on the continuous clock, the others'
// applied to the conversation on screen unless a change of this device waits.
class SharedAppearances : public QObject {
    Q_OBJECT

public:
    static inline const QString appearanceErrorText =
        QStringLiteral("Impossible de synchroniser l’apparence. Réessaie.");

    SharedAppearances(DirectoryContext& context, ConversationPresentations& presentations, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~SharedAppearances() override { lifetime_.cancel(); }

    // The last failed send of each conversation.
    const std::map<QUuid, QString>& appearanceErrors() const { return appearanceErrors_; }
    // Where custom wallpapers are kept: "Wallpapers" in the application's data folder unless set.
    void setWallpaperFolder(QString folder) { wallpaperFolder_ = std::move(folder); }
    QString wallpaperFolder() const;
    // The client of an accepted group, else of a contact not stopped; MessagingError
    // invalidConfiguration otherwise.
    parlume::ConversationAppearanceClient appearanceClient(const QUuid& conversation) const;
    // Called after the record's appearance changed: sends it once the changes pause.
    void syncAppearance(const QUuid& conversation);
    // Whether a change of the conversation's appearance waits or is being sent.
    bool syncingAppearance(const QUuid& conversation) const;
    // Applies what the other members share, on every "directory" signal; ends when cancelled.
    QCoro::Task<void> watchAppearances(QUuid conversation, parlume::CancellationToken token = {});
    // A received appearance into the record, clamped; a received picture must pass the JPEG
    // checks (MessagingError invalidFile), and then nothing changes.
    void applySharedAppearance(const parlume::SharedAppearance& appearance, const QUuid& conversation,
                               const QUuid& revision, const QString& key);
    // Cancels the writers and forgets the revisions, generations and errors.
    void resetAppearanceSync();

Q_SIGNALS:
    void appearanceErrorsChanged();

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    QCoro::Task<void> writeAppearance(QString key, QUuid conversation, parlume::DeviceIdentity identity,
                                      std::shared_ptr<parlume::CancellationSource> writer);
    void setAppearanceError(const QUuid& conversation, std::optional<QString> text);
    // The received values into the record, with the wallpaper already worked out (and stored).
    void applyReceivedAppearance(const parlume::SharedAppearance& appearance, const std::optional<QString>& wallpaper,
                                 const QUuid& conversation, const QUuid& revision, const QString& key);

    DirectoryContext& context_;
    ConversationPresentations& presentations_;
    // By presentation key but the errors (by conversation).
    std::map<QString, QUuid> appearanceRevisions_;
    std::map<QString, std::int64_t> appearanceGenerations_;
    std::map<QString, std::shared_ptr<parlume::CancellationSource>> appearanceWrites_;
    std::map<QUuid, QString> appearanceErrors_;
    QString wallpaperFolder_;
};

} // namespace zelvo
