#pragma once

// What the shared notes need of a call's media room, behind an interface of their own so that
// they sit below the call model: the room's name, its connection, the local identity, whether data
// leaves end-to-end encrypted, who else is there, and one reliable publication to everyone. The
// call model adapts its room to it; the tests give a loopback room.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zelvo {

class NotesRoom : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<QString> name() const = 0;
    virtual bool connected() const = 0;
    virtual std::optional<QString> localIdentity() const = 0;
    virtual bool mayPublishData() const = 0;
    // Data messages leave sealed under the room's shared key, and only such arrive.
    virtual bool encryptsData() const = 0;
    // The identity of every other participant, in the room's order; none for one without.
    virtual std::vector<std::optional<QString>> remoteIdentities() const = 0;
    // Publishes to every participant, reliably; throws when the bytes could not leave.
    virtual QCoro::Task<void> publish(QString topic, QByteArray bytes) = 0;

Q_SIGNALS:
    // On the main thread. `endToEnd`: it arrived under the room's shared-key encryption; `sender`:
    // the identity of the participant the transport says sent it, none when it names none.
    void dataReceived(const QString& topic, const QByteArray& payload, bool endToEnd,
                      const std::optional<QString>& sender);
    void connectionChanged(bool connected);
    // Participants who were not in the room a moment ago, by identity: newcomers, or returns after
    // a drop.
    void participantJoined(const QStringList& identities);
};

} // namespace zelvo
