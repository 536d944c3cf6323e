#include "ZelvoChat/ChatPresentation/ConversationRenameModel.h"

namespace zelvo {

namespace {

// Embeddings, overrides and isolates turn the text around it: a name holding one could show as
// another one.
bool turnsDirection(char32_t code)
{
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

ConversationRenameModel::ConversationRenameModel(QString defaultTitle, std::optional<QString> initialTitle,
                                                 bool isContact, Save save, QObject* parent)
    : QObject(parent), defaultTitle_(std::move(defaultTitle)), initialTitle_(std::move(initialTitle)),
      isContact_(isContact), save_(std::move(save)), title_(initialTitle_.value_or(defaultTitle_))
{}

ConversationRenameModel::~ConversationRenameModel()
{
    lifetime_.cancel();
}

QString ConversationRenameModel::heading() const
{
    return isContact_ ? QStringLiteral("Renommer le contact") : QStringLiteral("Renommer la conversation");
}

QString ConversationRenameModel::fieldLabel() const
{
    return isContact_ ? QStringLiteral("Nom du contact") : QStringLiteral("Nom de la conversation");
}

QString ConversationRenameModel::caption() const
{
    return isContact_ ? QStringLiteral("Ce nom s’affiche sur cet appareil.")
                      : QStringLiteral("Ce nom s’affiche sur les appareils de ton compte.");
}

void ConversationRenameModel::setTitle(const QString& title)
{
    if (saving_ || title == title_) return;
    title_ = title;
    Q_EMIT changed();
}

bool ConversationRenameModel::acceptable(const QString& title)
{
    const QString trimmed = title.trimmed();
    const qsizetype bytes = trimmed.toUtf8().size();
    if (bytes < 1 || bytes > maximumBytes) return false;
    for (const char32_t code : trimmed.toUcs4()) {
        if (QChar::category(code) == QChar::Other_Control || turnsDirection(code)) return false;
    }
    return true;
}

void ConversationRenameModel::submit()
{
    parlume::detach(submitNow());
}

QCoro::Task<void> ConversationRenameModel::submitNow()
{
    if (!canSave()) co_return;
    const QString trimmed = title_.trimmed();
    // The default name typed again: no copy of it is stored, the own name goes.
    co_await saveNow(trimmed == defaultTitle_ ? std::nullopt : std::optional(trimmed));
}

QCoro::Task<void> ConversationRenameModel::saveNow(std::optional<QString> title)
{
    if (saving_ || !save_) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    saving_ = true;
    error_.clear();
    Q_EMIT changed();
    bool saved = true;
    try {
        // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
        const Save save = save_;
        co_await parlume::guarded(lifetime, save(std::move(title)));
    } catch (...) {
        saved = false;
    }
    lifetime.throwIfCancelled();
    saving_ = false;
    // Whatever went wrong, one sentence; the text stays as typed.
    if (!saved) error_ = failureText;
    Q_EMIT changed();
    if (saved) Q_EMIT done();
}

} // namespace zelvo
