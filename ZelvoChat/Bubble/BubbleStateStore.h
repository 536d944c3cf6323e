#pragma once

// The view state of the bubbles that must outlive delegate reuse, kept by message id: the pointer
// over the row, the reply press that bounces it, whether it is still a preview of a send, whether
// it is on screen, and so whether its dots march. One shared phase drives every marching bubble,
// at most twelve times a second and only while one marches.

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Bubble/MessageExpirationEffect.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AppearanceEnv;
class BubbleStateStore;

class BubbleState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by the bubble store")
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY changed)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY changed)
    // A preview of this device's send: it takes no hover and no click.
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    // The hover actions show.
    Q_PROPERTY(bool showsActions READ showsActions NOTIFY changed)
    // Raised at each reply press; the bubble bounces when it changes, unless motion is reduced.
    Q_PROPERTY(int bounceRevision READ bounceRevision NOTIFY bounced)
    Q_PROPERTY(bool bounces READ bounces NOTIFY changed)
    // The bounce's length in milliseconds, over which the view runs its clock from 0 to 1.
    Q_PROPERTY(int bounceMilliseconds READ bounceMilliseconds CONSTANT)
    // A one-minute bubble on screen in an active window without reduce motion.
    Q_PROPERTY(bool marching READ marching NOTIFY changed)
    // 1 until the message's fade starts, then down to nothing at its expiry; blurred and risen
    // with it, unless motion is reduced.
    Q_PROPERTY(double fadeOpacity READ fadeOpacity NOTIFY fadeOpacityChanged)
    Q_PROPERTY(double fadeBlur READ fadeBlur NOTIFY fadeOpacityChanged)
    Q_PROPERTY(double fadeRise READ fadeRise NOTIFY fadeOpacityChanged)

public:
    BubbleState(BubbleStateStore& store, QObject* parent);

    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    bool pending() const { return pending_; }
    bool showsActions() const { return hovering_ && !pending_; }
    int bounceRevision() const { return bounceRevision_; }
    bool bounces() const;
    int bounceMilliseconds() const;
    // The bubble's downward offset in points and its scale at `progress` (0 to 1) of the bounce.
    Q_INVOKABLE double bounceOffset(double progress) const;
    Q_INVOKABLE double bounceScale(double progress) const;
    bool marching() const { return marching_; }
    double fadeProgress() const { return fadeProgress_; }
    double fadeOpacity() const { return MessageExpirationEffect::opacity(fadeProgress_); }
    double fadeBlur() const;
    double fadeRise() const;
    // The fade of the row's message (none: it never fades); it runs on the store's clock, at the
    // dates of its schedule.
    void setFade(std::optional<MessageExpirationEffect> fade);
    // When the row's message appeared: the start of this device's send, else the arrival of its
    // incoming batch; none when it was there already.
    void setEntrance(std::optional<QDateTime> started, bool outgoing);
    // The bubble is first shown: where it glides in from, once; at rest every later time.
    Q_INVOKABLE zelvo::MessageEntrancePose enter();

    // Set by the rows: still a preview, a one-minute bubble.
    void setRow(bool pending, bool oneMinute);
    // The reply press: nothing on a pending message; else it bounces and `reply` runs.
    bool press(const std::function<void()>& reply);
    void update();

Q_SIGNALS:
    void changed();
    void bounced();
    void fadeOpacityChanged();

private:
    BubbleStateStore& store_;
    bool hovering_ = false;
    bool visible_ = false;
    bool pending_ = false;
    bool oneMinute_ = false;
    int bounceRevision_ = 0;
    bool marching_ = false;
    std::optional<MessageExpirationEffect> fade_;
    double fadeProgress_ = 0;
    std::unique_ptr<parlume::CancellationSource> fadeRun_;
    std::optional<QDateTime> entranceStarted_;
    bool outgoing_ = false;
    bool settled_ = false;

    friend class BubbleStateStore;
    void showFade();
    void showProgress(double progress);
    QCoro::Task<void> runFade(MessageExpirationEffect fade, parlume::CancellationToken token);
};

class BubbleStateStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the transcript")
    // Which of the twelve phases of the marching dots shows.
    Q_PROPERTY(int marchFrame READ marchFrame NOTIFY marchFrameChanged)

public:
    // `currentDate` times the fades (none: the system's date).
    BubbleStateStore(parlume::ContinuousClock& clock, AppearanceEnv& appearance,
                     std::function<QDateTime()> currentDate = {}, QObject* parent = nullptr);
    ~BubbleStateStore() override;

    // The state of a row's key, made on first ask.
    Q_INVOKABLE zelvo::BubbleState* state(const QString& key);
    BubbleState* find(const QString& key) const { return states_.value(key); }
    // Drops the states of keys no longer shown.
    void keepOnly(const std::set<QString>& keys);

    int marchFrame() const { return marchFrame_; }
    // How many bubbles march now.
    int marching() const { return marchingCount_; }
    AppearanceEnv& appearance() const { return appearance_; }
    parlume::ContinuousClock& clock() const { return clock_; }
    QDateTime now() const;
    parlume::CancellationToken token() const { return lifetime_.token(); }

Q_SIGNALS:
    void marchFrameChanged();

private:
    friend class BubbleState;
    void marchingChanged(bool marching);
    QCoro::Task<void> march(parlume::CancellationToken token);
    void stepFrame();

    parlume::ContinuousClock& clock_;
    AppearanceEnv& appearance_;
    std::function<QDateTime()> currentDate_;
    QHash<QString, BubbleState*> states_;
    int marchFrame_ = 0;
    int marchingCount_ = 0;
    std::unique_ptr<parlume::CancellationSource> marchRun_;
    parlume::CancellationSource lifetime_;
    // The parent of the states, which the views never hold. Each time the script engine collects,
    // it walks every descendant of each parentless object the views hold (the pane, and so this
    // store): states kept under the store would make every collection as long as the conversation.
    // Last, so the states go first.
    QObject held_;
};

} // namespace zelvo
