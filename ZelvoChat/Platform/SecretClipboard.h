#pragma once

// Text that grants something (a key, a link that admits a guest) put on the clipboard: marked for
// the clipboard managers that honour the hint, so that they keep no history of it, and never put
// on the primary selection, which any window reads without a paste.

#include <QString>

namespace zelvo {

inline const QString secretClipboardHint = QStringLiteral("x-kde-passwordManagerHint");

// Puts `text` on the clipboard with the hint; false when there is no clipboard (no application
// with a display) or it did not take the text.
bool copySecretText(const QString& text);

} // namespace zelvo
