#pragma once

// The texts a bubble shows of its attachment: the file's name, a document row's « name · size »,
// what the picture's button says and helps with, and the loading and retry labels. Owned by the
// bubble's model, which it reads; it tells its changes with the model's. Main thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class AttachmentBubbleModel;

class AttachmentBubbleLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by an attachment bubble")
    Q_PROPERTY(QString name READ name NOTIFY changed)
    // "name · size" of a file shown as a row.
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    Q_PROPERTY(QString openLabel READ openLabel NOTIFY changed)
    Q_PROPERTY(QString openHelp READ openHelp CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    // The retry button shows its text beside the symbol (an ordinary bubble, not a tile).
    Q_PROPERTY(bool retryShowsText READ retryShowsText NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText CONSTANT)

public:
    static inline const QString openHelpText = QStringLiteral("Ouvrir l’image");
    static inline const QString openStickerText = QStringLiteral("Ouvrir l’autocollant");
    static inline const QString retryLabel = QStringLiteral("Réessayer de charger l’image");
    static inline const QString loadingLabel = QStringLiteral("Chargement de l’image");

    explicit AttachmentBubbleLabels(const AttachmentBubbleModel& bubble, QObject* parent = nullptr);

    QString name() const;
    QString detailText() const;
    QString openLabel() const;
    QString openHelp() const { return openHelpText; }
    QString retryText() const { return retryLabel; }
    bool retryShowsText() const;
    QString loadingText() const { return loadingLabel; }

Q_SIGNALS:
    void changed();

private:
    const AttachmentBubbleModel& bubble_;
};

} // namespace zelvo
