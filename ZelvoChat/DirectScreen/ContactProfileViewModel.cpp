/*
 * Answers the contact profile panel by reading the directory at each call, so the getters keep no
 * copy that could go stale. The free functions hold the shared rules: a stopped relationship hides
 * the published profile, and a nickname comes before the profile's name. Changes announced by the
 * directory are passed on as changed(), after which bindings read the getters again. The nickname
 * form is a flag that editNickname() sets and saving or cancelling clears, while the connection
 * form is an owned object that lives until it reports its dismissal.
 */
#include "ZelvoChat/DirectScreen/ContactProfileViewModel.h"

#include <QLocale>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>
#include <utility>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Profiles/ContactPresenceLine.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"
#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"
#include "ZelvoChat/Setup/SetupView.h"

namespace zelvo {

QList<ProfileDetailRow> reportedDeviceRows(const parlume::ProfileClient& client, const QDateTime& now,
                                           const QTimeZone& calendar)
{
    // These two rows are present for any client; the system, browser and activity rows follow only
    // when known, so the list has two to five rows in a fixed order.
    QList<ProfileDetailRow> rows{{QStringLiteral("Version de ZelvoChat"), client.version},
                                 {QStringLiteral("Appareil"), client.device}};
    if (const auto system = client.systemDescription()) rows.append({QStringLiteral("Système"), *system});
    if (client.browser) rows.append({QStringLiteral("Navigateur"), *client.browser});
    // An absent date leaves the row out. The time is converted to the given zone and written in
    // French short format, whatever the system's language.
    if (const auto reported = client.reportedDate(now))
        rows.append({QStringLiteral("Dernière activité signalée"),
                     QLocale(QLocale::French).toString(reported->toTimeZone(calendar), QLocale::ShortFormat)});
    return rows;
}

std::optional<parlume::DeviceProfile> shownContactProfile(const ConversationDirectory& directory, QUuid contact)
{
    // A stopped relationship shows nothing the contact published.
    if (directory.context().stoppedStatus(contact)) return std::nullopt;
    // Returns a copy, so a caller can keep it while the directory's profiles change. A contact
    // without an entry gives the same empty result as a stopped one.
    const auto& profiles = directory.profiles().contactProfiles();
    const auto found = profiles.find(contact);
    if (found == profiles.end()) return std::nullopt;
    return found->second;
}

QString contactShownName(const ConversationDirectory& directory, QUuid contact)
{
    // An empty stored title counts as no nickname. A contact the directory cannot name is shown by
    // its id in capitals without braces, so the result is not left blank for lack of an entry.
    const QString nickname = directory.presentations().presentation(contact).customTitle.value_or(QString());
    if (!nickname.isEmpty()) return nickname;
    const auto known = directory.names().contact(contact);
    return known ? directory.names().profileName(*known) : contact.toString(QUuid::WithoutBraces).toUpper();
}

QString contactPseudoText(const std::optional<parlume::DeviceProfile>& profile)
{
    return profile && profile->pseudo ? QStringLiteral("@") + *profile->pseudo : QString();
}

AvatarPicture contactAvatar(const ConversationDirectory& directory, QUuid contact, const QString& name,
                            const QDateTime& now)
{
    // A stopped contact, or one without a profile, passes no absence periods and so gets no
    // absence mark. The picture itself is still asked of names(), apart from that rule.
    const auto shown = shownContactProfile(directory, contact);
    return AvatarPicture::of(directory.names().avatar(contact), name,
                             {.vacationPeriods = shown ? shown->absences : std::nullopt, .at = now});
}

ContactProfileViewModel::ContactProfileViewModel(ConversationDirectory& directory, QUuid contact,
                                                 Environment environment, QObject* parent)
    : QObject(parent), directory_(directory), contact_(contact), environment_(std::move(environment))
{
    // The clock falls back to the system one, but currentDate has no fallback: it must be set,
    // since avatar() and reportedDevice() call it directly.
    parlume::ContinuousClock& clock = environment_.clock ? *environment_.clock : parlume::ContinuousClock::system();
    // The line omits the message and the upcoming absence because the panel shows them through
    // message() and absences_. Both helpers are children of this object and are deleted with it.
    presence_ = new ContactPresenceLine(directory_, contact_, clock, environment_.currentDate, environment_.calendar,
                                        /*showsMessage=*/false, /*showsUpcomingAbsence=*/false, this);
    absences_ = new ProfileAbsenceCalendar(directory_, contact_,
                                           {.clock = &clock,
                                            .currentDate = environment_.currentDate,
                                            .calendar = environment_.calendar,
                                            .reduceMotion = environment_.reduceMotion},
                                           this);
    for (const auto signal :
         {&ConversationDirectory::contactProfilesChanged, &ConversationDirectory::settingsChanged,
          &ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::friendStatusChanged})
        connect(&directory_, signal, this, &ContactProfileViewModel::changed);
}

ContactProfileViewModel::~ContactProfileViewModel()
{
    // Cancels the token refresh() handed to the directory. After its await refresh() touches no
    // member, so it may end once this object is gone.
    lifetime_.cancel();
}

std::optional<parlume::DeviceProfile> ContactProfileViewModel::profile() const
{
    return shownContactProfile(directory_, contact_);
}

bool ContactProfileViewModel::stopped() const
{
    return directory_.context().stoppedStatus(contact_).has_value();
}

QString ContactProfileViewModel::profileName() const
{
    // Skips the nickname on purpose: saveNickname() compares the typed title with this value.
    const auto contact = directory_.names().contact(contact_);
    return contact ? directory_.names().profileName(*contact) : contact_.toString(QUuid::WithoutBraces).toUpper();
}

QString ContactProfileViewModel::nickname() const
{
    return directory_.presentations().presentation(contact_).customTitle.value_or(QString());
}

QString ContactProfileViewModel::shownName() const
{
    return contactShownName(directory_, contact_);
}

AvatarPicture ContactProfileViewModel::avatar() const
{
    return contactAvatar(directory_, contact_, shownName(), environment_.currentDate());
}

QString ContactProfileViewModel::pseudo() const
{
    return contactPseudoText(profile());
}

QString ContactProfileViewModel::nicknameAction() const
{
    return nickname().isEmpty() ? QStringLiteral("Ajouter un surnom") : QStringLiteral("Modifier le surnom");
}

bool ContactProfileViewModel::showsMessage() const
{
    const auto shown = profile();
    // A message published as empty text hides the row, just like a missing one.
    return shown && shown->message && !shown->message->isEmpty();
}

StatusMessage ContactProfileViewModel::message() const
{
    const auto shown = profile();
    if (!shown || !shown->message) return {};
    // Missing styles become an empty list, so the text is shown without any.
    return {*shown->message, shown->messageStyles.value_or(std::vector<parlume::ProfileMessageStyle>{})};
}

QString ContactProfileViewModel::gender() const
{
    const auto shown = profile();
    return shown && shown->gender ? *shown->gender : QStringLiteral("Non communiqué");
}

bool ContactProfileViewModel::showsReportedDevice() const
{
    return !stopped();
}

QList<ProfileDetailRow> ContactProfileViewModel::reportedDevice() const
{
    // profile() is already empty for a stopped relationship, so no device rows are built for one
    // even if showsReportedDevice() is not asked first.
    const auto shown = profile();
    if (!shown || !shown->lastClient) return {};
    return reportedDeviceRows(*shown->lastClient, environment_.currentDate(), environment_.calendar);
}

bool ContactProfileViewModel::canEditConnection() const
{
    // editConnection() relies on these three checks: it then dereferences the settings, the
    // identity and the contact's entry without testing them again.
    const auto& settings = directory_.context().settings();
    if (!directory_.context().identity() || !settings) return false;
    return std::ranges::any_of(settings->contacts, [this](const auto& entry) { return entry.id == contact_; });
}

QCoro::Task<void> ContactProfileViewModel::refresh()
{
    try {
        co_await directory_.profiles().refreshProfile(contact_, lifetime_.token());
    } catch (const parlume::CancelledError&) {
        // Cancellation has to be caught before the general handler, which would otherwise swallow
        // it as an ordinary failed read.
        throw;
    } catch (...) {
        // The last published profile stays on screen.
    }
}

void ContactProfileViewModel::editNickname()
{
    if (editingNickname_) return;
    editingNickname_ = true;
    Q_EMIT changed();
}

void ContactProfileViewModel::saveNickname(const QString& title)
{
    const QString trimmed = title.trimmed();
    // The profile's own name is no nickname.
    std::optional<QString> stored;
    // With the profile name "Léa", the input " Léa " is trimmed to "Léa", matches, and leaves
    // stored empty, which clears the nickname. restoreOriginalName() passes an empty text and ends
    // the same way.
    if (!trimmed.isEmpty() && trimmed != profileName()) stored = trimmed;
    // Cleared before the title is stored, so a change signal raised during the call already finds
    // the form closed.
    editingNickname_ = false;
    directory_.presentations().setCustomTitle(stored, contact_);
    Q_EMIT changed();
}

void ContactProfileViewModel::cancelNickname()
{
    if (!editingNickname_) return;
    editingNickname_ = false;
    Q_EMIT changed();
}

void ContactProfileViewModel::editConnection()
{
    // One form at a time: a second request while it is open does nothing.
    if (connection_ || !canEditConnection()) return;
    const auto& settings = *directory_.context().settings();
    // The search finds an entry because canEditConnection() has just matched the same id in the
    // same list.
    const auto entry =
        std::ranges::find_if(settings.contacts, [this](const auto& found) { return found.id == contact_; });
    // This device's token stays out of the form: replacing a contact needs only its own fields.
    const parlume::RelayConfiguration account = settings.relayConfiguration();
    parlume::RelayConfiguration draft{.address = account.address, .deviceID = account.deviceID};
    draft.peerID = entry->id.toString(QUuid::WithoutBraces).toUpper();
    draft.peerKey = entry->publicKey;
    draft.peerName = entry->name;
    // The save action may run after the directory has gone, so it holds a guarded pointer and the
    // id by value, not this object. Without a directory it ends without saving.
    QPointer<ConversationDirectory> directory(&directory_);
    const QUuid replaced = contact_;
    SetupView::Save save = [directory, replaced](parlume::RelayConfiguration configuration) -> QCoro::Task<void> {
        if (!directory) co_return;
        co_await directory->storedAccount().addContact(std::move(configuration), replaced);
    };
    connection_ = new SetupView(SetupView::Mode::editContact(contact_), draft,
                                directory_.context().identity()->publicKeyText(), std::move(save), this);
    // Keeps the QML engine's garbage collector from deleting the form. Its life ends through the
    // handler below or with its parent.
    QQmlEngine::setObjectOwnership(connection_, QQmlEngine::CppOwnership);
    connect(connection_, &SetupView::dismissed, this, [this] {
        if (!connection_) return;
        // The pointer is emptied before changed() so bindings drop the form first, and a repeated
        // dismissal finds nothing to do. Deletion is deferred because the form is still emitting
        // its signal.
        std::exchange(connection_, nullptr)->deleteLater();
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_ContactProfileViewModel.cpp"
