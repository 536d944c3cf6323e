#pragma once

// The red pointer over a shared screen: while the user's is on, where their mouse stands on the
// picture leaves on the room's lossy data channel, sealed under the call's key, at most every
// 50 ms; the others' pointers arrive the same way. Whose pointer a packet moves is the participant
// the room opened it from, never what the packet says of itself, and each one fades 1.4 s after
// its last move. A participant sending faster than 25 moves a second loses the surplus here,
// before anything is drawn. The user's own pointer is kept and fades as the others' do.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Calls/ScreenPointerPacket.h"

namespace zelvo {

class MediaRoom;

// One pointer as the views draw it: whose it is, the name beside it, the screen it is on and its
// place on that screen's picture (fractions of its size, from the top left).
struct ScreenPointerMark {
    Q_GADGET
    QML_VALUE_TYPE(screenPointerMark)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString screen MEMBER screen)
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(double y MEMBER y)

public:
    QString id;
    QString name;
    QString screen;
    double x = 0;
    double y = 0;

    bool operator==(const ScreenPointerMark&) const = default;
};

class CallScreenPointer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by the call room")
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // The pointers shown now, by identity in ascending order.
    Q_PROPERTY(QList<zelvo::ScreenPointerMark> marks READ marks NOTIFY positionsChanged)

public:
    static constexpr std::chrono::milliseconds sendInterval{50};
    static constexpr std::chrono::milliseconds expiry{1400};
    static constexpr int receivedPerSecond = 25;
    static constexpr int longestName = 60;

    struct Position {
        QString id;
        QString name;
        parlume::ScreenPointerPacket packet;
        bool operator==(const Position&) const = default;
    };

    explicit CallScreenPointer(parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~CallScreenPointer() override;

    // Follows `room` (detached first); `displayName` gives the name shown beside a participant's
    // pointer by room identity, this device's own included.
    void attach(MediaRoom* room, std::function<QString(const QString&)> displayName);
    // Forgets the room and every pointer and turns the user's off, sending nothing.
    void detach();

    bool enabled() const { return enabled_; }
    const std::map<QString, Position>& positions() const { return positions_; }
    const std::optional<QString>& lastScreen() const { return lastScreen_; }
    QList<ScreenPointerMark> marks() const;
    // The pointers on this device's own shared screens, for the overlay over the real screen; none
    // while it shares nothing.
    std::vector<Position> onOwnShares() const;

    // « Montrer avec le pointeur rouge » and « Désactiver le pointeur »: switching off first hides
    // the pointer where it was last sent.
    Q_INVOKABLE void toggle();
    // The user's pointer at (x, y) of the picture of `screen` (fractions of its size, from the top
    // left), or gone from it; refused silently (off, no sealed room). A move too soon after the last
    // one waits for the end of the interval, replaced by any later one.
    Q_INVOKABLE void send(const QString& screen, double x, double y, bool hidden);
    // A data packet of the participant `identity`, as the room opened it.
    void receive(const QString& identity, const QString& topic, const QByteArray& payload);

    // Where a point of a surface of `surface` lies on the picture drawn in it: fitted at `fitted`,
    // scaled by `scale` about its centre and moved by `offset`; none off the picture or for a
    // picture of no size. And back: the surface point of the picture's (x, y).
    static std::optional<QPointF> pictureFraction(QPointF point, QSizeF surface, QSizeF fitted, double scale,
                                                  QPointF offset);
    static QPointF surfacePoint(QPointF fraction, QSizeF surface, QSizeF fitted, double scale, QPointF offset);
    // For the views: the fraction as a point, or undefined.
    Q_INVOKABLE QVariant fractionAt(QPointF point, QSizeF surface, QSizeF fitted, double scale, QPointF offset) const;
    Q_INVOKABLE QPointF markerAt(double x, double y, QSizeF surface, QSizeF fitted, double scale, QPointF offset) const
    {
        return surfacePoint({x, y}, surface, fitted, scale, offset);
    }

Q_SIGNALS:
    void enabledChanged();
    void positionsChanged();

private:
    void setEnabled(bool enabled);
    // Whether `screen` is shared in the room now, by this device or another.
    bool sharedNow(const QString& screen) const;
    void apply(const parlume::ScreenPointerPacket& packet, const QString& identity, const QString& name);
    void expire(const QString& identity);
    void cancelExpiry(const QString& identity);
    void dropHeldBack();
    QString nameOf(const QString& identity, const QString& fallback) const;

    parlume::ContinuousClock& clock_;
    QPointer<MediaRoom> room_;
    std::function<QString(const QString&)> displayName_;
    bool enabled_ = false;
    parlume::ContinuousClock::Instant nextSend_;
    // A move that came too soon after the last one sent, and the wait to send it.
    struct HeldMove {
        QString screen;
        double x = 0;
        double y = 0;
    };
    std::optional<HeldMove> heldBack_;
    parlume::CancellationSource heldBackSend_;
    std::optional<QString> lastScreen_;
    std::map<QString, Position> positions_;
    std::map<QString, parlume::CancellationSource> expiries_;
    // The instants of each sender's moves taken within the last second.
    std::map<QString, std::deque<parlume::ContinuousClock::Instant>> received_;
};

} // namespace zelvo
