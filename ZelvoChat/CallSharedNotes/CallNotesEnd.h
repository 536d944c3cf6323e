#pragma once

// The question the shared notes ask when the call's administrator ends a call whose notes held
// content: who may find the notes again, and for how long. The hang-up hands over its end action
// and stops; the user's answer runs that action, which keeps the notes as chosen and then ends the
// call. One question at a time; while its action runs (`keeping`), nothing else is asked or
// answered. Main thread only.

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

#include <QCoroTask>

#include "ParlumeCore/Messages/MessageLifetime.h"

namespace zelvo {

class CallNotesEnd : public QObject {
    Q_OBJECT

public:
    enum class Retention {
        discard,
        personal,
        conversation,
    };
    struct Request {
        QUuid id;
        bool canSave = false;
        bool canShare = false;
        bool operator==(const Request&) const = default;
    };
    // Keeps the notes as chosen and ends the call; its failure is shown and the question stays.
    using Action = std::function<QCoro::Task<void>(Retention, parlume::MessageLifetime)>;

    using QObject::QObject;

    // Raises the question when the notes held content (`encountered`) and none is pending, with
    // `action` to run on the answer. Answers whether the hang-up must wait for the answer: true
    // also while a question is pending already, which then stays as it was.
    bool request(bool encountered, bool canSave, bool canShare, Action action);
    // The user's answer to `request`: runs the action when the request is still the pending one,
    // the choice is one it allows and no action runs. Clears the question on success; shows the
    // failure's text in error() otherwise.
    QCoro::Task<void> finish(Request request, Retention retention, parlume::MessageLifetime lifetime);
    // Back to the call: the question is dropped, unless its action runs.
    void dismiss();
    // The call is over: the question goes with it.
    void clear();

    const std::optional<Request>& pending() const { return pending_; }
    bool keeping() const { return keeping_; }
    const std::optional<QString>& error() const { return error_; }

Q_SIGNALS:
    void changed();

private:
    std::optional<Request> pending_;
    Action action_;
    bool keeping_ = false;
    std::optional<QString> error_;
};

} // namespace zelvo
