#include "ZelvoChat/TestControl/TestControlChannel.h"

#include <csignal>

#include <QColor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMimeData>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSequentialIterable>
#include <QVariant>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"

namespace zelvo {

namespace {

// A property's value as the tests read it: a model's typed records (a list of gadgets) become
// arrays of objects, one member per property, as plain values do.
QJsonValue jsonOf(const QVariant& value)
{
    const QMetaType type = value.metaType();
    if (const QMetaObject* gadget = type.metaObject(); gadget && (type.flags() & QMetaType::IsGadget)) {
        QJsonObject object;
        for (int i = gadget->propertyOffset(); i < gadget->propertyCount(); ++i) {
            const QMetaProperty property = gadget->property(i);
            object.insert(QString::fromLatin1(property.name()), jsonOf(property.readOnGadget(value.constData())));
        }
        return object;
    }
    // A frame (a window's, a picture's) as its four numbers.
    if (type.id() == QMetaType::QRectF || type.id() == QMetaType::QRect) {
        const QRectF rect = value.toRectF();
        return QJsonObject{{QStringLiteral("x"), rect.x()},
                           {QStringLiteral("y"), rect.y()},
                           {QStringLiteral("width"), rect.width()},
                           {QStringLiteral("height"), rect.height()}};
    }
    if (type.id() != QMetaType::QString && type.id() != QMetaType::QByteArray && type.id() != QMetaType::QVariantList &&
        type.id() != QMetaType::QStringList && value.canView<QSequentialIterable>()) {
        QJsonArray array;
        for (const QVariant& element : value.value<QSequentialIterable>())
            array.append(jsonOf(element));
        return array;
    }
    return QJsonValue::fromVariant(value);
}

QJsonArray drawnFormats(const QTextLayout& layout)
{
    QJsonArray formats;
    for (const QTextLayout::FormatRange& range : layout.formats()) {
        const QTextCharFormat& format = range.format;
        formats.append(QJsonObject{
            {QStringLiteral("start"), range.start},
            {QStringLiteral("length"), range.length},
            {QStringLiteral("bold"), format.fontWeight() >= QFont::Bold},
            {QStringLiteral("italic"), format.fontItalic()},
            {QStringLiteral("underline"), format.fontUnderline()},
            {QStringLiteral("color"), format.foreground().color().name()},
        });
    }
    return formats;
}

QByteArray errorLine(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

// Calls the invokable method of this name and argument count, each argument converted to its
// parameter's type. False when there is none or an argument does not convert.
bool invoke(QObject& target, const QString& name, const QJsonArray& arguments)
{
    const QMetaObject* meta = target.metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot) continue;
        if (QString::fromLatin1(method.name()) != name || method.parameterCount() != arguments.size()) continue;
        if (arguments.size() > 3) return false;
        std::array<QVariant, 3> values;
        std::array<QGenericArgument, 3> generic;
        for (qsizetype a = 0; a < arguments.size(); ++a) {
            values[std::size_t(a)] = arguments[a].toVariant();
            if (!values[std::size_t(a)].convert(method.parameterMetaType(int(a)))) return false;
            generic[std::size_t(a)] =
                QGenericArgument(method.parameterMetaType(int(a)).name(), values[std::size_t(a)].constData());
        }
        return method.invoke(&target, Qt::DirectConnection, generic[0], generic[1], generic[2]);
    }
    return false;
}

QQuickWindow* windowNamed(const QString& identifier)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == identifier) {
            if (auto* quick = qobject_cast<QQuickWindow*>(window)) return quick;
        }
    }
    return nullptr;
}

QString describe(const QQuickItem* item)
{
    if (!item) return QStringLiteral("nothing");
    return item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
}

double effectiveOpacity(const QQuickItem* item)
{
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

QRectF sceneRect(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

// The part of the item the user can see: inside the window and every clipping parent, or empty.
QRectF visibleRect(const QQuickItem& item)
{
    if (!item.isVisible() || effectiveOpacity(&item) <= 0) return {};
    QRectF rect = sceneRect(item).intersected(QRectF(QPointF(0, 0), item.window()->size()));
    for (const QQuickItem* parent = item.parentItem(); parent && !rect.isEmpty(); parent = parent->parentItem()) {
        if (parent->clip()) rect = rect.intersected(sceneRect(*parent));
    }
    return rect;
}

// What the pointer does: pressing the left button, moving over, turning the wheel.
enum class Pointer {
    press,
    hover,
    wheel
};

bool takesPointer(const QQuickItem& item, Pointer pointer)
{
    const bool takes = pointer == Pointer::press   ? bool(item.acceptedMouseButtons() & Qt::LeftButton)
                       : pointer == Pointer::hover ? item.acceptHoverEvents()
                                                   : item.acceptedMouseButtons() != Qt::NoButton;
    if (takes) return true;
    // The pointer handlers among the item's children: a tap handler takes presses of its buttons,
    // a hover handler the moves, a wheel handler the wheel.
    const QObjectList& children = item.children();
    return std::any_of(children.begin(), children.end(), [pointer](const QObject* child) {
        if (!child->inherits("QQuickPointerHandler") || !child->property("enabled").toBool()) return false;
        switch (pointer) {
        case Pointer::press: {
            const QVariant buttons = child->property("acceptedButtons");
            return !child->inherits("QQuickHoverHandler") && !child->inherits("QQuickWheelHandler") &&
                   (!buttons.isValid() || (buttons.toInt() & Qt::LeftButton));
        }
        case Pointer::hover:
            return child->inherits("QQuickHoverHandler");
        case Pointer::wheel:
            return child->inherits("QQuickWheelHandler");
        }
        return false;
    });
}

// The item the pointer reaches first at this scene point: the topmost one under it that takes
// that use of the pointer. The popups' layer passes the pointer through, but a popup or a modal
// dimmer on it (`popupLayer`: the children of the layer) stops it wherever they lie.
QQuickItem* topmostAt(QQuickItem* item, const QPointF& scenePoint, Pointer pointer, bool popupLayer)
{
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        QQuickItem* candidate = *child;
        if (!candidate->isVisible() || candidate->opacity() <= 0) continue;
        const bool inside = candidate->contains(candidate->mapFromScene(scenePoint));
        if (candidate->clip() && !inside) continue;
        const bool layer = candidate->inherits("QQuickOverlay");
        if (QQuickItem* deeper = topmostAt(candidate, scenePoint, pointer, layer)) return deeper;
        if (inside && !layer && (popupLayer || takesPointer(*candidate, pointer))) return candidate;
    }
    return nullptr;
}

bool isAncestor(const QQuickItem* ancestor, const QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (item == ancestor) return true;
    }
    return false;
}

void collect(QQuickItem* item, const QString& name, const std::optional<QString>& showing,
             std::vector<QQuickItem*>& found)
{
    if ((name.isEmpty() || item->objectName() == name) && (!showing || item->property("text").toString() == *showing))
        found.push_back(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, showing, found);
}

bool aboveThenLeft(const QQuickItem* a, const QQuickItem* b)
{
    const QPointF first = a->mapToScene(QPointF(0, 0));
    const QPointF second = b->mapToScene(QPointF(0, 0));
    return first.y() != second.y() ? first.y() < second.y() : first.x() < second.x();
}

// The index-th of the items so named that show, top to bottom; a hidden one when none shows.
QQuickItem* findItem(QQuickItem* root, const QString& name, const std::optional<QString>& showing, qsizetype index,
                     qsizetype* shownCount = nullptr)
{
    std::vector<QQuickItem*> found;
    collect(root, name, showing, found);
    std::vector<QQuickItem*> shown;
    std::copy_if(found.begin(), found.end(), std::back_inserter(shown),
                 [](const QQuickItem* item) { return !visibleRect(*item).isEmpty(); });
    std::stable_sort(shown.begin(), shown.end(), aboveThenLeft);
    if (shownCount) *shownCount = qsizetype(shown.size());
    if (index < qsizetype(shown.size())) return shown[std::size_t(index)];
    if (shown.empty() && index == 0 && !found.empty()) return found.front();
    return nullptr;
}

// Lays out what changed since the last frame, parents first (a list makes its rows as it lays
// out): the user acts on the frame on screen, never on rows that the next frame takes away.
// Whether the item is part of a tooltip's popup.
bool inToolTip(const QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        if (item->parent() && item->parent()->inherits("QQuickToolTip")) return true;
    }
    return false;
}

void polishTree(QQuickItem* item)
{
    item->ensurePolished();
    for (QQuickItem* child : item->childItems())
        polishTree(child);
}

void appendGeometry(const QQuickItem* item, QList<QRectF>& out)
{
    out.append(QRectF(item->position(), item->size()));
    for (const QQuickItem* child : item->childItems())
        appendGeometry(child, out);
}

// Polishing an item can resize one polished before it in the same pass: a menu grows to the rows
// its list just laid out, and the list keeps the rows past its old height hidden from the pointer
// until it lays out again. Passes go on until one moves nothing, as frames would.
void layOut(QQuickItem* root)
{
    QList<QRectF> before;
    appendGeometry(root, before);
    for (int pass = 0; pass < 4; ++pass) {
        polishTree(root);
        QList<QRectF> after;
        appendGeometry(root, after);
        if (after == before) return;
        before = std::move(after);
    }
}

void textsShown(QQuickItem* item, std::vector<QQuickItem*>& out)
{
    if (!item->isVisible()) return;
    const QVariant text = item->property("text");
    if (text.typeId() == QMetaType::QString && !text.toString().isEmpty() && !visibleRect(*item).isEmpty())
        out.push_back(item);
    for (QQuickItem* child : item->childItems())
        textsShown(child, out);
}

// A key press and its release, through the window to its focused item.
void sendKey(QQuickWindow& window, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &release);
}

// The centre of the character at `position` of a text item that lays its text out (a TextEdit or
// a TextInput), in the item's coordinates; none for another item or a position it does not hold.
std::optional<QPointF> characterCentre(QQuickItem& item, int position)
{
    const auto rectangle = [&](int at) -> std::optional<QRectF> {
        QRectF found;
        if (!QMetaObject::invokeMethod(&item, "positionToRectangle", Q_RETURN_ARG(QRectF, found), Q_ARG(int, at)))
            return std::nullopt;
        return found;
    };
    const QVariant length = item.property("length");
    if (position < 0 || !length.isValid() || position >= length.toInt()) return std::nullopt;
    const std::optional<QRectF> before = rectangle(position);
    const std::optional<QRectF> after = rectangle(position + 1);
    if (!before) return std::nullopt;
    // The character ends where the next begins on the same line, else a few points on.
    const double right = after && qFuzzyCompare(after->y() + 1, before->y() + 1) ? after->x() : before->x() + 4;
    return QPointF((before->x() + right) / 2, before->center().y());
}

int keyOf(char32_t character)
{
    if (character >= U'a' && character <= U'z') return Qt::Key_A + int(character - U'a');
    if (character >= U' ' && character <= U'~') return int(character);
    return Qt::Key_unknown;
}

} // namespace

std::unique_ptr<TestControlChannel> TestControlChannel::fromEnvironment(QObject& root, Extras extras)
{
    const QString name = qEnvironmentVariable(environmentVariable);
    if (name.isEmpty()) return nullptr;
    auto channel = std::make_unique<TestControlChannel>(root, name, std::move(extras));
    if (!channel->listening()) return nullptr;
    return channel;
}

TestControlChannel::TestControlChannel(QObject& root, const QString& name, Extras extras)
    : root_(root), extras_(std::move(extras)), server_(std::make_unique<QLocalServer>())
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        qCWarning(lcShell) << "The test control channel cannot listen:" << server_->errorString();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
}

TestControlChannel::~TestControlChannel() = default;

bool TestControlChannel::listening() const
{
    return server_->isListening();
}

void TestControlChannel::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            if (line.isEmpty()) continue;
            socket->write(answer(line) + '\n');
        }
    });
}

QByteArray TestControlChannel::answer(const QByteArray& request)
{
    const QJsonDocument document = QJsonDocument::fromJson(request);
    if (!document.isObject()) return errorLine(QStringLiteral("not a JSON object"));
    const QJsonObject command = document.object();
    // A crash of this run, as a fault would make one: the crash writer's report is the next
    // start's to offer.
    if (command.value(QStringLiteral("crash")).toBool()) ::raise(SIGSEGV);
    if (command.contains(QStringLiteral("window"))) return answerItem(command);
    return answerObject(command);
}

QByteArray TestControlChannel::answerObject(const QJsonObject& command)
{
    const QString objectName = command.value(QStringLiteral("object")).toString();
    // A name, or a path of object properties from it ("workspace.layout.groupPanels.newChat").
    const QStringList path = objectName.split(QLatin1Char('.'));
    const auto child = [](QObject* from, const QString& name) -> QObject* {
        if (!from) return nullptr;
        const int index = from->metaObject()->indexOfProperty(name.toLatin1().constData());
        return index < 0 ? nullptr : from->metaObject()->property(index).read(from).value<QObject*>();
    };
    QObject* target = child(&root_, path.front());
    if (const auto extra = extras_.find(path.front()); !target && extra != extras_.end()) target = extra->second.data();
    for (qsizetype step = 1; step < path.size(); ++step)
        target = child(target, path[step]);
    if (!target) return errorLine(QStringLiteral("no object ") + objectName);

    const QJsonObject assignments = command.value(QStringLiteral("set")).toObject();
    for (auto it = assignments.begin(); it != assignments.end(); ++it) {
        if (!target->setProperty(it.key().toLatin1().constData(), it.value().toVariant()))
            return errorLine(QStringLiteral("cannot set ") + it.key());
    }
    if (command.contains(QStringLiteral("call"))) {
        const QString method = command.value(QStringLiteral("call")).toString();
        if (!invoke(*target, method, command.value(QStringLiteral("args")).toArray()))
            return errorLine(QStringLiteral("cannot call ") + method);
    }
    QJsonObject values;
    for (const QJsonValue& name : command.value(QStringLiteral("get")).toArray()) {
        const QVariant value = target->property(name.toString().toLatin1().constData());
        if (!value.isValid()) return errorLine(QStringLiteral("no property ") + name.toString());
        values.insert(name.toString(), jsonOf(value));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("values"), values}}).toJson(QJsonDocument::Compact);
}

QByteArray TestControlChannel::answerItem(const QJsonObject& command)
{
    const QString windowName = command.value(QStringLiteral("window")).toString();
    QQuickWindow* window = windowNamed(windowName);
    if (!window) return errorLine(QStringLiteral("no window ") + windowName);
    layOut(window->contentItem());
    // Before each frame the window tells the items under a resting pointer that they are hovered,
    // and those that moved away that they are not: the answer reads the hover the next frame shows,
    // not that of the rows the pointer was over before the list moved.
    if (pointerWindow_ == window) {
        QMouseEvent rest(QEvent::MouseMove, pointerAt_, pointerAt_, window->mapToGlobal(pointerAt_), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &rest);
    }
    QQuickItem* root = window->contentItem();
    if (const QString within = command.value(QStringLiteral("within")).toString(); !within.isEmpty()) {
        root = findItem(root, within, std::nullopt, 0);
        if (!root) return errorLine(QStringLiteral("no item ") + within);
    }
    const QString name = command.value(QStringLiteral("item")).toString();
    std::optional<QString> showing;
    if (command.contains(QStringLiteral("showing"))) showing = command.value(QStringLiteral("showing")).toString();
    QQuickItem* item = root;
    qsizetype shownCount = 1;
    if (!name.isEmpty() || showing) {
        const qsizetype index = command.value(QStringLiteral("index")).toInteger();
        item = findItem(root, name, showing, index, &shownCount);
        if (!item)
            return errorLine(QStringLiteral("no item %1%2 at %3")
                                 .arg(name, showing ? " showing " + *showing : QString())
                                 .arg(index));
    }

    // Where the pointer goes: the item's centre, which must be the item's for the user to reach it.
    // With "at", the centre of that character of the item's text instead.
    std::optional<QPointF> local = QPointF(item->width() / 2, item->height() / 2);
    if (command.contains(QStringLiteral("at"))) {
        const int position = command.value(QStringLiteral("at")).toInt(-1);
        local = characterCentre(*item, position);
        if (!local) return errorLine(describe(item) + QStringLiteral(" has no character at %1").arg(position));
    }
    const auto pointerTarget = [&]() -> std::optional<QPointF> {
        if (!item->isVisible() || visibleRect(*item).isEmpty()) return std::nullopt;
        return item->mapToScene(*local);
    };
    const Pointer pointer = command.contains(QStringLiteral("click")) || command.contains(QStringLiteral("drag"))
                                ? Pointer::press
                            : command.contains(QStringLiteral("wheel")) ? Pointer::wheel
                                                                        : Pointer::hover;
    const auto reachable = [&](const QPointF& point) -> QString {
        if (!item->isEnabled()) return describe(item) + QStringLiteral(" is disabled");
        if (!visibleRect(*item).contains(point)) return describe(item) + QStringLiteral(" is clipped at that point");
        QQuickItem* hit = topmostAt(window->contentItem(), point, pointer, false);
        // A tooltip over the point goes as soon as the pointer leaves what it tells of: it hides
        // nothing from a pointer that moves there.
        if (pointer == Pointer::hover && inToolTip(hit)) return {};
        if (!hit || (!isAncestor(item, hit) && !isAncestor(hit, item)))
            return describe(item) + QStringLiteral(" is covered by ") + describe(hit);
        return {};
    };
    // Files dropped on the item, as a file manager's drag hands them over: entered, moved over
    // and dropped at its centre.
    if (command.contains(QStringLiteral("drop"))) {
        if (!window->isExposed()) return errorLine(windowName + QStringLiteral(" is not on screen"));
        const std::optional<QPointF> at = pointerTarget();
        if (!at) return errorLine(describe(item) + QStringLiteral(" is not shown"));
        QList<QUrl> urls;
        for (const QJsonValue& url : command.value(QStringLiteral("drop")).toArray())
            urls.append(QUrl(url.toString()));
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(at->toPoint(), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at->toPoint(), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(*at, Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        if (!drop.isAccepted()) return errorLine(describe(item) + QStringLiteral(" took no drop"));
    }
    // A file chosen in the file chooser the window shows, as the user picks it and presses
    // « Ouvrir », or a colour set in its colour chooser before « OK » (Qt's own choosers, as on a
    // desktop without a portal).
    const struct {
        const char* key;
        const char* chooser;
        const char* property;
        QString missing;
    } choices[] = {
        {"choose", "QQuickFileDialogImpl", "selectedFile", QStringLiteral(" shows no file chooser")},
        {"colour", "QQuickColorDialogImpl", "color", QStringLiteral(" shows no colour chooser")},
    };
    for (const auto& choice : choices) {
        const QString key = QString::fromLatin1(choice.key);
        if (!command.contains(key)) continue;
        QObject* chooser = nullptr;
        for (QObject* candidate : window->findChildren<QObject*>())
            if (candidate->inherits(choice.chooser) && candidate->property("visible").toBool()) chooser = candidate;
        if (!chooser) return errorLine(windowName + choice.missing);
        const QString value = command.value(key).toString();
        chooser->setProperty(choice.property, key == u"colour" ? QVariant(QColor(value)) : QVariant(QUrl(value)));
        QMetaObject::invokeMethod(chooser, "accept");
    }
    const bool pointerAction = command.contains(QStringLiteral("click")) || command.contains(QStringLiteral("hover")) ||
                               command.contains(QStringLiteral("wheel")) || command.contains(QStringLiteral("drag"));
    std::optional<QPointF> point;
    // A window not yet (or no longer) on screen takes no pointer: the user cannot reach it.
    if (pointerAction && !window->isExposed()) return errorLine(windowName + QStringLiteral(" is not on screen"));
    if (pointerAction) {
        point = pointerTarget();
        if (!point) return errorLine(describe(item) + QStringLiteral(" is not shown"));
        if (const QString fault = reachable(*point); !fault.isEmpty()) return errorLine(fault);
    }
    const QPointF global = point ? QPointF(window->mapToGlobal(point->toPoint())) : QPointF();
    const auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                           QPointF by = QPointF()) {
        QMouseEvent event(type, *point + by, *point + by, global + by, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
        pointerWindow_ = window;
        pointerAt_ = *point + by;
    };
    if (point) mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
    if (command.value(QStringLiteral("click")).toBool()) {
        const Qt::MouseButton button =
            command.value(QStringLiteral("button")).toString() == u"right" ? Qt::RightButton : Qt::LeftButton;
        mouse(QEvent::MouseButtonPress, button, button);
        mouse(QEvent::MouseButtonRelease, button, Qt::NoButton);
    }
    if (command.contains(QStringLiteral("drag"))) {
        // Pressed at the centre, moved there in eight steps, released.
        const QJsonArray by = command.value(QStringLiteral("drag")).toArray();
        const QPointF distance(by.at(0).toDouble(), by.at(1).toDouble());
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 8; ++step)
            mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, distance * step / 8);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, distance);
    }
    if (command.contains(QStringLiteral("wheel"))) {
        // Eight steps of a wheel's notch a degree, as the desktop reports them.
        const int angle = int(command.value(QStringLiteral("wheel")).toDouble() * 8);
        QWheelEvent event(*point, global, QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(window, &event);
    }

    const auto focusInItem = [&] {
        QQuickItem* focus = window->activeFocusItem();
        return focus && (item == window->contentItem() || isAncestor(item, focus));
    };
    if (command.contains(QStringLiteral("type"))) {
        if (!focusInItem()) return errorLine(describe(item) + QStringLiteral(" does not have the focus"));
        for (const char32_t character : command.value(QStringLiteral("type")).toString().toUcs4())
            sendKey(*window, keyOf(character), Qt::NoModifier, QString::fromUcs4(&character, 1));
    }
    if (command.contains(QStringLiteral("key"))) {
        const QString keyName = command.value(QStringLiteral("key")).toString();
        const QKeySequence sequence = QKeySequence::fromString(keyName, QKeySequence::PortableText);
        if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
            return errorLine(QStringLiteral("no key ") + keyName);
        if (!focusInItem()) return errorLine(describe(item) + QStringLiteral(" does not have the focus"));
        const QKeyCombination combination = sequence[0];
        const QString text = combination.key() == Qt::Key_Return ? QStringLiteral("\r") : QString();
        sendKey(*window, combination.key(), combination.keyboardModifiers(), text);
    }

    QJsonObject values;
    for (const QJsonValue& property : command.value(QStringLiteral("get")).toArray()) {
        const QString propertyName = property.toString();
        QVariant value;
        if (propertyName == QLatin1String("visible"))
            value = item->isVisible() && !visibleRect(*item).isEmpty();
        else if (propertyName == QLatin1String("enabled"))
            value = item->isEnabled();
        // Where the item sits in its window, for a drag from one item onto another.
        else if (propertyName == QLatin1String("sceneX"))
            value = item->mapToScene(QPointF()).x();
        else if (propertyName == QLatin1String("sceneY"))
            value = item->mapToScene(QPointF()).y();
        // The character formats a status item lays its text out with, as it draws them.
        else if (auto* status = qobject_cast<StatusMessageText*>(item);
                 status && propertyName == QLatin1String("drawnFormats")) {
            values.insert(propertyName, drawnFormats(status->layout()));
            continue;
        } else
            value = item->property(propertyName.toLatin1().constData());
        if (!value.isValid()) return errorLine(QStringLiteral("no property ") + propertyName);
        values.insert(propertyName, jsonOf(value));
    }
    QJsonObject answer{{QStringLiteral("values"), values}, {QStringLiteral("found"), shownCount}};
    // The link under the character the pointer went to, as the text item tells it.
    if (command.contains(QStringLiteral("at"))) {
        QString link;
        QMetaObject::invokeMethod(item, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, local->x()),
                                  Q_ARG(qreal, local->y()));
        answer.insert(QStringLiteral("link"), link);
    }
    if (command.value(QStringLiteral("texts")).toBool()) {
        std::vector<QQuickItem*> shown;
        textsShown(item, shown);
        std::stable_sort(shown.begin(), shown.end(), aboveThenLeft);
        QJsonArray texts;
        for (const QQuickItem* text : shown)
            texts.append(text->property("text").toString());
        answer.insert(QStringLiteral("texts"), texts);
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace zelvo

#include "moc_TestControlChannel.cpp"
