#pragma once

// The in-app card of a message that arrived while the application is in front and its
// conversation is not on screen. It holds every decision of the card: what follows the pointer
// while it is dragged, which release dismisses or expands it, and the countdown after which it
// leaves on its own. The view only lays it out and reports the pointer.

#include <QByteArray>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

class ForegroundMessageBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace model")
    Q_PROPERTY(bool shown READ shown NOTIFY noticeChanged)
    Q_PROPERTY(QString title READ title NOTIFY noticeChanged)
    Q_PROPERTY(QString body READ body NOTIFY noticeChanged)
    // The sender's picture, read safely and made small, else the title's initials.
    Q_PROPERTY(zelvo::AvatarPicture avatar READ avatar NOTIFY noticeChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY stateChanged)
    Q_PROPERTY(bool arrived READ arrived NOTIFY stateChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY stateChanged)
    // Where the card is drawn, relative to its place, in points.
    Q_PROPERTY(qreal offsetX READ offsetX NOTIFY stateChanged)
    Q_PROPERTY(qreal offsetY READ offsetY NOTIFY stateChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY stateChanged)
    Q_PROPERTY(qreal opacity READ opacity NOTIFY stateChanged)
    Q_PROPERTY(int cornerRadius READ cornerRadius NOTIFY stateChanged)
    Q_PROPERTY(int previewLines READ previewLines NOTIFY stateChanged)
    // The accessibility action that expands or collapses the preview.
    Q_PROPERTY(QString expandActionName READ expandActionName NOTIFY stateChanged)
    // What the card's two buttons are called for assistive technologies.
    Q_PROPERTY(QString openHint READ openHintText CONSTANT)
    Q_PROPERTY(QString closeTitle READ closeTitleText CONSTANT)
    // Where the card rests: the bottom trailing corner of the area it covers, its bottom edge on the
    // top edge of the shown conversation's composer and no wider than that composer, so it never
    // covers what the user writes. The view reports the area's size and the composer's bounds in
    // the area's coordinates (an empty rectangle: no composer on show).
    Q_PROPERTY(QSizeF area READ area WRITE setArea NOTIFY placementChanged)
    Q_PROPERTY(QRectF composer READ composerBounds WRITE setComposer NOTIFY placementChanged)
    Q_PROPERTY(qreal maxWidth READ maxWidth NOTIFY placementChanged)
    Q_PROPERTY(qreal bottomInset READ bottomInset NOTIFY placementChanged)

public:
    struct Notice {
        QUuid id;
        QString title;
        QString body;
        std::optional<QByteArray> avatar;

        bool operator==(const Notice&) const = default;
    };

    struct Placement {
        qreal maxWidth = 0;
        qreal bottomInset = 0;

        bool operator==(const Placement&) const = default;
    };
    // The card's room in an area of `area`, over the composer at `composer` when one shows.
    static Placement placement(QSizeF area, std::optional<QRectF> composer);

    static constexpr auto countdown = std::chrono::seconds(5);
    // Movement before a press becomes a drag.
    static constexpr qreal dragStart = 12;
    static inline const QString openHint = QStringLiteral("Ouvre la conversation");
    static inline const QString closeTitle = QStringLiteral("Fermer la notification");

    explicit ForegroundMessageBannerModel(parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~ForegroundMessageBannerModel() override;

    // Shows `notice` (none hides the card) with the caller's two actions. A notice with another id
    // gets a fresh card: collapsed, not arrived, its countdown started.
    void show(std::optional<Notice> notice, std::function<void()> open, std::function<void()> dismiss);

    bool shown() const { return notice_.has_value(); }
    const std::optional<Notice>& notice() const { return notice_; }
    QString title() const { return notice_ ? notice_->title : QString(); }
    QString body() const { return notice_ ? notice_->body : QString(); }
    const AvatarPicture& avatar() const { return avatar_; }
    bool expanded() const { return expanded_; }
    bool arrived() const { return arrived_; }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    // The gesture's own offset, whatever reduce-motion draws.
    QSizeF dragOffset() const { return dragOffset_; }
    // Expanded, or dragged away from its place: no countdown runs.
    bool holding() const { return expanded_ || !dragOffset_.isNull(); }
    bool countdownRunning() const { return countdown_ != nullptr; }
    qreal offsetX() const;
    qreal offsetY() const;
    qreal scale() const { return arrived_ || reduceMotion_ ? 1.0 : 0.96; }
    qreal opacity() const { return arrived_ ? 1.0 : 0.0; }
    int cornerRadius() const { return expanded_ ? 20 : 29; }
    int previewLines() const { return expanded_ ? 8 : 1; }
    QString expandActionName() const;
    QString openHintText() const { return openHint; }
    QString closeTitleText() const { return closeTitle; }

    QSizeF area() const { return area_; }
    void setArea(QSizeF area);
    QRectF composerBounds() const { return composer_.value_or(QRectF()); }
    void setComposer(QRectF bounds);
    // The composer's bounds as the card reads them: passed on only while a notice shows.
    std::optional<QRectF> composerAnchor() const { return shown() ? composer_ : std::nullopt; }
    qreal maxWidth() const { return placement(area_, composerAnchor()).maxWidth; }
    qreal bottomInset() const { return placement(area_, composerAnchor()).bottomInset; }

    // The entrance ran.
    Q_INVOKABLE void arrive();
    // The pointer moved by (h, v) since it was pressed, v downwards.
    Q_INVOKABLE void drag(qreal h, qreal v);
    // The pointer let go after (h, v). False when the press never became a drag (a click).
    Q_INVOKABLE bool release(qreal h, qreal v);
    // The accessibility action.
    Q_INVOKABLE void toggleExpanded();
    Q_INVOKABLE void open();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void noticeChanged();
    void stateChanged();
    void placementChanged();

private:
    void setExpanded(bool expanded);
    void setDragOffset(QSizeF offset);
    // Restarts the countdown from 5 s, or stops it while the card holds.
    void restartCountdown();
    static QCoro::Task<void> runCountdown(ForegroundMessageBannerModel* model, parlume::ContinuousClock& clock,
                                          parlume::CancellationToken token);

    parlume::ContinuousClock& clock_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> countdown_;
    std::optional<Notice> notice_;
    // The notifications' own small JPEG of the sender's picture, kept while the bytes stay.
    std::optional<QByteArray> smallPicture_;
    AvatarPicture avatar_;
    std::function<void()> open_;
    std::function<void()> dismiss_;
    bool expanded_ = false;
    bool arrived_ = false;
    bool reduceMotion_ = false;
    bool dragging_ = false;
    QSizeF dragOffset_{0, 0};
    QSizeF area_{0, 0};
    std::optional<QRectF> composer_;
};

} // namespace zelvo
