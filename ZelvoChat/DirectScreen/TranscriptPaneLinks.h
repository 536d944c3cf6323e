#pragma once

// The links of the direct transcript's messages: whether they get cards under their bubbles (the
// stored setting "privacy.showLinkPreviews", on without a store) and what a click on one opens
// (only an http or https address, handed to the browser). Owned by the transcript pane. GUI
// thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace parlume {
class SettingsStore;
} // namespace parlume

namespace zelvo {

class TranscriptPaneLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the transcript pane")
    Q_PROPERTY(bool showsPreviews READ showsPreviews NOTIFY previewsChanged)

public:
    static inline const QString showPreviewsKey = QStringLiteral("privacy.showLinkPreviews");

    // `openUrl` hands an address to the browser; none: links open nothing.
    TranscriptPaneLinks(parlume::SettingsStore* settings, std::function<void(const QUrl&)> openUrl,
                        QObject* parent = nullptr);

    bool showsPreviews() const;
    // A click on a link of a message: an http or https address goes to the browser; any other
    // scheme is refused. True when it went.
    Q_INVOKABLE bool open(const QString& anchor);

Q_SIGNALS:
    void previewsChanged();

private:
    parlume::SettingsStore* settings_;
    std::function<void(const QUrl&)> openUrl_;
};

} // namespace zelvo
