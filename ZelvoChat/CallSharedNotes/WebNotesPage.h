#pragma once

// The editor page in a web view: the page at "qrc:/CallNotes/index.html", its messages arriving
// over a web channel on which this object stands as "notes", and the calls into the page made by
// the view (`scriptRequested`), which answers each by its number (`answer`). The document exported
// comes back over the channel instead, answering its number there: the view's answer to a script
// carries a value the page returned, which a large document would go through twice over, once as
// a script result and once more as a JSON value. The view is the QML editor of the notes
// (`CallNotesEditor`); this object decides every script it runs and reads every answer. The
// channel belongs to the view that shows the page and goes with it, so the engine never holds a
// channel that went before it; a page that goes first leaves the channel.

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/CallSharedNotes/NotesPage.h"

class QQmlWebChannel;

namespace zelvo {

class WebNotesPage : public QObject, public NotesPage {
    Q_OBJECT
    Q_MOC_INCLUDE(<QtWebChannel / QQmlWebChannel>)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shared notes")
    Q_PROPERTY(QUrl url READ url CONSTANT)
    // What the page runs first, in the main world of its main frame, before its own script.
    Q_PROPERTY(QString bridgeScript READ bridgeScript CONSTANT)
    Q_PROPERTY(QString errorScript READ errorScript CONSTANT)

public:
    explicit WebNotesPage(std::function<void(const QJsonValue&)> onMessage);
    ~WebNotesPage() override;

    static QUrl pageUrl() { return QUrl(QStringLiteral("qrc:/CallNotes/index.html")); }
    // Navigation stays below the page's own folder.
    static bool allowsNavigation(const QUrl& url);
    // The page reports its script errors with this, exactly.
    static QString errorScriptText();

    QUrl url() const { return pageUrl(); }
    // The web channel of the view that shows the page, owned by that view, with this object on it
    // as "notes".
    Q_INVOKABLE QQmlWebChannel* channelFor(QObject* view);
    // The view that shows the page now, whose channel it stands on; none before one asked.
    QObject* shownIn() const;
    QString bridgeScript() const;
    QString errorScript() const { return errorScriptText(); }
    QObject* view() override { return this; }

    QCoro::Task<void> configure(QJsonObject config) override;
    QCoro::Task<void> receive(QJsonObject packet, QString sender) override;
    QCoro::Task<void> connected(bool value) override;
    QCoro::Task<QJsonValue> exportDocument() override;

    // From the page, over the channel.
    Q_INVOKABLE void postMessage(const QJsonValue& message);
    // From the view: the answer to the script numbered `request`; `ok` false when it threw.
    Q_INVOKABLE void answer(int request, const QJsonValue& result);
    Q_INVOKABLE bool mayNavigate(const QUrl& url) const { return allowsNavigation(url); }

Q_SIGNALS:
    void scriptRequested(int request, const QString& script);

private:
    // Runs `call` (a call of the page's bridge with JSON-literal arguments) and gives its result;
    // throws when the page threw or went.
    // `byChannel`: the value comes as the page's "answer" message, the script's result only says
    // whether it threw.
    QCoro::Task<QJsonValue> run(QString call, bool byChannel = false);
    void settle(int request, const QJsonValue& value);

    struct Pending {
        parlume::Completion<QJsonValue> completion;
        bool byChannel = false;
    };

    std::function<void(const QJsonValue&)> onMessage_;
    QPointer<QQmlWebChannel> channel_;
    std::map<int, Pending> pending_;
    int nextRequest_ = 0;
};

} // namespace zelvo
