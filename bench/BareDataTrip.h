#pragma once

// The baseline of the benchmarks that time a packet of a call's data through the media server: a
// bare packet of the same size published by one room and timed to its arrival in another, the
// server's data channel and its sealing alone.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "FollowingTheMachine.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"

#include <chrono>
#include <optional>

namespace parlume::bench {

enum class Delivery {
    reliable,
    lossy
};

inline std::optional<std::chrono::steady_clock::duration> bareTrip(zelvo::MediaRoom& from, zelvo::MediaRoom& to,
                                                                   ManualClock& clock, const QByteArray& bytes,
                                                                   Delivery delivery = Delivery::reliable)
{
    using namespace std::chrono_literals;
    bool arrived = false;
    const QMetaObject::Connection connection =
        QObject::connect(&to, &zelvo::MediaRoom::dataReceived, &to,
                         [&](const QString&, const QString& topic, const QByteArray& payload) {
                             if (topic == QLatin1String("bench.bare") && payload == bytes) arrived = true;
                         });
    const auto start = std::chrono::steady_clock::now();
    const bool left = delivery == Delivery::lossy ? from.publishLossyData(QStringLiteral("bench.bare"), bytes)
                                                  : from.publishData(QStringLiteral("bench.bare"), bytes);
    const bool came = left && followingTheMachine(
                                  clock, [&] { return arrived; }, 10s)
                                  .has_value();
    const auto took = std::chrono::steady_clock::now() - start;
    QObject::disconnect(connection);
    return came ? std::optional(took) : std::nullopt;
}

} // namespace parlume::bench
