#pragma once

// The creation form's photo: the chooser, the picture decoded from the file chosen (away from the
// interface thread) and what the form shows of it. A newer choice makes an older decoding moot.
// The onboarding view owns it, refuses the chooser while it works and words the unreadable file.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class OnboardingPhoto : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the onboarding view")
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
    // The photo as an address an image can show (a data: URL of the JPEG), empty without one.
    Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY changed)
    Q_PROPERTY(QString photoButtonText READ photoButtonText NOTIFY changed)
    // The photo chooser is open.
    Q_PROPERTY(bool importingPhoto READ importingPhoto WRITE setImportingPhoto NOTIFY changed)

public:
    static inline const QString unreadablePhotoText = QStringLiteral("Impossible de lire cette image.");

    struct Hooks {
        // An operation of the view runs: the chooser stays closed.
        std::function<bool()> busy;
        // The file could not be read (its text), or a photo was read (none).
        std::function<void(std::optional<QString>)> error;
    };

    explicit OnboardingPhoto(Hooks hooks, QObject* parent = nullptr);
    ~OnboardingPhoto() override;

    bool hasPhoto() const { return photo_.has_value(); }
    const std::optional<QByteArray>& photo() const { return photo_; }
    QString photoUrl() const;
    QString photoButtonText() const;
    bool importingPhoto() const { return importing_; }
    void setImportingPhoto(bool open);
    // No photo and the chooser closed, a decoding under way forgotten; tells nothing.
    void reset();

    // A file chosen in the photo chooser, decoded away from the interface thread.
    Q_INVOKABLE void importPhoto(const QUrl& file);
    // The same, awaited.
    QCoro::Task<void> importPhotoNow(QString path);

Q_SIGNALS:
    void changed();

private:
    Hooks hooks_;
    std::optional<QByteArray> photo_;
    bool importing_ = false;
    // A photo decoding that a newer choice replaced has nothing to say.
    int generation_ = 0;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
