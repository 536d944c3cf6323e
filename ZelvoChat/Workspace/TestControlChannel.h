#pragma once

// A control channel for the end-to-end tests, which drive whole application processes: when the
// environment names a local socket in ZELVOCHAT_TEST_CONTROL, the application listens there (for
// the same user only) and answers one JSON object per line with one JSON line. A request names a
// view-model among the application object's properties ("onboarding", "friends", "directPane",
// "workspaceRoot") or one of the extra objects it was given (a window), or a path of object
// properties from one of them ("workspace.layout.groupPanels.newChat"), and then sets properties ("set": {name: value}), calls an invokable method
// ("call": name, "args": [...]) and reads properties ("get": [names]), in that order:
//
//     {"object": "friends", "set": {"query": "bob"}, "call": "search", "get": ["results"]}
//  -> {"values": {"results": ["@bob"]}}       or {"error": "..."}
//
// It reaches only what the views reach; nothing listens unless the variable is set.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QPointer>

#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;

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

    QObject& root_;
    Extras extras_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace zelvo
