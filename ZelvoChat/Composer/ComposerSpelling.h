#pragma once

// The spell checking of a composer's field: the service that underlines its words and corrects
// the last one (none checks nothing), and the user's two choices, continuous checking and
// automatic correction, the same in every composer and kept across launches (on, and not kept,
// without a store). GUI thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace parlume {
class SettingsStore;
} // namespace parlume

namespace zelvo {

class SpellService;

class ComposerSpelling : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer bar")
    Q_PROPERTY(bool continuous READ continuous WRITE setContinuous NOTIFY changed)
    Q_PROPERTY(bool automaticCorrection READ automaticCorrection WRITE setAutomaticCorrection NOTIFY changed)

public:
    static inline const QString continuousKey = QStringLiteral("zelvo.composer.continuousSpelling");
    static inline const QString automaticKey = QStringLiteral("zelvo.composer.automaticSpelling");

    explicit ComposerSpelling(QObject* parent = nullptr) : QObject(parent) {}

    SpellService* service() const { return service_; }
    void setService(SpellService* service) { service_ = service; }
    // Where the choices are kept.
    void setSettings(parlume::SettingsStore* settings);
    bool continuous() const;
    void setContinuous(bool on);
    bool automaticCorrection() const;
    void setAutomaticCorrection(bool on);

Q_SIGNALS:
    void changed();

private:
    SpellService* service_ = nullptr;
    parlume::SettingsStore* settings_ = nullptr;
};

} // namespace zelvo
