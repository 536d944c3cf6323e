#pragma once

// The one once-a-minute tick that the absence strips of a clock follow, so that however many
// strips show, one sleep runs, and none at all while no strip has an absence to follow. A strip
// follows it only while its person has absences, and drops it when they have none left.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AbsenceTickRun;

class AbsenceMinuteTick {
public:
    static constexpr std::chrono::seconds period{60};

    // While it lives, its action runs at each minute of its clock's tick (on the main thread,
    // while `context` lives). Empty when made by default.
    class Follower {
    public:
        Follower() = default;
        Follower(Follower&& other) noexcept;
        Follower& operator=(Follower&& other) noexcept;
        Follower(const Follower&) = delete;
        Follower& operator=(const Follower&) = delete;
        ~Follower();

        explicit operator bool() const { return bool(tick_); }

    private:
        friend class AbsenceMinuteTick;
        void drop();

        std::shared_ptr<AbsenceTickRun> tick_;
        QMetaObject::Connection connection_;
    };

    // Follows the tick of `clock`, started by the first follower and stopped with the last one,
    // before the clock goes.
    static Follower follow(parlume::ContinuousClock& clock, QObject* context, std::function<void()> action);
};

} // namespace zelvo
