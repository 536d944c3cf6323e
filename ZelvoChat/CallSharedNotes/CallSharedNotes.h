#pragma once

// The one set of meeting notes of the current call. The participants edit one document together in
// an editor page of ours; the page talks to this model through its bridge, and the model carries
// the page's packets between the participants over the media room, end-to-end encrypted, checked
// both ways. Saving during the call is for the call's administrator to allow: participants ask,
// the administrator refuses or allows everyone.
//
// The call model makes one for its whole life, attaches it to each connected room and resets it
// at the end of each call. The views that can show the notes register as hosts; the notes show on
// one of them at a time (`surface`).
//
// Every asynchronous step copies `generation` (renewed by each reset) and drops its result when it
// changed meanwhile; the send queue also copies its own revision. All of it on the main thread.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Calls/CallNotesExportControl.h"
#include "ZelvoChat/CallSharedNotes/CallNotesEnd.h"
#include "ZelvoChat/CallSharedNotes/NotesPacket.h"
#include "ZelvoChat/CallSharedNotes/NotesPage.h"
#include "ZelvoChat/CallSharedNotes/NotesRoom.h"

namespace zelvo {

class CallSharedNotes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the call model")
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString saveStatus READ saveStatus NOTIFY changed)
    Q_PROPERTY(bool authorizingSave READ authorizingSave NOTIFY changed)
    Q_PROPERTY(bool waitingForSave READ isWaitingForSave NOTIFY changed)
    // The first save request waiting for this administrator's answer: who asks; empty for none.
    Q_PROPERTY(QString firstRequestName READ firstRequestName NOTIFY changed)
    // What shows the editor page; null before the page is loaded.
    Q_PROPERTY(QObject* editor READ editor NOTIFY changed)

public:
    struct SaveRequest {
        QUuid id;
        QString sender;
        QString name;
        bool operator==(const SaveRequest&) const = default;
    };
    struct Export {
        QUuid id;
        QByteArray data;
    };
    struct EndExport {
        QString text;
        QByteArray html;
    };
    using Packet = NotesPacket;

    // What the call model tells of the call; set when the call joins its room.
    struct CallServices {
        std::function<bool()> localAdministrator;
        std::function<bool(const QString& identity)> isAdministrator;
        std::function<QString(const QString& identity)> participantName;
        // Records at the call's server that everyone may save; none: no server to tell.
        std::function<QCoro::Task<void>()> authorizeEveryone;
    };

    static constexpr qsizetype largestQueuedBytes = 4'194'304;
    static constexpr std::size_t largestBacklog = 350;
    static constexpr qsizetype largestExport = 2'097'152;
    static constexpr std::size_t largestSaveRequests = 32;
    static constexpr std::chrono::seconds saveRequestTimeout{60};
    static constexpr std::chrono::milliseconds firstRetryDelay{250};
    static constexpr std::chrono::milliseconds longestRetryDelay{4000};
    // A greeting's hellos, about a minute of them: every page answers each hello with its whole
    // document, so one participant who never answers (whose notes are not available) would have
    // them all send it again every few seconds for the rest of the call. An arrival or a return
    // greets afresh.
    static constexpr int greetingHellos = 20;

    CallSharedNotes(parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~CallSharedNotes() override;

    void setPageFactory(NotesPageFactory factory) { pageFactory_ = std::move(factory); }
    void setServices(CallServices services);

    // ----- Attachment -------------------------------------------------------------------------

    // The connected room of the call; `exportAllowed`: the room access lets everyone save. A room
    // of the same name as before is a return into the same document.
    void attach(std::shared_ptr<NotesRoom> room, bool exportAllowed);
    void reset();

    // ----- Hosts and surface ------------------------------------------------------------------

    void registerHost(const QUuid& host, int priority);
    void unregisterHost(const QUuid& host);
    // Opens the notes on `host`, or closes them when that host shows them.
    void toggle(const QUuid& host);
    // Closes the notes; the page and its document stay.
    void close();
    std::optional<QUuid> preferredHost() const;
    const std::optional<QUuid>& surface() const { return surface_; }
    bool open() const { return surface_.has_value(); }

    // ----- Saving -----------------------------------------------------------------------------

    Q_INVOKABLE void requestSave();
    void answerSaveRequest(const SaveRequest& request, bool grant);
    QCoro::Task<void> answerSaveRequestNow(SaveRequest request, bool grant);
    // What became of the file the export went into (CallNotesFile).
    void reportSaveStatus(const QString& text);
    // The first waiting request, refused, or granted for everyone.
    Q_INVOKABLE void refuseFirstRequest();
    Q_INVOKABLE void allowFirstRequestForEveryone();
    // The end-of-meeting export: plain text and HTML; throws MessagingError or CancelledError.
    QCoro::Task<EndExport> exportForEnd();
    // The question asked before the administrator ends the call: raised only when the notes held
    // content at some time in the call; true when the hang-up waits for its answer.
    bool requestEnd(bool canSave, bool canShare, CallNotesEnd::Action action)
    {
        return end_.request(encounteredContent_, canSave, canShare, std::move(action));
    }
    CallNotesEnd& ending() { return end_; }

    // ----- Published state --------------------------------------------------------------------

    bool available() const { return available_; }
    bool connected() const { return connected_; }
    QString error() const { return error_.value_or(QString()); }
    QString saveStatus() const { return saveStatus_.value_or(QString()); }
    bool authorizingSave() const { return authorizingSave_; }
    bool isWaitingForSave() const { return waitingSave_.has_value(); }
    bool maySave() const { return maySave_; }
    const std::vector<SaveRequest>& saveRequests() const { return saveRequests_; }
    QString firstRequestName() const { return saveRequests_.empty() ? QString() : saveRequests_.front().name; }
    const std::optional<Export>& exportDocument() const { return exportDocument_; }
    QObject* editor() const { return page_ ? page_->view() : nullptr; }

    // ----- The page's bridge ------------------------------------------------------------------

    // The page's messages as they enter; exactly what its bridge calls.
    void handlePageMessage(const QJsonValue& message);
    // Hands the bytes of one encoded packet to the send queue.
    void enqueueForSending(const QByteArray& bytes);

Q_SIGNALS:
    void changed();
    void hostsChanged();

private:
    struct Queued {
        QString topic;
        QByteArray bytes;
    };

    std::shared_ptr<NotesRoom> liveRoom() const { return room_.lock(); }
    bool roomEncrypts(const NotesRoom& room) const;
    void receiveRoomData(const QString& topic, const QByteArray& payload, bool endToEnd,
                         const std::optional<QString>& sender);
    void disconnectRoom();
    void loadEditor();
    void notifyPageConnected();
    QCoro::Task<void> configurePage();
    QCoro::Task<void> deliverToPage(Packet packet, QString sender);
    QCoro::Task<void> exportForSave();
    QCoro::Task<void> handleRemotePacket(Packet packet, QString sender, std::shared_ptr<NotesRoom> room);
    void connectionStateChanged(bool connected, const std::shared_ptr<NotesRoom>& room);
    // For everyone, or as the answer to the hello of the page `target`.
    void sendHello(const std::optional<QString>& target = std::nullopt);
    // Says hello, again and again with a growing pause, until every other participant was heard.
    void greet();
    QCoro::Task<void> greetUntilHeard(QUuid generation, parlume::CancellationToken token);
    bool someoneUnheard() const;
    void enqueue(const QString& topic, const QByteArray& bytes);
    void resetSendQueue();
    QCoro::Task<void> runSendQueue(QUuid generation, QUuid revision, std::shared_ptr<NotesRoom> room,
                                   parlume::CancellationToken token);
    void finishSendTask(const QUuid& generation, const QUuid& revision);

    void exportIfAllowed();
    void sendExportControl(const parlume::CallNotesExportControl& control);
    QCoro::Task<void> publishExportControl(parlume::CallNotesExportControl control, QByteArray bytes, QUuid generation,
                                           std::shared_ptr<NotesRoom> room);
    void handleExportControl(const parlume::CallNotesExportControl& control, const QString& sender);
    void announceGrantForEveryone();
    QCoro::Task<void> expireSaveRequest(QUuid request, QUuid generation, parlume::CancellationToken token);
    QCoro::Task<void> grantSaveForEveryone(SaveRequest request, QUuid generation, QString scope);
    void cancelSaveTimeout();

    parlume::ContinuousClock& clock_;
    parlume::CancellationSource lifetime_;
    CallNotesEnd end_;
    NotesPageFactory pageFactory_;
    CallServices services_;

    std::vector<SaveRequest> saveRequests_;
    std::optional<QString> saveStatus_;
    bool authorizingSave_ = false;
    std::optional<Export> exportDocument_;
    bool maySave_ = false;
    std::unique_ptr<parlume::CancellationSource> saveTimeout_;
    std::optional<QUuid> waitingSave_;
    std::optional<QUuid> grantedForEveryone_;
    std::vector<QUuid> answeredRequests_;

    std::optional<QUuid> surface_;
    bool available_ = false;
    // In the order they registered: the first of equal priorities is preferred.
    std::vector<std::pair<QUuid, int>> hosts_;
    bool wantsNotes_ = false;
    bool encounteredContent_ = false;
    std::optional<QString> error_;
    bool connected_ = false;
    std::weak_ptr<NotesRoom> room_;
    std::vector<QMetaObject::Connection> roomConnections_;
    std::optional<QString> documentScope_;
    QString client_;
    std::unique_ptr<NotesPage> page_;
    // Names the current page: messages of an earlier one are dropped.
    quint64 pageSerial_ = 0;
    bool ready_ = false;
    // The backlog drains into a page just configured: packets arriving meanwhile join it.
    bool flushing_ = false;
    std::vector<std::pair<Packet, QString>> backlog_;
    std::vector<Queued> sending_;
    qsizetype sendingBytes_ = 0;
    bool sendTask_ = false;
    std::unique_ptr<parlume::CancellationSource> sendCancel_;
    // The participants who answered our hello, or sent their document, since the room connected.
    std::set<QString> heard_;
    std::unique_ptr<parlume::CancellationSource> greetCancel_;
    QUuid generation_;
    QUuid sendRevision_;
};

} // namespace zelvo
