#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace zelvo {

// One running application per profile on a desktop session. The first launch owns a name on the
// session bus and serves the freedesktop application interface there (Activate, Open); a later
// launch hands it its links, or asks it to come forward, and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        // This process owns the name: it runs the application.
        primary,
        // Another process owns the name and took the request: this one ends.
        secondary,
        // No session bus, or the owner did not answer: this process runs on its own.
        alone,
    };

    static inline const QString objectPath = QStringLiteral("/fr/parlume/ZelvoChat");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");

    // "fr.parlume.ZelvoChat", or with the profile's name as a last element.
    static QString busName(const QString& profile);
    // A profile name is 1 to 32 letters, digits, "_" or "-": it becomes part of folder and bus
    // names.
    static bool isValidProfile(const QString& profile);

    explicit SingleInstance(QString profile, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the name; when another process holds it, hands it `links` (or an activation when
    // there are none) and answers secondary.
    Role claim(const QStringList& links);

Q_SIGNALS:
    // Another launch asks the window to come forward.
    void activated();
    // Another launch hands its links, as written.
    void opened(const QStringList& links);

private:
    friend class ApplicationAdaptor;
    QString busName_;
    bool owner_ = false;
};

} // namespace zelvo
