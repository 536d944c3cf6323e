/*
 * Builds the composer's emoji list on the first call and returns the same list by reference from
 * then on.
 */
#include "ZelvoChat/Composer/ComposerEmojiPalette.h"

#include "ParlumeCore/Messages/SingleEmoji.h"

namespace zelvo {

const QStringList& composerEmojiPalette()
{
    static const QStringList list = [] {
        const QString text =
            QStringList{
                QStringLiteral("😀 😃 😄 😁 😆 😅 😂 🤣 🙂"),
                QStringLiteral("🙃 😉 😊 😇 🥰 😍 🤩 😘 😋"),
                QStringLiteral("😜 🤪 🤔 🤨 😐 😴 😎 🥳 😏"),
                QStringLiteral("😬 🙄 😮 😱 😢 😭 😤 😡 🤯"),
                QStringLiteral("😳 🫠 🤫 🤭 🫡 🥹 💚 ❤️ 💛"),
                QStringLiteral("💜 💔 👍 👎 👏 🙌 🤝 🙏 ✌️"),
                QStringLiteral("👀 🎉 🔥 ✨ 💯 🍀 🌿 ☀️ 🌙"),
            }
                .join(u' ');
        // The rows are joined so that one pass sets the skin tone over the whole text, and
        // splitting at spaces then gives one entry per emoji. A new entry therefore needs a space
        // around it and none inside.
        return parlume::SingleEmoji::withDarkSkinTone(text).split(u' ', Qt::SkipEmptyParts);
    }();
    return list;
}

} // namespace zelvo
