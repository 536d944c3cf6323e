#pragma once

// The banner of the contacts on leave, shown beside the wordmark while no conversation is open:
// one line per active contact whose published availability has an absence running now, with the
// days that remain. The list follows the directory at once and the date every 30 seconds, so a
// leave that ends disappears from the banner by itself.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/LocalZone.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class ConversationDirectory;

struct VacationRow {
    Q_GADGET
    QML_VALUE_TYPE(vacationRow)
    Q_PROPERTY(QString name MEMBER name)
    // "pour encore 3 jours"; empty when the leave ends today.
    Q_PROPERTY(QString remaining MEMBER remaining)

public:
    QUuid contact;
    QString name;
    int daysLeft = 0;
    QString remaining;

    bool operator==(const VacationRow&) const = default;
};

// "pour encore 1 jour", "pour encore <n> jours"; empty below 1.
QString vacationRemainingText(int daysLeft);

// The contacts on leave at `at`, in the account's order filtered then sorted by shown name: a
// stopped contact or one without a published profile is left out; the presence's absences count
// when the presence lists them, else the profile's own.
std::vector<VacationRow> vacationRows(const ConversationDirectory& directory, const QDateTime& at,
                                      const QTimeZone& calendar);

class ZarazeriVacationsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(QList<zelvo::VacationRow> rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY rowsChanged)
    // Whether the banner's place is on screen: the 30-second timeline runs only then.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    static inline const QString heading = QStringLiteral("Actuellement à Zarazeri");

    ZarazeriVacationsModel(ConversationDirectory& directory, parlume::ContinuousClock& clock,
                           std::function<QDateTime()> currentDate, QTimeZone calendar = parlume::localZone(),
                           QObject* parent = nullptr);
    ~ZarazeriVacationsModel() override;

    QList<VacationRow> rows() const { return rows_; }
    bool shown() const { return !rows_.isEmpty(); }
    bool active() const { return active_; }
    void setActive(bool active);

Q_SIGNALS:
    void rowsChanged();
    void activeChanged();

private:
    void refresh();
    static QCoro::Task<void> timeline(ZarazeriVacationsModel* model, parlume::CancellationToken token);

    ConversationDirectory& directory_;
    parlume::ContinuousClock& clock_;
    std::function<QDateTime()> currentDate_;
    QTimeZone calendar_;
    QList<VacationRow> rows_;
    bool active_ = false;
    // The running timeline's; replaced each time the banner comes on screen.
    parlume::CancellationSource timeline_;
};

} // namespace zelvo
