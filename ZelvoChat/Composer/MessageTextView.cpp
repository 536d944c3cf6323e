/*
 * Stands between a QML text field and the composer bar's draft. Key presses pass through the event
 * filter to handleKey before the field sees them; the field's property signals then bring the
 * resulting text and selection to the bar, while the bar's draft changes and insertions come back
 * the other way. pulling_ keeps a draft written into the field from being sent back as an edit.
 * keyTyping_ and typedEnd_ link a key press to the text change it causes, and correctLastWord
 * relies on them to touch nothing but a word just typed. The area, the bar and the spell service
 * are held by guarded pointers, since each may go first.
 */
#include "ZelvoChat/Composer/MessageTextView.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerSpelling.h"
#include "ZelvoChat/Composer/MisspellingHighlighter.h"
#include "ZelvoChat/Composer/PastedImage.h"
#include "ZelvoChat/Composer/SpellService.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace zelvo {

namespace {

// The code point ending at `end` (exclusive) and where it starts.
std::pair<char32_t, qsizetype> codePointBefore(const QString& text, qsizetype end)
{
    // Needs end of at least 1. An emoji stored as two units at 0 and 1 is returned whole for end
    // 2, with start 0; a lone surrogate is returned as it is.
    if (end >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[end - 2], text[end - 1]), end - 2};
    return {text[end - 1].unicode(), end - 1};
}

char32_t codePointAt(const QString& text, qsizetype at)
{
    if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[at], text[at + 1]);
    return text[at].unicode();
}

// Combining marks belong to the letter before them, so the word scan neither counts them nor takes
// them for non-letters.
bool isMark(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

MessageTextView::MessageTextView(QObject* parent) : QObject(parent) {}

MessageTextView::~MessageTextView()
{
    lifetime_.cancel();
}

void MessageTextView::setTextArea(QQuickItem* area)
{
    if (textArea_ == area) return;
    if (textArea_) {
        // The old area may live on, so its keys and signals must stop arriving here.
        textArea_->removeEventFilter(this);
        disconnect(textArea_, nullptr, this, nullptr);
    }
    textArea_ = area;
    if (textArea_) {
        textArea_->installEventFilter(this);
        // Connects by property name through the meta-object, so the area's C++ type is not needed.
        // The targets must stay declared as slots with exactly these signatures, or indexOfSlot
        // does not find them; a property the area lacks is skipped.
        const auto follow = [this](const char* property, auto slot) {
            const QMetaObject* meta = textArea_->metaObject();
            const int index = meta->indexOfProperty(property);
            if (index < 0) return;
            const QMetaMethod signal = meta->property(index).notifySignal();
            const QMetaMethod target = staticMetaObject.method(staticMetaObject.indexOfSlot(slot));
            connect(textArea_, signal, this, target);
        };
        follow("text", "onTextChanged()");
        follow("contentHeight", "onContentHeightChanged()");
        follow("cursorPosition", "onSelectionChanged()");
        follow("selectionStart", "onSelectionChanged()");
        follow("selectionEnd", "onSelectionChanged()");
        follow("preeditText", "onSelectionChanged()");
        // The bar's draft replaces whatever the new area held; without a bar the area is emptied.
        textArea_->setProperty("text", bar_ ? bar_->draft() : QString());
        updateHeight();
    }
    followSpell();
    Q_EMIT textAreaChanged();
}

void MessageTextView::setBar(ChatComposerBarModel* bar)
{
    if (bar_ == bar) return;
    if (bar_) disconnect(bar_, nullptr, this, nullptr);
    bar_ = bar;
    if (bar_) {
        connect(bar_, &ChatComposerBarModel::draftChanged, this, &MessageTextView::pullTextFromBar);
        connect(bar_, &ChatComposerBarModel::insertionRequested, this, &MessageTextView::applyInsertion);
        connect(bar_->spelling(), &ComposerSpelling::changed, this, &MessageTextView::followSpell);
        // A hidden or read-only field leaves the keyboard focus where it is.
        connect(bar_, &ChatComposerBarModel::focusRevisionChanged, this, [this] {
            if (textArea_ && editable() && textArea_->isVisible()) textArea_->forceActiveFocus();
        });
        // draftChanged tells of later changes only, so the draft the bar already has is fetched
        // here.
        pullTextFromBar();
    }
    followSpell();
    Q_EMIT barChanged();
}

// Rebuilds both parts from nothing, as the highlighter is tied to one document and one service.
// Runs again when the area, the bar or its spelling changes. Underlining depends on continuous(),
// while the corrector is set regardless and automaticCorrection() is asked at each correction.
void MessageTextView::followSpell()
{
    delete highlighter_;
    SpellService* spell = bar_ ? bar_->spelling()->service() : nullptr;
    QTextDocument* doc = document();
    if (!spell || !doc) {
        corrector_ = {};
        return;
    }
    if (bar_->spelling()->continuous()) highlighter_ = new MisspellingHighlighter(doc, spell);
    // The corrector may outlive the service; it then answers with no correction.
    QPointer<SpellService> service(spell);
    corrector_ = [service](const QString& word, const QString& context) -> std::optional<QString> {
        return service ? service->correct(word, context) : std::nullopt;
    };
}

QTextDocument* MessageTextView::document() const
{
    if (!textArea_) return nullptr;
    auto* document = textArea_->property("textDocument").value<QQuickTextDocument*>();
    return document ? document->textDocument() : nullptr;
}

// True also means that there is an area, as for composing(): callers read its properties after
// this check without another.
bool MessageTextView::editable() const
{
    return textArea_ && !textArea_->property("readOnly").toBool();
}

bool MessageTextView::composing() const
{
    return textArea_ && !textArea_->property("preeditText").toString().isEmpty();
}

QString MessageTextView::fieldText() const
{
    return textArea_ ? textArea_->property("text").toString() : QString();
}

// Each change uses up keyTyping_, so one key press vouches for one change. This comes before the
// return for a pulled draft, which must clear typedEnd_ as well.
void MessageTextView::onTextChanged()
{
    // Only a change a key press made leaves a typed word before the caret: a draft put back, a
    // paste, an insertion or a correction do not.
    typedEnd_ = std::exchange(keyTyping_, false) && textArea_
                    ? std::optional<int>(textArea_->property("cursorPosition").toInt())
                    : std::nullopt;
    if (pulling_ || !bar_) return;
    bar_->setDraft(fieldText());
}

void MessageTextView::pullTextFromBar()
{
    // Text the field has just sent to the bar returns through draftChanged and stops at this
    // comparison.
    if (!textArea_ || !bar_ || fieldText() == bar_->draft()) return;
    // A key press whose text never arrived must not make the replaced text look typed.
    keyTyping_ = false;
    pulling_ = true;
    textArea_->setProperty("text", bar_->draft());
    pulling_ = false;
}

void MessageTextView::onContentHeightChanged()
{
    updateHeight();
}

void MessageTextView::updateHeight()
{
    const qreal content = textArea_ ? textArea_->property("contentHeight").toReal() : 0;
    // A content height of 17 gives 31 and is raised to 32, 40 gives 54, and 100 gives 114 and is
    // cut to 110. The result is never zero, which qFuzzyCompare could not compare reliably.
    const qreal height = std::clamp(content + 2 * verticalInset, minimumHeight, maximumHeight);
    if (qFuzzyCompare(height, fieldHeight_)) return;
    fieldHeight_ = height;
    Q_EMIT fieldHeightChanged();
}

void MessageTextView::onSelectionChanged()
{
    if (!bar_ || !textArea_) return;
    std::optional<ComposerTextRange> selection;
    // While an input method composes, the field reports no selection.
    if (!composing() && textArea_->hasActiveFocus()) {
        const qsizetype start = textArea_->property("selectionStart").toInt();
        const qsizetype end = textArea_->property("selectionEnd").toInt();
        // Start and length, not start and end: a selection from 3 to 7 is {3, 4}, a bare caret at
        // 5 is {5, 0}. Without focus the bar is told of no caret at all.
        selection = ComposerTextRange{start, end - start};
    }
    bar_->setCaret(selection);
}

bool MessageTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == textArea_) {
        if (event->type() == QEvent::KeyPress) return handleKey(*static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The filter runs before the area handles the event; the queued call reads focus and
            // selection afterwards.
            QMetaObject::invokeMethod(this, &MessageTextView::onSelectionChanged, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool MessageTextView::handleKey(QKeyEvent& event)
{
    // Caps Lock and the keypad are no modifiers here.
    const Qt::KeyboardModifiers held =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        // Asked before the modifiers, so Shift+Return commits a composition too.
        if (composing()) {
            commitComposition();
            return true;
        }
        if (held == Qt::ShiftModifier && editable()) {
            correctLastWord();
            replaceSelection(QStringLiteral("\n"));
            return true;
        }
        if (held == Qt::NoModifier) {
            // The correction reaches the bar's draft through onTextChanged before send() is
            // called, so the corrected text is what goes out.
            correctLastWord();
            if (bar_) bar_->send();
            return true;
        }
        return false;
    }
    // When no image is taken, false lets the field do its ordinary paste.
    if (event.matches(QKeySequence::Paste)) return pasteImage();
    const bool plain = !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Corrected before the space goes in, while the caret still touches the word. It must also
    // precede the setting of keyTyping_, which the correction's own text change would use up.
    if (plain && event.text() == QStringLiteral(" ")) correctLastWord();
    // The field inserts what the key types once this returns.
    keyTyping_ = plain && !event.text().isEmpty() && event.text()[0].isPrint();
    return false;
}

// Call only while composing: the area is used unchecked. The preedit text becomes the commit
// string of an event without a new preedit, which ends the composition.
void MessageTextView::commitComposition()
{
    QInputMethodEvent commit;
    commit.setCommitString(textArea_->property("preeditText").toString());
    QCoreApplication::sendEvent(textArea_, &commit);
}

void MessageTextView::replaceSelection(const QString& text)
{
    QTextDocument* doc = document();
    if (!doc) return;
    // Without a selection both ends are the caret, and the text is simply inserted there.
    const int start = textArea_->property("selectionStart").toInt();
    const int end = textArea_->property("selectionEnd").toInt();
    replaceRange(start, end, text);
}

// Needs a document and positions inside it. Editing through a cursor keeps the undo history, which
// setting the whole text would lose. The change runs onTextChanged before this returns.
void MessageTextView::replaceRange(int start, int end, const QString& text)
{
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // One edit of the document: one step of its undo.
    cursor.insertText(text);
    // Replacing 0 to 5 by a word of six letters puts the caret at 6.
    textArea_->setProperty("cursorPosition", start + int(text.size()));
}

void MessageTextView::correctLastWord()
{
    if (!corrector_ || !bar_ || !bar_->spelling()->automaticCorrection() || !editable() || composing()) return;
    const int selectionStart = textArea_->property("selectionStart").toInt();
    const int selectionEnd = textArea_->property("selectionEnd").toInt();
    // An empty typedEnd_ equals no position, so this also stops when the last change was not
    // typed. An undone correction therefore stays undone when Return follows.
    if (selectionStart != selectionEnd || typedEnd_ != selectionStart) return;
    const QString text = fieldText();
    const qsizetype caret = selectionStart;
    if (caret <= 0 || caret > text.size()) return;
    // Back over at most 41 characters (a letter with its marks is one), to the first white space.
    qsizetype start = caret;
    qsizetype characters = 0;
    bool lettersOnly = true;
    // One character beyond the longest corrected word is enough to know that a word is too long: a
    // run of 60 letters stops the scan at 41 and is refused below.
    while (start > 0 && characters < wordScan) {
        const auto [c, from] = codePointBefore(text, start);
        if (QChar::isSpace(c)) break;
        start = from;
        // Going backwards a mark is met before its letter: start moves over it, but e with a
        // combining accent counts once.
        if (isMark(c)) continue;
        ++characters;
        // An apostrophe, a digit or a full stop in the run leaves the whole word alone.
        if (!QChar::isLetter(c)) lettersOnly = false;
    }
    if (characters == 0 || characters > longestCorrectedWord || !lettersOnly) return;
    // A letter right after the caret means that the caret stands inside a word.
    if (caret < text.size() && QChar::isLetter(codePointAt(text, caret))) return;
    const QString word = text.mid(start, caret - start);
    // The context ends at the caret and so includes the word itself.
    const qsizetype contextStart = std::max<qsizetype>(0, caret - languageContext);
    const std::optional<QString> correction = corrector_(word, text.mid(contextStart, caret - contextStart));
    if (!correction || *correction == word) return;
    replaceRange(int(start), int(caret), *correction);
}

void MessageTextView::applyInsertion(const ComposerInsertion& insertion)
{
    if (lastInsertion_ == insertion.id) return;
    // Taken once, even when it cannot apply: a stale request is never tried again.
    lastInsertion_ = insertion.id;
    if (!editable() || !document()) return;
    textArea_->forceActiveFocus();
    if (!insertion.replacement) {
        replaceSelection(insertion.text);
        return;
    }
    const QString text = fieldText();
    const ComposerTextRange range = *insertion.replacement;
    // The range was made for the bar's draft, so it holds only while the field shows the same
    // text. In a text of 5, {3, 2} fits and {4, 2} does not; a range that does not fit drops the
    // insertion.
    if (!bar_ || text != bar_->draft() || range.location < 0 || range.length < 0 ||
        range.location + range.length > text.size())
        return;
    replaceRange(int(range.location), int(range.location + range.length), insertion.text);
}

bool MessageTextView::pasteImage()
{
    if (!bar_ || !bar_->acceptsPastedImages() || !textArea_) return false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return false;
    std::optional<PastedImageSource> source = pastedImageSource(*mime);
    if (!source) return false;
    // Whether the clipboard has text is noted now, because its content may change before the draft
    // is ready.
    parlume::detach(pasteImageDraft(std::move(*source), mime->hasText()));
    return true;
}

QCoro::Task<void> MessageTextView::pasteImageDraft(PastedImageSource source, bool hasText)
{
    std::optional<DraftAttachment> draft =
        co_await parlume::guarded(lifetime_.token(), makePastedImageDraft(std::move(source)));
    if (draft) {
        // The bar may have gone during the wait, so it is checked again.
        if (bar_) bar_->attachPhoto(std::move(*draft));
    } else if (hasText && textArea_) {
        // An image that made no draft: the clipboard's text pastes as usual.
        QMetaObject::invokeMethod(textArea_, "paste");
    }
}

// Without a bar the drop is refused.
bool MessageTextView::dropFiles(const QList<QUrl>& urls)
{
    return bar_ && bar_->dropFiles(urls);
}

} // namespace zelvo

#include "moc_MessageTextView.cpp"
