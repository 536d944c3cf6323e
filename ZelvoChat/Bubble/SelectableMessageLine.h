#pragma once

// The selectable text of one message. The view is a read-only text item; this object fills its
// document from the plain text, every character inserted as a literal (a sender's markup is never
// interpreted and no image is ever loaded), with our own anchors over the web links the link
// detector finds, and the inline stickers drawn as their pictures. It also answers what the view asks at a click: the selected excerpt, the text a
// copy writes (always plain text), whether a plain click replies, and which web address a link
// click may hand to the browser.

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Voice/VoiceTimedSegment.h"

#include <optional>
#include <utility>
#include <vector>

namespace zelvo {

class OptionalArtwork;

class SelectableMessageLine : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The document of the text item this line fills.
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool activateWebLinks READ activateWebLinks WRITE setActivateWebLinks NOTIFY textChanged)
    // The timed words of a voice transcript: each one's text is a "zelvochat-voice-position"
    // link carrying its second.
    Q_PROPERTY(
        QList<zelvo::VoiceTimedSegment> timedSegments READ timedSegments WRITE setTimedSegments NOTIFY textChanged)
    // The units of the document that belong to the message (an inline sticker drawn as its
    // picture is one).
    Q_PROPERTY(int bodyLength READ bodyLength NOTIFY textChanged)

public:
    // What the view saw of one click that ended in the text.
    struct Click {
        int count = 1;
        bool modified = false;
        int selectedBefore = 0;
        int selectedAfter = 0;
        double travel = 0;
        bool onLink = false;
        bool clickReplyGiven = true;
    };

    explicit SelectableMessageLine(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return document_; }
    void setDocument(QQuickTextDocument* document);
    QString text() const { return text_; }
    void setText(const QString& text);
    bool activateWebLinks() const { return activateWebLinks_; }
    void setActivateWebLinks(bool activate);
    QList<VoiceTimedSegment> timedSegments() const { return timedSegments_; }
    void setTimedSegments(const QList<VoiceTimedSegment>& segments);
    int bodyLength() const;

    // An inline sticker drawn as its picture: one unit at `position` of the document standing for
    // `length` units at `location` of the text.
    struct DrawnSticker {
        int position = 0;
        int location = 0;
        int length = 0;

        bool operator==(const DrawnSticker&) const = default;
    };

    // Replaces the document's content with `text`, links anchored when `webLinks` is set. The
    // document's characters are the text's, one for one, except the inline stickers whose
    // picture `artwork` has: each is drawn as that picture, its larger side 1.25 times the
    // document's font size. Returns those, in text order.
    static std::vector<DrawnSticker> fill(QTextDocument& document, const QString& text, bool webLinks,
                                          const QList<VoiceTimedSegment>& timedSegments = {},
                                          const OptionalArtwork* artwork = nullptr);

    // The part of the body a selection of the document covers (none when it covers none of it),
    // a sticker's picture giving the sticker's text.
    std::optional<QString> excerpt(int selectionStart, int selectionEnd) const;
    Q_INVOKABLE QString excerptText(int selectionStart, int selectionEnd) const
    {
        return excerpt(selectionStart, selectionEnd).value_or(QString());
    }
    // What a copy writes: the excerpt when there is one, else the whole body.
    Q_INVOKABLE QString copiedText(int selectionStart, int selectionEnd) const;
    // Writes it to the clipboard as one plain string, replacing whatever it held.
    Q_INVOKABLE void copy(int selectionStart, int selectionEnd) const;
    // Replaces what the clipboard holds with one plain string; nothing for an empty one.
    static void copyToClipboard(const QString& text);

    // A plain single click, with no selection before or after, that stayed within 4 points and
    // opened no link, replies.
    static bool repliesOnClick(const Click& click);
    Q_INVOKABLE bool clickReplies(int count, int modifiers, int selectedBefore, int selectedAfter, double travel,
                                  bool onLink) const;

    // The address a clicked anchor may open in the browser: an http or https link; none for any
    // other scheme or a malformed value.
    static std::optional<QUrl> webLink(const QString& anchor);

Q_SIGNALS:
    void documentChanged();
    void textChanged();

private:
    void refill();

    QPointer<QQuickTextDocument> document_;
    QString text_;
    bool activateWebLinks_ = true;
    QList<VoiceTimedSegment> timedSegments_;
    QList<VoiceTimedSegment> shownSegments_;
    // The document last filled and what it was filled with.
    QPointer<QTextDocument> filled_;
    std::optional<std::pair<QString, bool>> shown_;
    std::vector<DrawnSticker> drawn_;
    // The text position of a document position.
    int textPosition(int position) const;
};

} // namespace zelvo
