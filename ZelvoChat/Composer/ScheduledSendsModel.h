#pragma once

// The conversation's scheduled sends as the composer shows them: a clock button while one of them
// is still ahead (or failed), checked again every 15 seconds, and a sheet listing them, reloaded
// every 30 seconds while it is open, where each can be cancelled. The list comes from the relay
// through the conversation's ScheduledMessageClient; a new client, a new schedule (revision) or
// opening and closing the sheet restart the load. Lives on the GUI thread; every wait runs on the
// continuous clock.

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Direct/ScheduledMessageClient.h"
#include "ZelvoChat/Build/KeyedRowsModel.h"

namespace zelvo {

class ScheduledSendsModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composer bar")
    Q_PROPERTY(bool showsButton READ showsButton NOTIFY showsButtonChanged)
    Q_PROPERTY(bool sheetShown READ sheetShown NOTIFY sheetShownChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY entriesChanged)
    Q_PROPERTY(bool showsEmptyText READ showsEmptyText NOTIFY entriesChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY cancellingChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        WhenRole,
        FailedRole,
        ActionRole,
    };

    static inline const QString titleText = QStringLiteral("Envois programmés");
    static inline const QString emptyText = QStringLiteral("Aucun envoi en attente.");
    static inline const QString failedText = QStringLiteral("Envoi impossible");
    static inline const QString loadFailedText = QStringLiteral("Impossible de charger les envois programmés.");
    static inline const QString cancelFailedText =
        QStringLiteral("Impossible d’annuler cet envoi. Il a peut-être déjà été envoyé.");
    static inline const QString removeText = QStringLiteral("Retirer");
    static inline const QString cancelText = QStringLiteral("Annuler l’envoi");
    static constexpr std::chrono::seconds buttonTick{15};
    static constexpr std::chrono::seconds reloadInterval{30};

    ScheduledSendsModel(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate,
                        QObject* parent = nullptr);
    ~ScheduledSendsModel() override;

    // The conversation's client (none: no scheduled sends) and the revision its sender raises
    // after each schedule; a change reloads the list.
    void setClient(std::optional<parlume::ScheduledMessageClient> client);
    void setRevision(std::int64_t revision);
    // Told the id of each send withdrawn from the list.
    void setOnCancelled(std::function<void(QUuid)> cancelled) { onCancelled_ = std::move(cancelled); }

    const std::vector<parlume::ScheduledMessage>& entries() const { return entries_; }
    bool showsButton() const { return showsButton_; }
    bool sheetShown() const { return sheetShown_; }
    bool loading() const { return loading_; }
    bool empty() const { return entries_.empty(); }
    bool showsEmptyText() const { return entries_.empty() && error_.isEmpty() && !loading_; }
    const QString& error() const { return error_; }
    bool cancelling() const { return cancelling_.has_value(); }

    Q_INVOKABLE void openSheet();
    Q_INVOKABLE void closeSheet();
    // Withdraws one scheduled send; one at a time.
    Q_INVOKABLE void cancel(const QUuid& id);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The send time as the list writes it: "19 déc. 2026, 14:05".
    static QString sendTimeText(const parlume::ScheduledMessage& message);

Q_SIGNALS:
    void showsButtonChanged();
    void sheetShownChanged();
    void loadingChanged();
    void entriesChanged();
    void errorChanged();
    void cancellingChanged();

private:
    void restart();
    QCoro::Task<void> refresh(parlume::ScheduledMessageClient client, parlume::CancellationToken token);
    QCoro::Task<void> tick(parlume::CancellationToken token);
    QCoro::Task<void> runCancel(parlume::ScheduledMessageClient client, QUuid id);
    void setEntries(std::vector<parlume::ScheduledMessage> entries);
    void setLoading(bool loading);
    void setError(QString error);
    void updateButton();

    parlume::ContinuousClock& clock_;
    std::function<QDateTime()> currentDate_;
    std::function<void(QUuid)> onCancelled_;
    std::optional<parlume::ScheduledMessageClient> client_;
    std::int64_t revision_ = 0;
    bool sheetShown_ = false;
    bool showsButton_ = false;
    bool loading_ = false;
    QString error_;
    std::optional<QUuid> cancelling_;
    std::vector<parlume::ScheduledMessage> entries_;
    std::unique_ptr<parlume::CancellationSource> refresh_;
    std::unique_ptr<parlume::CancellationSource> ticking_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
