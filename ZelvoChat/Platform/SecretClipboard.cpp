/*
 * Puts a secret on the clipboard with its hint, then reads it back to confirm.
 */
#include "ZelvoChat/Platform/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zelvo {

bool copySecretText(const QString& text)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(secretClipboardHint, QByteArrayLiteral("secret"));
    // The clipboard takes ownership of data; text and hint arrive together, never the text alone.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == text;
}

} // namespace zelvo
