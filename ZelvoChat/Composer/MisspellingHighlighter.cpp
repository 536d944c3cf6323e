#include "ZelvoChat/Composer/MisspellingHighlighter.h"

#include "ZelvoChat/Composer/SpellService.h"

#include <QRegularExpression>
#include <QTextCharFormat>

namespace zelvo {

MisspellingHighlighter::MisspellingHighlighter(QTextDocument* document, SpellService* spell)
    : QSyntaxHighlighter(document), spell_(spell)
{
    connect(spell, &SpellService::readyChanged, this, &QSyntaxHighlighter::rehighlight);
}

void MisspellingHighlighter::highlightBlock(const QString& text)
{
    if (!spell_ || !spell_->ready()) return;
    const SpellService::Language language = spell_->languageOf(text);
    QTextCharFormat misspelt;
    // Qt Quick draws a plain underline only: the wavy spell-check style and its colour would leave
    // the word looking right. The red stays for the renderers that draw it.
    misspelt.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    misspelt.setUnderlineColor(Qt::red);
    qsizetype from = 0;
    for (const QString& word : SpellService::words(text)) {
        const qsizetype at = text.indexOf(word, from);
        from = at + word.size();
        if (!spell_->isCorrect(word, language)) setFormat(int(at), int(word.size()), misspelt);
    }
}

} // namespace zelvo

#include "moc_MisspellingHighlighter.cpp"
