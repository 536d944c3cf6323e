#pragma once

// The model behind the status editor, bound to the text document of the editor's text field: it
// loads the own status into it as formatted text, keeps the controls in step with the text (the
// length counter, the format toggles, the colour and the typeface at the selection or of what is
// typed next), applies the user's choices and templates, keeps line breaks and control characters
// out, pastes plain text only, and composes the status to save: the text trimmed, in the dark form
// of the emoji that have skin tones, with its style runs in UTF-16 positions of that text.
//
// Each character's status attributes are user properties of its character format (ink, family,
// typeface, bold, italic) beside the underline and strike-through; the font and the colour drawn
// are derived from them and never read back.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ZelvoChat/ProfileStatus/ProfileStatusText.h"

namespace zelvo {

// The status attributes of a character format.
enum ProfileStatusProperty : int {
    statusInkProperty = QTextFormat::UserProperty + 1,
    statusFamilyProperty,
    statusTypefaceProperty,
    statusBoldProperty,
    statusItalicProperty,
};

// The format of plain status text: the default typeface row at the editor's size, the default ink.
QTextCharFormat profileStatusBaseFormat();
// The format of a loaded run (its typeface written even when it is the default one).
QTextCharFormat profileStatusFormat(const ProfileStatusStyle& run);
// The run a format stands for at `start`, `length`; none when it carries no status attribute.
std::optional<ProfileStatusStyle> profileStatusStyle(const QTextCharFormat& format, qint64 start, qint64 length);

// Whether an edit may put `replacement` in place of [start, end) of a text of `length` units: never
// past the text, never with a line break or a control character.
bool profileStatusAcceptsEdit(qint64 length, qint64 start, qint64 end, const QString& replacement);
// What a paste inserts of the clipboard's plain text: CR LF as one break, then every break and
// every control character as a space.
QString profileStatusPastedText(const QString& clipboard);

class ProfileStatusEditing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool bold READ bold NOTIFY changed)
    Q_PROPERTY(bool italic READ italic NOTIFY changed)
    Q_PROPERTY(bool underline READ underline NOTIFY changed)
    Q_PROPERTY(bool strikethrough READ strikethrough NOTIFY changed)
    // The ink at the selection, -1 for the default colour.
    Q_PROPERTY(int ink READ ink NOTIFY changed)
    // The typeface at the selection, -1 where a family is in effect instead.
    Q_PROPERTY(int typeface READ typeface NOTIFY changed)

public:
    enum class Format {
        bold,
        italic,
        underline,
        strikethrough
    };
    Q_ENUM(Format)
    static constexpr int longestStatus = 50;

    using Status = std::pair<QString, std::vector<ProfileStatusStyle>>;

    explicit ProfileStatusEditing(QObject* parent = nullptr);

    // Binds the editor's document and loads the own status into it, line breaks as spaces and
    // the runs that fit; the caret goes to the end.
    void attach(QTextDocument* document, const std::optional<parlume::DeviceProfile>& profile);

    // The field's selection and whether an input method composes: every change is told.
    Q_INVOKABLE void select(int start, int end);
    Q_INVOKABLE void setComposing(bool composing);
    bool composing() const { return composing_; }

    int count() const { return count_; }
    bool bold() const { return formats_[0]; }
    bool italic() const { return formats_[1]; }
    bool underline() const { return formats_[2]; }
    bool strikethrough() const { return formats_[3]; }
    int ink() const { return ink_; }
    int typeface() const { return typeface_; }

    Q_INVOKABLE void setFormat(zelvo::ProfileStatusEditing::Format format, bool enabled);
    Q_INVOKABLE void setInk(int ink);
    Q_INVOKABLE void setTypeface(int typeface);
    Q_INVOKABLE void applyTemplate(const QString& text);
    // Pastes the clipboard's plain text over the selection, in the style in effect there.
    Q_INVOKABLE void paste(const QString& clipboard);

    // The status to save; none over 50 scalars or without a document.
    std::optional<Status> composedStatus() const;
    const QTextCharFormat& typingFormat() const { return typing_; }

Q_SIGNALS:
    void changed();
    // The caret or selection the model put in the document, for the field to follow.
    void selectionRequested(int start, int end);

private:
    void refresh();
    QTextCharFormat currentFormat() const;
    template <typename Change>
    void change(Change modify);
    void contentsChanged(int position, int removed, int added);
    void settleInsertion(int position, int added);

    QPointer<QTextDocument> document_;
    int selectionStart_ = 0;
    int selectionEnd_ = 0;
    bool composing_ = false;
    bool editing_ = false;
    QTextCharFormat typing_;
    int count_ = 0;
    bool formats_[4] = {false, false, false, false};
    int ink_ = -1;
    int typeface_ = 0;
};

} // namespace zelvo
