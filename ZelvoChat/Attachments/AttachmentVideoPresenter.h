#pragma once

// The one enlarged video of the application: its playback (the workspace root shows it over the
// workspace while there is one) and the task that closes it when its message expires. A message
// change for the presented video closes it when the message went or its expiry passed, and
// re-arms the close for a new expiry. Main thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Attachments/AttachmentVideoPlayback.h"

QT_BEGIN_NAMESPACE
class QQmlEngine;
class QJSEngine;
QT_END_NAMESPACE

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class AttachmentVideoPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(zelvo::AttachmentVideoPlayback* presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(bool presenting READ presenting NOTIFY presentedChanged)

public:
    static AttachmentVideoPresenter& shared();
    static AttachmentVideoPresenter* create(QQmlEngine*, QJSEngine*);

    AttachmentVideoPlayback* presented() const { return presented_.get(); }
    bool presenting() const { return presented_ != nullptr; }
    // The presented video's id text, if any.
    std::optional<QString> presentedVideo() const;

    // Closes whatever is shown, then shows the video `id`, reusing the inline preview's copy when
    // there is one, and follows the message's expiry.
    void present(QUuid id, std::shared_ptr<parlume::PrivateAttachmentFile> reusing,
                 AttachmentVideoPlayback::Download download, QString fileName, std::optional<QDateTime> expiresAt);
    // Closes the video when no id is given or the id is the presented one: the expiry task is
    // cancelled, playback stops and nothing is presented any more.
    void dismiss(const std::optional<QString>& id = std::nullopt);
    void dismiss(const QUuid& id);
    // The close button, the backdrop and Escape of the enlarged view.
    Q_INVOKABLE void close();
    void applyMessageChange(const QUuid& id, bool removed, const std::optional<QDateTime>& expiresAt);

    // The clock the expiry waits on and the present date; none: the system's.
    void setClock(parlume::ContinuousClock* clock, std::function<QDateTime()> currentDate);
    parlume::ContinuousClock& clock() const { return clock_ ? *clock_ : parlume::ContinuousClock::system(); }

Q_SIGNALS:
    void presentedChanged();

private:
    AttachmentVideoPresenter() = default;
    QDateTime now() const;

    std::unique_ptr<AttachmentVideoPlayback> presented_;
    std::unique_ptr<parlume::CancellationSource> expiryTask_;
    parlume::ContinuousClock* clock_ = nullptr;
    std::function<QDateTime()> currentDate_;
};

} // namespace zelvo
