/*
 * Turns a shortcut, given as a standard key's number or as portable text, into the text shown to
 * the user.
 */
#include "ZelvoChat/Platform/KeySequenceText.h"

#include <QKeySequence>

namespace zelvo {

QString KeySequenceText::nativeText(const QVariant& shortcut)
{
    // The variant's type decides: text made of digits is still parsed as text.
    const QKeySequence sequence = shortcut.typeId() == QMetaType::Int
                                      ? QKeySequence(static_cast<QKeySequence::StandardKey>(shortcut.toInt()))
                                      : QKeySequence::fromString(shortcut.toString(), QKeySequence::PortableText);
    return sequence.toString(QKeySequence::NativeText);
}

} // namespace zelvo

#include "moc_KeySequenceText.cpp"
