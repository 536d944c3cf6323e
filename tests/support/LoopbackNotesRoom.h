#pragma once

// Doubles for the shared notes: a media room that records what is published and lets a test say
// what arrives (or links two rooms so each one's publications arrive at the other), and an editor
// page that records the calls made into it and answers as the test says.

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <deque>
#include <stdexcept>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/CallSharedNotes/NotesPage.h"
#include "ZelvoChat/CallSharedNotes/NotesRoom.h"

namespace parlume::testing {

class LoopbackNotesRoom : public zelvo::NotesRoom {
public:
    struct Published {
        QString topic;
        QByteArray bytes;
    };

    explicit LoopbackNotesRoom(QString identity = QStringLiteral("moi"), QString name = QStringLiteral("salle-1"))
        : roomName(std::move(name)), identity(std::move(identity))
    {}

    std::optional<QString> name() const override { return roomName; }
    bool connected() const override { return isConnected; }
    std::optional<QString> localIdentity() const override { return identity; }
    bool mayPublishData() const override { return mayPublish; }
    bool encryptsData() const override { return encrypts; }
    std::vector<std::optional<QString>> remoteIdentities() const override { return others; }
    QCoro::Task<void> publish(QString topic, QByteArray bytes) override
    {
        if (!isConnected) throw std::runtime_error("the room is not connected");
        if (failing > 0) {
            --failing;
            throw std::runtime_error("the data channel is closed");
        }
        published.push_back({topic, bytes});
        // A linked room receives it from the event loop, as from a transport.
        if (peer && carriesToPeer) {
            QTimer::singleShot(0, peer, [to = peer, topic, bytes, from = identity] {
                Q_EMIT to->dataReceived(topic, bytes, true, from);
            });
        }
        co_return;
    }

    void arrive(const QString& topic, const QByteArray& payload, bool endToEnd = true,
                std::optional<QString> sender = QStringLiteral("toi"))
    {
        Q_EMIT dataReceived(topic, payload, endToEnd, sender);
    }
    void setConnected(bool connected)
    {
        isConnected = connected;
        Q_EMIT connectionChanged(connected);
    }
    // What was published on `topic`, in order.
    std::vector<QByteArray> on(const QString& topic) const
    {
        std::vector<QByteArray> out;
        for (const Published& p : published) {
            if (p.topic == topic) out.push_back(p.bytes);
        }
        return out;
    }
    static void link(LoopbackNotesRoom& a, LoopbackNotesRoom& b)
    {
        a.peer = &b;
        b.peer = &a;
        a.others = {b.identity};
        b.others = {a.identity};
    }

    std::optional<QString> roomName;
    std::optional<QString> identity;
    bool isConnected = true;
    bool mayPublish = true;
    bool encrypts = true;
    std::vector<std::optional<QString>> others;
    std::vector<Published> published;
    // The next publications that fail.
    int failing = 0;
    LoopbackNotesRoom* peer = nullptr;
    // While false, what is published is lost on the way to the peer, as on a media server before
    // the peer's subscription carries data.
    bool carriesToPeer = true;
};

class ScriptedNotesPage : public zelvo::NotesPage {
public:
    QCoro::Task<void> configure(QJsonObject config) override
    {
        configured.push_back(config);
        if (failConfigure) throw std::runtime_error("the page refused");
        co_return;
    }
    QCoro::Task<void> receive(QJsonObject packet, QString sender) override
    {
        received.emplace_back(packet, sender);
        co_return;
    }
    QCoro::Task<void> connected(bool value) override
    {
        connectedCalls.push_back(value);
        co_return;
    }
    QCoro::Task<QJsonValue> exportDocument() override
    {
        ++exports;
        // Held until the test answers, when it asks to.
        if (holdExport) {
            const auto answer = pendingExport;
            co_return co_await answer;
        }
        co_return exportAnswer;
    }

    std::vector<QJsonObject> configured;
    std::vector<std::pair<QJsonObject, QString>> received;
    std::vector<bool> connectedCalls;
    bool failConfigure = false;
    QJsonValue exportAnswer;
    bool holdExport = false;
    Completion<QJsonValue> pendingExport;
    int exports = 0;
};

// A page factory that keeps the pages it made and their message callbacks.
struct ScriptedPages {
    zelvo::NotesPageFactory factory()
    {
        return [this](std::function<void(const QJsonValue&)> onMessage) -> std::unique_ptr<zelvo::NotesPage> {
            auto page = std::make_unique<ScriptedNotesPage>();
            pages.push_back(page.get());
            post.push_back(std::move(onMessage));
            return page;
        };
    }
    ScriptedNotesPage& last() { return *pages.back(); }
    void message(const QJsonObject& body) { post.back()(body); }

    // Raw pointers: the model owns the pages and drops them at its reset.
    std::vector<ScriptedNotesPage*> pages;
    std::vector<std::function<void(const QJsonValue&)>> post;
};

} // namespace parlume::testing
