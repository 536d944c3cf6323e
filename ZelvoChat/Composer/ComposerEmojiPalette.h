#pragma once

// The one list of emoji the composer offers, wherever it offers them: the composer's emoji drawer
// and the send sheet's caption popover. 63 emoji in seven rows of nine, the hands in their dark
// skin tone.

#include <QStringList>

namespace zelvo {

const QStringList& composerEmojiPalette();

} // namespace zelvo
