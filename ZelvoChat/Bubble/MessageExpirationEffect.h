#pragma once

// How a message comes and goes on screen. An expiring message fades out, blurs and rises during
// the last tenth of its life, so that it has gone completely when it expires: its progress follows
// a smoothstep curve and is redrawn at the dates of its schedule (once at the start, once when the
// fade begins, every half second during the fade, exactly at the expiry, then never), each step
// blended into the next over half a second in a few redraws. A message that has just appeared glides into place once.
// With reduced motion only the states change: the fade dims without blur, rise or blending, and
// nothing glides in.
//
// A send time later than the expiry (a skewed clock) would make a fade that starts after it ends:
// the lifetime is taken as zero and nothing fades. An album never fades.

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zelvo {

// The dates at which an expiring message is redrawn.
struct MessageExpirationSchedule {
    QDateTime fadeStart;
    QDateTime expires;

    static constexpr std::chrono::milliseconds step{500};

    struct Entries {
        std::optional<QDateTime> nextDate;
        QDateTime fadeStart;
        QDateTime expires;

        // The next date, and the sequence moves on; none once it is over.
        std::optional<QDateTime> next();
    };

    Entries entries(const QDateTime& from) const { return {from, fadeStart, expires}; }
};

struct MessageExpirationEffect {
    QDateTime fadeStart;
    QDateTime expires;

    bool operator==(const MessageExpirationEffect&) const = default;

    // The effect of a message sent at `sentAt` (Unix seconds) that expires at `expiresAt`; none
    // for a message that never fades.
    static std::optional<MessageExpirationEffect> of(std::optional<std::int64_t> sentAt,
                                                     const std::optional<QDateTime>& expiresAt, bool album);
    // The fade's progress at `at`, from 0 (untouched) to 1 (gone).
    double expiryProgress(const QDateTime& at) const;
    MessageExpirationSchedule schedule() const { return {fadeStart, expires}; }

    // What the bubble draws at a progress.
    static double opacity(double progress) { return 1 - progress; }
    static double blurRadius(double progress, bool reduceMotion) { return reduceMotion ? 0 : 7 * progress; }
    static double rise(double progress, bool reduceMotion) { return reduceMotion ? 0 : 9 * progress; }
    // A step of the schedule reached on time is blended into the next in so many redraws, a
    // schedule's step apart in all (none with reduced motion).
    static constexpr int blendSteps = 4;
};

// Where a message that has just appeared starts from, and how it settles.
struct MessageEntrancePose {
    Q_GADGET
    QML_VALUE_TYPE(messageEntrancePose)
    Q_PROPERTY(bool animates MEMBER animates CONSTANT)
    Q_PROPERTY(bool outgoing MEMBER outgoing CONSTANT)
    Q_PROPERTY(double scale MEMBER scale CONSTANT)
    Q_PROPERTY(double x MEMBER x CONSTANT)
    Q_PROPERTY(double y MEMBER y CONSTANT)
    Q_PROPERTY(double opacity MEMBER opacity CONSTANT)
    Q_PROPERTY(int duration MEMBER duration CONSTANT)

public:
    bool animates = false;
    bool outgoing = false;
    // The starting scale around the bubble's bottom trailing corner, offset and opacity.
    double scale = 1;
    double x = 0;
    double y = 0;
    double opacity = 1;
    int duration = 0;

    bool operator==(const MessageEntrancePose&) const = default;
};

struct MessageEntrance {
    // A message older than this when first shown does not animate.
    static constexpr std::chrono::milliseconds window{450};

    // The pose of a message first shown at `now` that appeared at `started` (none: it does not
    // animate); at rest when it does not animate.
    static MessageEntrancePose pose(const std::optional<QDateTime>& started, const QDateTime& now, bool outgoing,
                                    bool reduceMotion);
};

} // namespace zelvo
