#pragma once

// A call's notes as another participant exported them, shown read-only in a web view. The peer's
// HTML is decoded as UTF-8 (a broken sequence becomes U+FFFD) and put behind a content policy
// that lets nothing load but its inline styles, no form submit and no base address. The bytes are
// served once, from memory, as a resource of this process at an address no other document has:
// the web view reads them through the engine's own handler of the application's resources, so the
// program links no part of the engine, the document never travels as a data address (whose size
// the engine caps) and never lands on disk in clear. The view may go to that address once, in its
// main frame; every later navigation (a link, a form, a reload) is refused. Main thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class SharedMeetingNotesDocument : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its meeting-notes link")
    Q_PROPERTY(QUrl url READ url CONSTANT)

public:
    // Put before the whole document, before any doctype or head of its own.
    static inline const QString securityPolicyTag = QStringLiteral(
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "form-action 'none'; base-uri 'none'\">");

    explicit SharedMeetingNotesDocument(const QByteArray& bytes, QObject* parent = nullptr);
    ~SharedMeetingNotesDocument() override;

    // The text the view loads: the policy's tag, then the document.
    static QString text(const QByteArray& bytes);

    // The address served: "qrc:" and the path of the resource, which reads as the text in UTF-8
    // behind its byte-order mark (so that a charset the document names cannot make the engine read
    // it otherwise) until the view loaded it.
    QUrl url() const { return url_; }

    // The view's navigation: true once, for this document in the main frame; false for anything
    // else and for any later one.
    Q_INVOKABLE bool admits(const QUrl& url, bool mainFrame);
    // The view finished or gave up loading: the bytes are served no more.
    Q_INVOKABLE void loaded();

private:
    void withdraw();

    // The resource's image in the form the resource system reads; registered while `registered_`.
    QByteArray image_;
    QString root_;
    QUrl url_;
    bool admitted_ = false;
    bool registered_ = false;
    bool finished_ = false;
};

} // namespace zelvo
