#pragma once

// The editor of a placed sticker's size, turn and, over a miniature of its message, its place. It
// works on a position and a save operation and knows nothing of where the result goes: the
// transcript hands it the sticker's move. Every value goes through StickerPosition's clamping.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/StickerPosition.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace zelvo {

class StickerPlacementEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by a placed sticker")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString previewName READ previewName CONSTANT)
    Q_PROPERTY(bool hasTarget READ hasTarget CONSTANT)
    Q_PROPERTY(QString targetText READ targetText CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)
    Q_PROPERTY(int x READ x NOTIFY positionChanged)
    Q_PROPERTY(int y READ y NOTIFY positionChanged)
    Q_PROPERTY(int size READ size NOTIFY positionChanged)
    Q_PROPERTY(int rotation READ rotation NOTIFY positionChanged)
    Q_PROPERTY(QString rotationText READ rotationText NOTIFY positionChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(int minimumSize READ minimumSize CONSTANT)
    Q_PROPERTY(int maximumSize READ maximumSize CONSTANT)

public:
    using Save = std::function<QCoro::Task<void>(parlume::StickerPosition)>;
    static inline const QString undecodableText = QStringLiteral("Impossible d’afficher l’autocollant.");

    // `target`: the text of the message the sticker sits on; none edits size and turn only.
    // `source`: the picture's address; empty when it could not be decoded.
    StickerPlacementEditor(parlume::StickerPosition position, std::optional<QString> target, QString source, Save save,
                           QObject* parent = nullptr);
    ~StickerPlacementEditor() override;

    QString title() const;
    QString previewName() const;
    bool hasTarget() const { return target_.has_value(); }
    QString targetText() const;
    QString source() const { return source_; }
    const parlume::StickerPosition& position() const { return position_; }
    int x() const { return int(position_.x); }
    int y() const { return int(position_.y); }
    int size() const { return int(position_.effectiveSize()); }
    int rotation() const { return int(position_.rotationDegrees()); }
    QString rotationText() const { return QString::number(rotation()) + QStringLiteral(" degrés"); }
    bool saving() const { return saving_; }
    QString error() const { return error_; }
    bool canSave() const { return !saving_ && !source_.isEmpty(); }
    int minimumSize() const { return int(parlume::StickerPosition::minimumSize); }
    int maximumSize() const { return int(parlume::StickerPosition::maximumSize); }

    // The size slider: the value truncated, place and turn kept.
    Q_INVOKABLE void setSize(double value);
    // The rotation slider: the angle truncated, 0 for none.
    Q_INVOKABLE void setRotation(double value);
    // A drag over the miniature, at (x, y) of a miniature of width by height: the sticker's centre
    // goes there, in thousandths truncated toward zero. Nothing while saving or on an empty one.
    Q_INVOKABLE void dragTo(double x, double y, double width, double height);
    // « Valider »: saves; on success the editor closes, on failure it shows why and stays.
    Q_INVOKABLE void save();
    QCoro::Task<void> saveNow();
    // « Annuler »: closes without saving.
    Q_INVOKABLE void cancel() { Q_EMIT closed(); }

Q_SIGNALS:
    void positionChanged();
    void stateChanged();
    void closed();

private:
    void setPosition(parlume::StickerPosition position);

    parlume::StickerPosition position_;
    std::optional<QString> target_;
    QString source_;
    Save save_;
    bool saving_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
