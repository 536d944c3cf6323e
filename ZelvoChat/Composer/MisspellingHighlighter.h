#pragma once

// Underlines, in the message field, the words the spell service does not accept, in the language
// of their line. Follows the service: nothing is underlined before its dictionaries are in.

#include <QPointer>
#include <QSyntaxHighlighter>

namespace zelvo {

class SpellService;

class MisspellingHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    MisspellingHighlighter(QTextDocument* document, SpellService* spell);

protected:
    void highlightBlock(const QString& text) override;

private:
    QPointer<SpellService> spell_;
};

} // namespace zelvo
