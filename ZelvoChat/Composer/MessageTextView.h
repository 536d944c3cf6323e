#pragma once

// The controller of the composer's message field: a QML TextArea whose key presses, selection and
// document it follows. Return or keypad Enter without modifiers sends (after the last word was
// corrected); with Shift alone it breaks the line; with Control, Alt or Meta the key goes on to
// the field. While an input method composes, Return commits the composition and never sends.
// The field and the bar keep the draft in step both ways, the bar's insertions apply once per id,
// a pasted image becomes a draft attachment, and the field's height follows its text from 32 to
// 110 points. Lives on the GUI thread.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Composer/ComposerText.h"
#include "ZelvoChat/Composer/PastedImage.h"

#include <QCoroTask>

class QKeyEvent;
class QTextDocument;

namespace zelvo {

class ChatComposerBarModel;
class MisspellingHighlighter;

class MessageTextView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The TextArea the controller drives.
    Q_PROPERTY(QQuickItem* textArea READ textArea WRITE setTextArea NOTIFY textAreaChanged)
    // The bar whose draft, operations and insertions the field follows.
    Q_PROPERTY(zelvo::ChatComposerBarModel* bar READ bar WRITE setBar NOTIFY barChanged)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ChatComposerBarModel.h")
    // The field's height: its text's height and insets, from 32 to 110 points.
    Q_PROPERTY(qreal fieldHeight READ fieldHeight NOTIFY fieldHeightChanged)

public:
    static constexpr qreal minimumHeight = 32;
    static constexpr qreal maximumHeight = 110;
    // Above and below the text.
    static constexpr qreal verticalInset = 7;
    // The backward scan for the start of the last word, and the longest word corrected.
    static constexpr qsizetype wordScan = 41;
    static constexpr qsizetype longestCorrectedWord = 40;
    // The text before the caret that names the language of a correction.
    static constexpr qsizetype languageContext = 240;
    static inline const QString accessibleName = QStringLiteral("Écrire un message…");

    // The correction of `word`, from the text before the caret (for its language); none or the
    // word itself: nothing changes. The bar's spell service gives it.
    using Corrector = std::function<std::optional<QString>(const QString& word, const QString& context)>;

    explicit MessageTextView(QObject* parent = nullptr);
    ~MessageTextView() override;

    QQuickItem* textArea() const { return textArea_; }
    void setTextArea(QQuickItem* area);
    ChatComposerBarModel* bar() const { return bar_; }
    void setBar(ChatComposerBarModel* bar);
    qreal fieldHeight() const { return fieldHeight_; }

    // Replaces the word before the caret by its correction, as one undoable edit; nothing while the
    // bar's automatic correction is off, for a selection, a composition, a word inside another, a word with anything but letters, or one
    // longer than 40 characters, nor unless the last change was a key typing it with the caret
    // still after it.
    void correctLastWord();
    // Applies the bar's insertion when its id is new: in place of its range while the field still
    // shows the bar's draft and the range lies inside it, else in place of the selection.
    void applyInsertion(const ComposerInsertion& insertion);
    // The paste shortcut: a pasted image or GIF becomes the draft attachment (read off the GUI
    // thread), anything else pastes as text. True when the key was taken.
    bool pasteImage();
    // Files dropped on the field: handed to the bar, which takes local files only.
    Q_INVOKABLE bool dropFiles(const QList<QUrl>& urls);

Q_SIGNALS:
    void textAreaChanged();
    void barChanged();
    void fieldHeightChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // The field's own changes: its text, its height, its selection or composition.
    void onTextChanged();
    void onContentHeightChanged();
    void onSelectionChanged();

private:
    // True when the key was handled here and goes no further.
    bool handleKey(QKeyEvent& event);
    QTextDocument* document() const;
    bool editable() const;
    bool composing() const;
    QString fieldText() const;
    void pullTextFromBar();
    // Underlines and corrects with the bar's spell service, when it has one.
    void followSpell();
    void updateHeight();
    void commitComposition();
    void replaceSelection(const QString& text);
    // One undoable edit; the caret goes after the new text.
    void replaceRange(int start, int end, const QString& text);
    QCoro::Task<void> pasteImageDraft(PastedImageSource source, bool hasText);

    QPointer<QQuickItem> textArea_;
    QPointer<ChatComposerBarModel> bar_;
    std::optional<QUuid> lastInsertion_;
    Corrector corrector_;
    QPointer<MisspellingHighlighter> highlighter_;
    // Set while the field's text is replaced from the bar, so the change does not go back.
    bool pulling_ = false;
    // Set by a key press whose text the field is about to insert; the caret after that insertion
    // is where the word just typed ends, none after any other change.
    bool keyTyping_ = false;
    std::optional<int> typedEnd_;
    qreal fieldHeight_ = minimumHeight;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
