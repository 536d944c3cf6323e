#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

namespace zelvo {

// The pending request to open a conversation after a click on a message notification. The click
// routing publishes it; the workspace root follows it and clears it once handled, whether the
// conversation could be opened or not. Main thread only.
class MessageNotificationNavigation : public QObject {
    Q_OBJECT

public:
    // Where a request leads: a conversation, or a message whose conversation must be looked up.
    struct Destination {
        enum class Kind {
            chat,
            message,
        };
        Kind kind = Kind::chat;
        QUuid id;

        static Destination chat(const QUuid& conversation) { return {Kind::chat, conversation}; }
        static Destination message(const QUuid& message) { return {Kind::message, message}; }
        bool operator==(const Destination&) const = default;
    };

    // A fresh id for every request, so two clicks on one conversation are two requests.
    struct Request {
        QUuid id;
        Destination destination;

        static Request make(Destination destination) { return {QUuid::createUuid(), destination}; }
        bool operator==(const Request&) const = default;
    };

    using QObject::QObject;

    // The process-wide instance, made on first use.
    static MessageNotificationNavigation& shared();

    const std::optional<Request>& request() const { return request_; }
    // Every assignment notifies, an equal one included: a newer click always restarts the follower.
    void setRequest(std::optional<Request> request);

Q_SIGNALS:
    void requestChanged();

private:
    std::optional<Request> request_;
};

} // namespace zelvo
