/*
 * Works out every answer afresh from the bar's current inputs and operations and keeps no copy.
 * The inputs tell the situation, and the operations tell which menu entries have something to run.
 * Because nothing is stored, changed has to be emitted whenever the bar's inputs or operations
 * change, or bound views keep old answers.
 */
#include "ZelvoChat/Composer/ComposerSendOptionsModel.h"

#include "ZelvoChat/Build/SymbolIcon.h"

namespace zelvo {

using parlume::MessageLifetime;

QUrl ComposerSendOptionsModel::sendIcon() const
{
    if (bar_.inputs().locked) return symbolIcon(QStringLiteral("arrow.clockwise"));
    if (bar_.inputs().editingMessage) return symbolIcon(QStringLiteral("checkmark"));
    return symbolIcon(QStringLiteral("paperplane.fill"));
}

QString ComposerSendOptionsModel::sendAccessibleName() const
{
    if (bar_.inputs().isSending) return QStringLiteral("Envoi en cours");
    if (bar_.inputs().editingMessage) return QStringLiteral("Enregistrer la modification");
    if (bar_.inputs().locked) return QStringLiteral("Réessayer");
    return QStringLiteral("Envoyer");
}

QString ComposerSendOptionsModel::sendTooltip() const
{
    if (bar_.inputs().editingMessage) return QStringLiteral("Enregistrer la modification");
    // The right-click hint needs an unlocked bar and at least one of the two operations: with only
    // sendSilently set it shows, with neither the plain name does.
    if ((!bar_.operations().schedule && !bar_.operations().sendSilently) || bar_.inputs().locked)
        return QStringLiteral("Envoyer");
    return QStringLiteral("Clic droit pour les options d’envoi");
}

bool ComposerSendOptionsModel::showsSilentEntry() const
{
    return !bar_.inputs().locked && bar_.inputs().canSend && !bar_.inputs().isSending && bar_.operations().sendSilently;
}

bool ComposerSendOptionsModel::showsLifetimeMenu() const
{
    return !bar_.inputs().locked && bar_.inputs().canSend && bar_.operations().setLifetime;
}

bool ComposerSendOptionsModel::showsScheduleEntry() const
{
    return !bar_.inputs().locked && bar_.inputs().canSend && bar_.operations().schedule;
}

QList<ComposerLifetimeChoice> ComposerSendOptionsModel::lifetimeChoices() const
{
    QList<ComposerLifetimeChoice> choices;
    // This row stands for no lifetime of the message's own, so it is checked exactly when the
    // optional is empty; an empty optional equals none of the lifetimes compared below.
    choices.append({conversationLifetimeText,
                    symbolIcon(bar_.inputs().lifetime ? QStringLiteral("timer") : QStringLiteral("checkmark")),
                    !bar_.inputs().lifetime});
    for (const MessageLifetime lifetime : parlume::messageLifetimePickerOptions()) {
        const bool checked = bar_.inputs().lifetime == lifetime;
        // Checked is tested before permanent: a chosen permanent shows the checkmark, not the
        // infinity sign.
        const QString symbol = checked                                  ? QStringLiteral("checkmark")
                               : lifetime == MessageLifetime::permanent ? QStringLiteral("infinity")
                                                                        : QStringLiteral("clock");
        choices.append({parlume::label(lifetime), symbolIcon(symbol), checked});
    }
    return choices;
}

} // namespace zelvo

#include "moc_ComposerSendOptionsModel.cpp"
