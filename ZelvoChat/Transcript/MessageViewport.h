#pragma once

// The adapter between the transcript's ListView and its decisions: it reads where the rows are,
// tells the end anchor what the user did (wheel, paging and arrow keys, the scroll bar, a drag or
// a flick) and moves the list as the anchor decides; it loads the earlier page when the top comes
// near and puts the row the reader was looking at back in its place once the page came in; and it
// hands the rows seen to the read acknowledgement. Waits run on the pane's clock.

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Transcript/ReadAcknowledgement.h"
#include "ZelvoChat/Transcript/TranscriptEndAnchor.h"
#include "ZelvoChat/Transcript/TranscriptPrependAnchor.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace zelvo {

class TranscriptViewportSource;

class MessageViewport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The ListView of the transcript; its footer is the end marker, its delegates expose
    // `reportsSeen`, `sequence`, `reportsHistory` and `key`.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    // The screen whose rows the list shows: the direct pane's transcript or a group screen.
    Q_PROPERTY(zelvo::TranscriptViewportSource* pane READ pane WRITE setPane NOTIFY paneChanged)
    // The height the header covers at the top of the list.
    Q_PROPERTY(qreal topInset READ topInset WRITE setTopInset NOTIFY topInsetChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    Q_MOC_INCLUDE("ZelvoChat/Transcript/TranscriptViewportSource.h")

public:
    // The earlier page is asked for once the top of the rows comes this close above the band.
    static constexpr qreal preloadDistance = 360;
    static constexpr std::chrono::milliseconds restoreDelay{32};
    // One notch of a mouse wheel.
    static constexpr qreal wheelStep = 60;
    // One press of an arrow key.
    static constexpr qreal lineStep = 40;

    explicit MessageViewport(QObject* parent = nullptr);
    ~MessageViewport() override;

    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    TranscriptViewportSource* pane() const { return pane_; }
    void setPane(TranscriptViewportSource* pane);
    qreal topInset() const { return topInset_; }
    void setTopInset(qreal inset);
    bool following() const { return anchor_.following(); }

    // The user pressed or dragged the scroll bar.
    Q_INVOKABLE void userScrolled();
    // A key the list received; true when it scrolled (paging keys, Home, End, arrows).
    Q_INVOKABLE bool scrollByKey(int key);

    // How far the list lies above its bottom, in points.
    qreal distanceFromBottom() const;
    TranscriptFrames frames() const;
    // The row with this key, as laid out now, in the list's coordinates; none when not laid out.
    std::optional<QRectF> rowFrame(const QString& key) const;

Q_SIGNALS:
    void viewChanged();
    void paneChanged();
    void topInsetChanged();
    void followingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // Reached by name from the list's own signals.
    void geometryChanged();
    void contentMoved();
    void movementStarted();
    void movementEnded();

private:
    void endChanged();
    void pageChanged();
    void watchWindow(QQuickWindow* window);
    void restart();
    // A change of screen or scale while following: the rows settle at the end again.
    void resettle();
    void requestPin();
    void pin();
    void settle();
    void updateSeen();
    void checkPreload();
    bool restorePosition(const TranscriptPrependAnchor& anchor);
    void setFollowing(bool following);
    QCoro::Task<void> settling(parlume::CancellationToken token);
    QCoro::Task<void> restoring(TranscriptPrependAnchor anchor, parlume::CancellationToken token);
    std::vector<QQuickItem*> delegates() const;
    qreal contentY() const;
    void setContentY(qreal y);
    // Moves the rows by `delta` points within their bounds, as one finished scroll.
    void scrollBy(qreal delta);

    QPointer<QQuickItem> view_;
    QPointer<TranscriptViewportSource> pane_;
    qreal topInset_ = 0;
    TranscriptEndAnchor anchor_;
    bool scheduled_ = false;
    bool wasFollowing_ = true;
    std::optional<TranscriptPrependAnchor> pendingHistory_;
    std::vector<QMetaObject::Connection> viewConnections_;
    std::vector<QMetaObject::Connection> paneConnections_;
    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection screenConnection_;
    std::unique_ptr<parlume::CancellationSource> settle_;
    std::unique_ptr<parlume::CancellationSource> restore_;
    // Cancelled first when the adapter goes: no queued pin or wait moves a list that is gone.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
