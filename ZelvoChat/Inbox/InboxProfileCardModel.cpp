/*
 * Presents the account's own profile as a card: the getters read name, picture, availability and
 * status message from the directory on each call. Directory changes, a ten-second tick, the call
 * state and the transparency switch all end in the changed() signal, after which a view can read
 * the values again. A quick status travels the other way: choose() refreshes the profile,
 * chosenPresence() lays the choice over it, and the directory saves the result. Coroutines may
 * outlast the model, so they hold a token of lifetime_, which the destructor cancels.
 */
#include "ZelvoChat/Inbox/InboxProfileCardModel.h"

#include <algorithm>
#include <utility>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Inbox/InboxAvatarBadge.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"

namespace zelvo {

using parlume::ProfilePresence;

// Three choices: `minutes` sets a timed status and wins over `indefinite`; `indefinite` alone sets
// one without an end; neither clears the status. Works on its own copy of the record.
parlume::ProfilePresence chosenPresence(ProfilePresence record, std::optional<int> minutes, bool indefinite,
                                        std::int64_t now)
{
    // Absences that are over go with every choice; one that ends exactly at `now` counts as over.
    if (record.absences) std::erase_if(*record.absences, [&](const auto& absence) { return absence.end <= now; });
    if (!minutes) {
        record.temporaryUntil.reset();
        record.temporaryIndefinite = indefinite ? std::optional(true) : std::nullopt;
        // « Aucun statut » ends what has begun; what is planned later stays.
        if (!indefinite && record.absences)
            std::erase_if(*record.absences, [&](const auto& absence) { return absence.start <= now; });
    } else {
        // With `now` at 1000000 and 30 minutes the status ends at 1001800. The widening comes
        // before the multiplication, so a large count does not overflow an int.
        record.temporaryUntil = now + std::int64_t(*minutes) * 60;
        record.temporaryIndefinite.reset();
    }
    // The relay keeps the status message it holds.
    record.message.reset();
    record.preserveMessage = true;
    return record;
}

InboxProfileCardModel::InboxProfileCardModel(ConversationDirectory& directory, parlume::ContinuousClock& clock,
                                             std::function<QDateTime()> currentDate, QTimeZone calendar,
                                             std::function<void()> openProfile, QObject* parent)
    : QObject(parent), directory_(directory), clock_(clock), currentDate_(std::move(currentDate)),
      calendar_(std::move(calendar)), openProfile_(std::move(openProfile)), statusEditor_(directory)
{
    // The braced list needs all four signals to have the same type, so a signal with other
    // parameters must be connected separately.
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::ownProfileChanged,
          &ConversationDirectory::ownPseudoChanged, &ConversationDirectory::cachedIdentitiesChanged})
        connect(&directory_, signal, this, &InboxProfileCardModel::changed);
    // Started last, once the members it uses exist. Nobody awaits it; cancelling lifetime_ is what
    // ends it.
    parlume::detach(timeline(this, lifetime_.token()));
}

InboxProfileCardModel::~InboxProfileCardModel()
{
    lifetime_.cancel();
}

// Availability depends on the current time, which no signal announces. The tick makes a status
// that has run out leave the card about ten seconds later at most.
QCoro::Task<void> InboxProfileCardModel::timeline(InboxProfileCardModel* model, parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = model->clock_;
    // The token fires before the model goes, so a sleep that ends normally finds it alive.
    for (;;) {
        const bool more = co_await clock.trySleep(std::chrono::seconds(10), token);
        if (!more) break;
        Q_EMIT model->changed();
    }
}

bool InboxProfileCardModel::shown() const
{
    return directory_.context().settings().has_value();
}

// Takes the first name that is not empty: display name, pseudo of the profile, pseudo of the
// context, then a fixed label.
QString InboxProfileCardModel::name() const
{
    if (const auto name = directory_.names().ownDisplayName(); name && !name->isEmpty()) return isolatedName(*name);
    const auto& profile = directory_.context().ownProfile();
    if (profile && profile->pseudo && !profile->pseudo->isEmpty()) return QStringLiteral("@") + *profile->pseudo;
    if (const auto pseudo = directory_.context().ownPseudo(); pseudo && !pseudo->isEmpty())
        return QStringLiteral("@") + *pseudo;
    return QStringLiteral("Mon profil");
}

QString InboxProfileCardModel::pseudoLine() const
{
    const auto name = directory_.names().ownDisplayName();
    // Without a display name, name() already shows the pseudo, and this line would repeat it.
    if (!name || name->isEmpty()) return {};
    const auto& profile = directory_.context().ownProfile();
    std::optional<QString> pseudo = profile && profile->pseudo ? profile->pseudo : directory_.context().ownPseudo();
    if (!pseudo || pseudo->isEmpty()) return {};
    return QStringLiteral("@") + *pseudo;
}

AvatarPicture InboxProfileCardModel::avatar() const
{
    const auto& profile = directory_.context().ownProfile();
    // The isolation marks U+2068 and U+2069 are taken out, so that the picture is built from the
    // name's own characters.
    return AvatarPicture::of(directory_.names().ownAvatar(), name().remove(QChar(0x2068)).remove(QChar(0x2069)),
                             {.vacationPeriods = profile ? profile->absences : std::nullopt, .at = currentDate_()});
}

QUrl InboxProfileCardModel::callIcon() const
{
    // No value means no call, true a video call, false an audio call. The function may be unset,
    // and calling an empty std::function throws.
    const std::optional<bool> camera = callCamera_ ? callCamera_() : std::nullopt;
    // The card's badge knows no profile and no call record: only the call of this device shows.
    const InboxAvatarBadge badge =
        InboxAvatarBadge::choose(std::nullopt, std::nullopt, false, true, camera, currentDate_(), calendar_);
    return badge.kind == InboxAvatarBadge::Kind::none ? QUrl() : symbolIcon(badge.symbol());
}

QColor InboxProfileCardModel::callColor() const
{
    return statusInkColor(parlume::ProfileMessageStyle::Ink::red);
}

QString InboxProfileCardModel::callText() const
{
    const std::optional<bool> camera = callCamera_ ? callCamera_() : std::nullopt;
    if (!camera) return {};
    return *camera ? QStringLiteral("En appel vidéo") : QStringLiteral("En appel audio");
}

void InboxProfileCardModel::setCallCamera(std::function<std::optional<bool>()> camera)
{
    callCamera_ = std::move(camera);
    // Compares at once, so a call already running shows without waiting for the next notice.
    callChanged();
}

// To be called when the call state may have changed, as the model does not watch it. shownCall_
// remembers the last announced state, so repeated notices send no signal.
void InboxProfileCardModel::callChanged()
{
    const std::optional<bool> camera = callCamera_ ? callCamera_() : std::nullopt;
    if (camera == shownCall_) return;
    shownCall_ = camera;
    Q_EMIT changed();
}

void InboxProfileCardModel::setReduceTransparency(bool reduce)
{
    if (reduce == reduceTransparency_) return;
    reduceTransparency_ = reduce;
    Q_EMIT changed();
}

InboxAvailability InboxProfileCardModel::availability() const
{
    const QDateTime now = currentDate_();
    const auto& profile = directory_.context().ownProfile();
    const ProfilePresence::Status status = profile ? profile->presenceStatus(now) : ProfilePresence::Status::none;
    const auto back = profile ? profile->unavailableUntil(now) : std::nullopt;
    InboxAvailability shown{.label = parlume::title(status), .noStatus = status == ProfilePresence::Status::none};
    switch (status) {
    case ProfilePresence::Status::none:
        shown.symbol = QStringLiteral("calendar.badge.clock");
        break;
    case ProfilePresence::Status::temporary:
        shown.symbol = QStringLiteral("clock.fill");
        shown.orange = true;
        break;
    case ProfilePresence::Status::vacation:
        shown.symbol = QStringLiteral("calendar.circle.fill");
        break;
    case ProfilePresence::Status::busy:
        shown.symbol = QStringLiteral("phone.fill");
        break;
    }
    // The tooltip below reads this value, so it is completed first. With a return date, a label L
    // becomes "L · retour " and the day.
    shown.value = shown.label;
    if (back) shown.value += QStringLiteral(" · retour ") + availabilityDayText(*back, now, calendar_);
    std::optional<std::vector<ProfilePresence::Absence>> absences;
    // The absences of the presence record come first; those of the profile stand in when the
    // record has none.
    if (profile)
        absences = profile->presence && profile->presence->absences ? profile->presence->absences : profile->absences;
    const auto lines = absenceLines(absences, now, calendar_);
    // Without a current status, planned absences are more useful than the label and take its
    // place.
    shown.tooltip =
        status == ProfilePresence::Status::none && lines ? *lines : QStringLiteral("Disponibilité · ") + shown.value;
    return shown;
}

QString InboxProfileCardModel::message() const
{
    const auto& profile = directory_.context().ownProfile();
    if (!profile) return {};
    return profile->message.value_or(QString());
}

StatusMessage InboxProfileCardModel::styledMessage() const
{
    const auto& profile = directory_.context().ownProfile();
    if (!profile) return {};
    return {message(), profile->messageStyles.value_or(std::vector<parlume::ProfileMessageStyle>{})};
}

QStringList InboxProfileCardModel::durationTitles() const
{
    QStringList titles;
    // Integer division: 45 gives "45 min" and 120 gives "2 h", but 90 would read "1 h". Durations
    // from 60 up must therefore be whole hours.
    for (const int minutes : durations)
        titles.append(minutes < 60 ? QStringLiteral("%1 min").arg(minutes) : QStringLiteral("%1 h").arg(minutes / 60));
    return titles;
}

void InboxProfileCardModel::setOwnProfile(OwnProfileViewModel* sheet)
{
    ownProfile_ = sheet;
    // The model becomes the parent and deletes the sheet with itself; null just clears the
    // pointer.
    if (ownProfile_) ownProfile_->setParent(this);
}

void InboxProfileCardModel::openProfile()
{
    if (shown() && openProfile_) openProfile_();
}

void InboxProfileCardModel::editPresence()
{
    // One editor at a time: a second request leaves the open one as it is.
    if (!shown() || presenceEditor_) return;
    presenceEditor_ = new ProfilePresenceEditor(
        directory_, {.currentDate = currentDate_, .calendar = calendar_, .firstWeekday = firstWeekday()}, this);
    // Connected before start(), so that an editor finishing during start() is still closed.
    connect(presenceEditor_, &ProfilePresenceEditor::finished, this, &InboxProfileCardModel::closePresenceEditor);
    Q_EMIT presenceEditorChanged();
    presenceEditor_->start();
}

void InboxProfileCardModel::closePresenceEditor()
{
    // A sheet that is saving stays until the relay answers.
    if (!presenceEditor_ || presenceEditor_->saving()) return;
    // The pointer is emptied before the signal, so a view reading it then finds no editor.
    // Deletion is deferred because this can run inside the editor's own finished signal.
    ProfilePresenceEditor* editor = std::exchange(presenceEditor_, nullptr);
    Q_EMIT presenceEditorChanged();
    editor->deleteLater();
}

QCoro::Task<void> InboxProfileCardModel::choose(std::optional<int> minutes, bool indefinite)
{
    // No suspension lies between this test and setting the flag, so a second choice made during a
    // save is dropped.
    if (savingStatus_) co_return;
    // Copied into the coroutine, because after a suspension the model and its lifetime_ may be
    // gone.
    const parlume::CancellationToken lifetime = lifetime_.token();
    savingStatus_ = true;
    statusError_.clear();
    Q_EMIT changed();
    // Taken before the first suspension, so the error text can be written without reading the
    // directory again.
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    QString failure;
    try {
        // The availability the relay holds now is the base: another device may have changed it.
        co_await directory_.profiles().refreshOwnProfile();
        lifetime.throwIfCancelled();
        const auto& profile = directory_.context().ownProfile();
        ProfilePresence base = profile && profile->presence ? *profile->presence : ProfilePresence{};
        // The time is read after the refresh, so a slow relay does not shorten the chosen minutes.
        // A refresh that fails skips the save.
        co_await directory_.profiles().savePresence(
            chosenPresence(std::move(base), minutes, indefinite, parlume::truncatedUnixSeconds(currentDate_())));
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    // A cancellation thrown inside the try is caught there too, so it is tested again before any
    // member is touched. Past this point the model is still alive.
    lifetime.throwIfCancelled();
    savingStatus_ = false;
    // Empty after a success, which leaves no error on the card.
    statusError_ = failure;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_InboxProfileCardModel.cpp"
