#pragma once

// The device lists of the security sheet's « Appareils »: « Mes appareils », the account's devices
// as the relay knows them, and « Appareils de … », the devices the relay reports for one member,
// without the one the sheet already shows as theirs. Each starts closed, asks the relay nothing
// until opened, asks again at every opening, and drops an answer that comes after it closed.
// GUI thread.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ZelvoChat/Security/ConversationSecurityPresentation.h"
#include "ZelvoChat/SecurityViews/ConversationSecuritySheet.h"

namespace zelvo {

class ConversationDirectory;

// One device as the lists draw it: the facts it reports, rated.
struct SecurityDeviceRow {
    Q_GADGET
    QML_VALUE_TYPE(securityDeviceRow)
    Q_PROPERTY(QString name MEMBER name)
    // Its hardware model when it says more than the name; empty otherwise.
    Q_PROPERTY(QString model MEMBER model)
    // « Versions non communiquées » without a report; empty otherwise.
    Q_PROPERTY(QString versionsNote MEMBER versionsNote)
    // Its system and application lines, then its browser's.
    Q_PROPERTY(QList<zelvo::SecuritySheetRow> lines MEMBER lines)
    // « Version du navigateur non communiquée » for a device of the account that names no browser.
    Q_PROPERTY(QString browserNote MEMBER browserNote)
    Q_PROPERTY(bool suspended MEMBER suspended)
    // « Cet appareil », or its last activity.
    Q_PROPERTY(QString activity MEMBER activity)

public:
    QString name;
    QString model;
    QString versionsNote;
    QList<SecuritySheetRow> lines;
    QString browserNote;
    bool suspended = false;
    QString activity;

    bool operator==(const SecurityDeviceRow&) const = default;
};

class ConversationDeviceInventory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the security sheet")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // What stands in place of the list: its failure, or that it is empty.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QList<zelvo::SecurityDeviceRow> rows READ rows NOTIFY changed)

public:
    using Catalog = parlume::ConversationSecurity::Catalog;

    struct Environment {
        ConversationDirectory* directory = nullptr;
        // The advisory catalogue the rows are rated with; none rates everything unknown.
        const std::optional<Catalog>* catalog = nullptr;
        std::function<QDateTime()> currentDate;
        // This computer's report, which the account's current device shows.
        std::function<std::optional<parlume::ProfileClient>()> ownReport;
    };

    static inline const QString ownUnavailableText = QStringLiteral("Liste de tes appareils indisponible.");
    static inline const QString ownEmptyText = QStringLiteral("Aucun appareil associé.");
    static inline const QString contactUnavailableText = QStringLiteral("Liste des appareils indisponible.");
    static inline const QString contactEmptyText = QStringLiteral("Aucun autre appareil associé.");

    // « Mes appareils ».
    explicit ConversationDeviceInventory(Environment environment, QObject* parent = nullptr);
    // « Appareils de <name> »: `group` for a group's member, none in a direct conversation;
    // `displayed` the report the sheet shows as the member's.
    ConversationDeviceInventory(Environment environment, QString name, QUuid peer, std::optional<QUuid> group,
                                std::optional<parlume::ProfileClient> displayed, QObject* parent = nullptr);
    ~ConversationDeviceInventory() override;

    QString title() const { return title_; }
    bool expanded() const { return expanded_; }
    // Opening loads afresh; closing drops a load under way.
    void setExpanded(bool expanded);
    bool loading() const;
    QString message() const;
    QList<SecurityDeviceRow> rows() const { return rows_; }
    const QUuid& peer() const { return peer_; }

    // The load an opening or a change of the account's relay starts; the tests await it.
    QCoro::Task<void> load();
    // Draws the rows again at the current date (a report turning stale, a new version published).
    void redraw();

    // The row of one device, at `now`. `checksPublishedVersion`: rate its application against the
    // published versions (not for a browser's device).
    static SecurityDeviceRow deviceRow(const QString& name, const std::optional<parlume::ProfileClient>& client,
                                       const std::optional<QString>& platform, bool isCurrent, bool isSuspended,
                                       bool isOwnAccount, const QDateTime& now, const std::optional<Catalog>& catalog,
                                       const ConversationSecurityPresentation::Published& published);

Q_SIGNALS:
    void changed();

private:
    std::optional<parlume::RelayConfiguration> configuration() const;
    // The rows at the current date; whether they changed.
    bool draw();
    void restart();
    void followConfiguration();

    Environment environment_;
    ConversationDirectory& directory_;
    bool own_ = true;
    QString title_;
    QUuid peer_;
    std::optional<QUuid> group_;
    std::optional<parlume::ProfileClient> displayed_;
    bool expanded_ = false;
    std::optional<std::vector<parlume::AccountDevice>> accountDevices_;
    std::optional<std::vector<parlume::FriendsClient::ConversationDevice>> contactDevices_;
    bool unavailable_ = false;
    std::optional<QString> failure_;
    std::optional<parlume::RelayConfiguration> loadedWith_;
    QList<SecurityDeviceRow> rows_;
    parlume::CancellationSource run_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::SecurityDeviceRow)
