#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>

#include "ZelvoChat/Calls/CallContext.h"

namespace zelvo {

// On a weak link of this device the call gives up the others' video for their voices: after 3 s
// of a poor link it stops receiving their cameras, after 2 s of a lost one all their video, and
// after 4 s of a good link it takes everything back. A newer reading before the delay is over
// replaces the pending change. A lost link also marks the microphone interrupted, a usable one
// clears the mark. Sound is never given up. Main thread; the delays run on the model's clock.
class CallLinkQuality : public CallVocabulary {
public:
    explicit CallLinkQuality(CallContext& context) : context_(context) {}

    enum class Restriction {
        none,
        cameras,
        all,
    };
    static constexpr std::chrono::seconds lostDelay{2};
    static constexpr std::chrono::seconds poorDelay{3};
    static constexpr std::chrono::seconds goodDelay{4};
    static inline const QString noticeText = QStringLiteral("Connexion faible · priorité aux voix");

    // `room` measured this device's link; a room that is not the call's changes nothing.
    void qualityChanged(const MediaRoom& room, MediaLinkQuality quality);
    // The participants of `room` changed: one who came in while video is given up is not received.
    void participantsChanged(MediaRoom& room);
    // The restriction in force, and whether voices have priority now.
    Restriction restriction() const { return restriction_; }
    bool voicePriority() const { return restriction_ != Restriction::none; }
    // The room went: no change is pending and nothing is given up.
    void reset();

private:
    QCoro::Task<void> applyAfter(std::weak_ptr<MediaRoom> room, std::chrono::seconds delay, Restriction target,
                                 parlume::CancellationToken token);
    // Receives each remote participant's video as `restriction_` allows.
    void applyTo(MediaRoom& room);

    CallContext& context_;
    Restriction restriction_ = Restriction::none;
    std::optional<Restriction> target_;
    std::shared_ptr<CallTask> task_;
    // The participants whose video this call stopped receiving.
    std::set<QString> refused_;
};

} // namespace zelvo
