/*
 * Backs the sheet where the user answers the question held by CallNotesEnd. follow() listens to
 * that object and resets the choices when the question's id changes. The view works with indexes
 * into the lists offered here, which are turned back into a retention and a lifetime when finish()
 * passes the answer on.
 */
#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"

#include "ParlumeCore/Async/Guarded.h"

#include <algorithm>
#include <array>

namespace zelvo {

using parlume::MessageLifetime;

namespace {

// The only durations kept notes may have, in the order offered.
constexpr std::array<MessageLifetime, 3> lifetimes{MessageLifetime::oneHour, MessageLifetime::oneDay,
                                                   MessageLifetime::oneWeek};

QString titleOf(CallNotesEnd::Retention retention)
{
    switch (retention) {
    case CallNotesEnd::Retention::discard:
        return QStringLiteral("Personne");
    case CallNotesEnd::Retention::personal:
        return QStringLiteral("Moi sur cet appareil");
    case CallNotesEnd::Retention::conversation:
        return QStringLiteral("Membres de la conversation");
    }
    return {};
}

} // namespace

// end_ is held by reference and must outlive this model's use of it. The direct follow() picks up
// a question raised before the connection existed.
CallNotesRetentionSheetModel::CallNotesRetentionSheetModel(CallNotesEnd& end, QObject* parent)
    : QObject(parent), end_(end)
{
    connect(&end_, &CallNotesEnd::changed, this, &CallNotesRetentionSheetModel::follow);
    follow();
}

void CallNotesRetentionSheetModel::follow()
{
    const std::optional<QUuid> request = end_.pending() ? std::optional(end_.pending()->id) : std::nullopt;
    // The id is compared, not the mere signal: the start or failure of an action also emits
    // changed(), and the user's choices must survive that for another try.
    if (request != request_) {
        // A new question starts again from nobody and one hour.
        request_ = request;
        retention_ = Retention::discard;
        lifetimeIndex_ = 0;
    }
    Q_EMIT changed();
}

// The list depends on the request, so an index has no fixed meaning: with sharing allowed but not
// saving, index 1 is conversation; with both, it is personal.
std::vector<CallNotesEnd::Retention> CallNotesRetentionSheetModel::offered() const
{
    std::vector<Retention> out{Retention::discard};
    if (end_.pending() && end_.pending()->canSave) out.push_back(Retention::personal);
    if (end_.pending() && end_.pending()->canShare) out.push_back(Retention::conversation);
    return out;
}

QStringList CallNotesRetentionSheetModel::retentionTitles() const
{
    QStringList out;
    for (Retention retention : offered())
        out.append(titleOf(retention));
    return out;
}

// A choice that is not offered shows as index 0, which is discard.
int CallNotesRetentionSheetModel::retentionIndex() const
{
    const std::vector<Retention> choices = offered();
    const auto found = std::find(choices.begin(), choices.end(), retention_);
    return found == choices.end() ? 0 : int(found - choices.begin());
}

void CallNotesRetentionSheetModel::setRetentionIndex(int index)
{
    const std::vector<Retention> choices = offered();
    if (index < 0 || index >= int(choices.size()) || choices[std::size_t(index)] == retention_) return;
    retention_ = choices[std::size_t(index)];
    Q_EMIT changed();
}

QStringList CallNotesRetentionSheetModel::lifetimeTitles() const
{
    // These titles must stay in the order of the lifetimes array, since one index picks from both.
    return {QStringLiteral("1 heure"), QStringLiteral("1 jour"), QStringLiteral("7 jours")};
}

void CallNotesRetentionSheetModel::setLifetimeIndex(int index)
{
    if (index < 0 || index >= int(lifetimes.size()) || index == lifetimeIndex_) return;
    lifetimeIndex_ = index;
    Q_EMIT changed();
}

MessageLifetime CallNotesRetentionSheetModel::lifetime() const
{
    // The index needs no check here: it starts at 0, follow() resets it to 0 and the setter
    // refuses values outside the array.
    return lifetimes[std::size_t(lifetimeIndex_)];
}

QString CallNotesRetentionSheetModel::explanation() const
{
    switch (retention_) {
    case Retention::personal:
        return QStringLiteral("Le lien privé disparaît à l’expiration du délai ou à la fermeture de ZelvoChat.");
    case Retention::conversation:
        return QStringLiteral(
            "Le document chiffré sera joint à la conversation. Le délai s’applique au lien dans le fil.");
    case Retention::discard:
        break;
    }
    return {};
}

void CallNotesRetentionSheetModel::finish()
{
    // For callers that cannot await, such as a button press; finishNow() is the same work as a
    // task to wait on.
    parlume::detach(finishNow());
}

QCoro::Task<void> CallNotesRetentionSheetModel::finishNow()
{
    if (!end_.pending()) co_return;
    // finish() takes the request by value, so this copy stays valid even if the question is
    // cleared while the action runs.
    auto finishing = end_.finish(*end_.pending(), retention_, lifetime());
    co_await std::move(finishing);
}

} // namespace zelvo
