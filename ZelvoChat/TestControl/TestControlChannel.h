#pragma once

// A control channel for the end-to-end tests, which drive whole application processes: when the
// environment names a local socket in ZELVOCHAT_TEST_CONTROL, the application listens there (for
// the same user only) and answers one JSON object per line with one JSON line. Nothing listens
// unless the variable is set. A request is of one of two kinds.
//
// A view-model request names a view-model among the application object's properties
// ("onboarding", "friends", "directPane", "workspaceRoot") or one of the extra objects it was
// given, or a path of object properties from one of them ("workspace.layout.groupPanels.newChat"),
// and then sets properties ("set": {name: value}), calls an invokable method ("call": name,
// "args": [...]) and reads properties ("get": [names]), in that order (a frame, a window's or a
// picture's, reads as {"x", "y", "width", "height"}):
//
//     {"object": "friends", "set": {"query": "bob"}, "call": "search", "get": ["results"]}
//  -> {"values": {"results": ["@bob"]}}       or {"error": "..."}
//
// An item request names one of the application's windows by its identifier ("window":
// "workspace") and an item of its QML by objectName ("item"), or by the text it shows ("showing":
// its text property), or both, inside the item named "within": the "index"-th of those that show,
// top to bottom (0 when absent; a hidden item is found only when none shows), whose number the
// answer gives as "found". Without "item" and "showing" the request is about the window's whole
// scene. The window first lays out what changed, as its next frame would, and tells the items
// under the resting pointer, where the last pointer action left it, that they are hovered (those
// that moved away, that they no longer are), so that the request meets what the user is about to
// see. It then acts as the user does, in this order, and reads:
//   "click": true      a left press and release at the item's centre, through the window
//                      (with "button": "right", the secondary button's);
//   "hover": true      the pointer moved onto the item's centre;
//   "drag": [x, y]     a left press at the item's centre, moved by so many points, released;
//   "wheel": degrees   the wheel turned at the item's centre, positive away from the user (up);
//   "type": "text"     key presses of each character into the focused item (with "item", the
//                      focus must be in it);
//   "key": "Return"    a key as QKeySequence names it ("End", "Escape", "Ctrl+A"), to the focus;
//   "get": [names]     the item's properties ("visible": whether it shows, in the window and
//                      its clipping parents; "enabled": its effective state);
//   "texts": true      the texts shown in the item, top to bottom.
// With "at": n, the pointer goes to the centre of the n-th character (UTF-16 position) of a text
// item that lays its text out (TextEdit, TextInput) instead of the item's centre, and the answer
// gives the link there as "link" (empty: none).
// A pointer action answers an error, and does nothing, when the window is not on screen, or the
// item is hidden, disabled, outside the window or its clipping parents, or covered at that point
// by another item (a popup's dimmer, a sheet):
//
//     {"window": "workspace", "item": "conversationRow", "showing": "Bob", "click": true}
//  -> {"values": {}, "found": 1}              or {"error": "conversationRow is covered by ..."}
//
// It reaches only what the views reach.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QString>

#include <QPointer>

#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QQuickWindow;

namespace zelvo {

class TestControlChannel : public QObject {
    Q_OBJECT

public:
    static inline const char* environmentVariable = "ZELVOCHAT_TEST_CONTROL";

    // Listens on the socket the environment names; none when the variable is unset or the socket
    // cannot be opened (which is reported on the log).
    using Extras = std::map<QString, QPointer<QObject>>;
    static std::unique_ptr<TestControlChannel> fromEnvironment(QObject& root, Extras extras = {});

    TestControlChannel(QObject& root, const QString& name, Extras extras = {});
    ~TestControlChannel() override;

    bool listening() const;
    // One request line to its answer line (without the newline).
    QByteArray answer(const QByteArray& request);

private:
    void serve(QLocalSocket* socket);
    QByteArray answerObject(const QJsonObject& command);
    QByteArray answerItem(const QJsonObject& command);

    QObject& root_;
    Extras extras_;
    std::unique_ptr<QLocalServer> server_;
    // Where the last pointer action left the pointer, in that window's scene.
    QPointer<QQuickWindow> pointerWindow_;
    QPointF pointerAt_;
};

} // namespace zelvo
