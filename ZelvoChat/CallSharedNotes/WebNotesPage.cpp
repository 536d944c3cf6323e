#include "ZelvoChat/CallSharedNotes/WebNotesPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtWebChannel/QQmlWebChannel>

#include <stdexcept>

#include "ZelvoChat/Platform/SceneGraphChoice.h"

namespace zelvo {

namespace {

QString literal(const QJsonValue& value)
{
    // A JSON text is a script literal; wrapped in an array, so that a bare value encodes too.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

} // namespace

WebNotesPage::WebNotesPage(std::function<void(const QJsonValue&)> onMessage) : onMessage_(std::move(onMessage))
{
    // The web view that will show this page starts the web engine over the windows' context.
    prepareSharedGraphicsContext();
}

WebNotesPage::~WebNotesPage()
{
    // Calls still waiting for the page end with an error: the page went with this object.
    for (auto& [request, pending] : pending_)
        pending.completion.fail(std::make_exception_ptr(std::runtime_error("the notes page went")));
    if (channel_) channel_->deregisterObject(this);
}

QQmlWebChannel* WebNotesPage::channelFor(QObject* view)
{
    if (channel_) channel_->deregisterObject(this);
    channel_ = new QQmlWebChannel(view);
    channel_->registerObject(QStringLiteral("notes"), this);
    return channel_;
}

QObject* WebNotesPage::shownIn() const
{
    return channel_ ? channel_->parent() : nullptr;
}

bool WebNotesPage::allowsNavigation(const QUrl& url)
{
    if (url.scheme() != QLatin1String("qrc") || !url.host().isEmpty()) return false;
    const QString path = QUrl(url.adjusted(QUrl::NormalizePathSegments)).path();
    const QString folder = QStringLiteral("/CallNotes/");
    return path.startsWith(folder) && path.size() > folder.size();
}

QString WebNotesPage::errorScriptText()
{
    return QStringLiteral("window.addEventListener('error', () => {\n"
                          "    window.webkit.messageHandlers.notes.postMessage({type:'editor-error'});\n"
                          "}, true);");
}

QString WebNotesPage::bridgeScript() const
{
    // The page posts as to a message handler named "notes"; the channel carries it once open,
    // and what the page posted before waits.
    return QStringLiteral(R"((function () {
    var waiting = [];
    var notes = null;
    window.webkit = window.webkit || {};
    window.webkit.messageHandlers = {
        notes: {
            postMessage: function (message) {
                if (notes) notes.postMessage(message);
                else waiting.push(message);
            }
        }
    };
    new QWebChannel(qt.webChannelTransport, function (channel) {
        notes = channel.objects.notes;
        waiting.forEach(function (message) { notes.postMessage(message); });
        waiting = [];
    });
})();)");
}

void WebNotesPage::postMessage(const QJsonValue& message)
{
    // An answer the page gives over the channel is this object's: the notes never see it.
    const QJsonObject object = message.toObject();
    if (object.value(QLatin1String("type")) == QLatin1String("answer")) {
        const QJsonValue request = object.value(QLatin1String("request"));
        const auto found = pending_.find(request.toInt(-1));
        if (request.isDouble() && found != pending_.end() && found->second.byChannel)
            settle(found->first, object.value(QLatin1String("value")));
        return;
    }
    if (onMessage_) onMessage_(message);
}

void WebNotesPage::settle(int request, const QJsonValue& value)
{
    const auto found = pending_.find(request);
    if (found == pending_.end()) return;
    parlume::Completion<QJsonValue> completion = found->second.completion;
    pending_.erase(found);
    completion.resolve(value);
}

void WebNotesPage::answer(int request, const QJsonValue& result)
{
    const auto found = pending_.find(request);
    if (found == pending_.end()) return;
    const QJsonObject answered = result.toObject();
    if (!result.isObject() || answered.value(QLatin1String("ok")) != QJsonValue(true)) {
        parlume::Completion<QJsonValue> completion = found->second.completion;
        pending_.erase(found);
        completion.fail(std::make_exception_ptr(std::runtime_error("the notes page refused the call")));
        return;
    }
    // The page posted its answer before it returned: the channel brings it after this.
    if (found->second.byChannel) return;
    settle(request, answered.value(QLatin1String("value")));
}

QCoro::Task<QJsonValue> WebNotesPage::run(QString call, bool byChannel)
{
    const int request = ++nextRequest_;
    parlume::Completion<QJsonValue> completion;
    pending_.emplace(request, Pending{completion, byChannel});
    // A call answered over the channel names its number as "%1"; no other call is formatted
    // again, as its arguments may hold anything.
    if (byChannel) call = call.arg(request);
    // The page's own failure comes back as an answer, never as a lost call.
    Q_EMIT scriptRequested(request, QStringLiteral("(function () { try { return { ok: true, value: %1 }; } "
                                                   "catch (e) { return { ok: false }; } })()")
                                        .arg(call));
    co_return co_await completion;
}

QCoro::Task<void> WebNotesPage::configure(QJsonObject config)
{
    co_await run(QStringLiteral("window.ZelvoNotes.configure(%1)").arg(literal(config)));
}

QCoro::Task<void> WebNotesPage::receive(QJsonObject packet, QString sender)
{
    co_await run(QStringLiteral("window.ZelvoNotes.receive(%1, %2)").arg(literal(packet), literal(sender)));
}

QCoro::Task<void> WebNotesPage::connected(bool value)
{
    co_await run(QStringLiteral("window.ZelvoNotes.connected(%1)").arg(value ? u"true" : u"false"));
}

QCoro::Task<QJsonValue> WebNotesPage::exportDocument()
{
    // The page answers with its document over the channel, by the call's number, and returns
    // nothing more than that it did.
    co_return co_await run(QStringLiteral("window.ZelvoNotes.exportDocument(%1)"), true);
}

} // namespace zelvo

#include "moc_WebNotesPage.cpp"
