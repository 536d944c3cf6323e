/*
 * Joins the sections of a contact's settings and runs the block, remove and unblock controls.
 * ask() records a control the relationship offers, the confirmation texts are worded from it, and
 * dismiss() drops it or confirmNow() sends it. operation_ is the question on screen, and working_
 * refuses another while a control is being sent. Which rows appear is worked out from the
 * directory's stopped status at each call, so nothing here has to be kept in step with it.
 */
#include "ZelvoChat/DirectScreen/ConversationContactSettingsModel.h"

#include "ParlumeCore/Codec/Json.h"

#include <utility>

#include "ZelvoChat/ChatPresentation/ConversationNotificationSettingsModel.h"
#include "ZelvoChat/ChatPresentation/ConversationOrganizationSettingsModel.h"
#include "ZelvoChat/DirectScreen/ContactProfileViewModel.h"
#include "ZelvoChat/Profiles/ContactPresenceLine.h"
#include "ZelvoChat/Profiles/ContactSharing.h"
#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"
#include "ZelvoChat/Sounds/ConversationSoundsSectionModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

ConversationContactSettingsModel::ConversationContactSettingsModel(ConversationDirectory& directory, QUuid contact,
                                                                   Sections sections, QObject* parent)
    : QObject(parent), directory_(directory), contact_(contact), presence_(sections.presence),
      sharing_(sections.sharing), notifications_(sections.notifications), organization_(sections.organization),
      openAppearance_(std::move(sections.openAppearance)), currentDate_(std::move(sections.currentDate))
{
    // avatar() calls this without a test, so a missing date source is replaced by the current UTC
    // time.
    if (!currentDate_) currentDate_ = [] { return QDateTime::currentDateTimeUtc(); };
    for (auto signal : {&ConversationDirectory::contactProfilesChanged, &ConversationDirectory::settingsChanged,
                        &ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::friendStatusChanged})
        connect(&directory_, signal, this, &ConversationContactSettingsModel::identityChanged);
    // Each section may be null. Those given become children of this model and are deleted with it.
    for (QObject* section : std::initializer_list<QObject*>{presence_, sharing_, notifications_, organization_})
        if (section) section->setParent(this);
    // friendStatusChanged is in both lists because it alters the contact's identity as well as the
    // offered rows, so it raises both signals.
    for (auto signal : {&ConversationDirectory::friendStatusChanged, &ConversationDirectory::offlineDirectoryChanged})
        connect(&directory_, signal, this, &ConversationContactSettingsModel::changed);
    // A direct conversation is known by its contact's id; each opening starts without an error.
    if (ConversationSoundSettings* shared = ConversationSoundSettings::shared())
        sounds_ = new ConversationSoundsSectionModel(shared, contact, this);
}

void ConversationContactSettingsModel::setAbsences(ProfileAbsenceCalendar* absences)
{
    absences_ = absences;
    if (absences_) absences_->setParent(this);
}

void ConversationContactSettingsModel::showProfile(bool shown)
{
    // Nothing happens when the panel is already in the asked state, or when it should open but no
    // factory was set.
    if (shown == (profile_ != nullptr) || (shown && !makeProfile_)) return;
    if (shown) {
        // Each opening makes a new profile model and starts its refresh, so no form state survives
        // from the last one.
        profile_ = makeProfile_(this);
        profile_->start();
    } else {
        // The pointer is emptied before profileChanged() is emitted, and deletion waits for the
        // event loop so that running handlers can finish with the object.
        std::exchange(profile_, nullptr)->deleteLater();
    }
    Q_EMIT profileChanged();
}

ConversationContactSettingsModel::~ConversationContactSettingsModel()
{
    // Lets a confirmNow() still waiting for its answer see that the model has gone.
    lifetime_.cancel();
}

AvatarPicture ConversationContactSettingsModel::avatar() const
{
    // Uses the same helpers as the profile panel, so the two show the same name and picture.
    return contactAvatar(directory_, contact_, contactShownName(directory_, contact_), currentDate_());
}

QString ConversationContactSettingsModel::pseudo() const
{
    return contactPseudoText(shownContactProfile(directory_, contact_));
}

bool ConversationContactSettingsModel::offersBlock() const
{
    return !directory_.context().stoppedStatus(contact_);
}

bool ConversationContactSettingsModel::showsKeyVerification() const
{
    if (!verifyFingerprint_ || !offersBlock() || !directory_.context().settings()) return false;
    // Only a well-formed key can be compared with the one the contact shows.
    for (const auto& contact : directory_.context().settings()->contacts) {
        if (contact.id != contact_) continue;
        const auto key = parlume::decodeBase64Strict(QStringView(contact.publicKey));
        // The first entry with this id decides. A key that decodes to 31 bytes, or does not decode
        // at all, hides the row.
        return key && key->size() == 32;
    }
    return false;
}

void ConversationContactSettingsModel::setVerifyFingerprint(std::function<void(QUuid)> open)
{
    verifyFingerprint_ = std::move(open);
    Q_EMIT changed();
}

bool ConversationContactSettingsModel::offersUnblock() const
{
    const auto status = directory_.context().stoppedStatus(contact_);
    // A relationship stopped without an own block offers neither blocking nor unblocking, since
    // offersBlock() is false for any stopped status.
    return status && status->ownedBlock;
}

QString ConversationContactSettingsModel::confirmationTitle() const
{
    if (!operation_) return {};
    switch (*operation_) {
    case Control::block:
        return blockTitle;
    case Control::remove:
        return removeTitle;
    case Control::unblock:
        return unblockTitle;
    }
    return {};
}

QString ConversationContactSettingsModel::confirmationMessage() const
{
    if (!operation_) return {};
    // Blocking and removing share one message; only unblocking has its own.
    return *operation_ == Control::unblock ? unblockMessage : archivedMessage;
}

void ConversationContactSettingsModel::ask(Control control)
{
    // No new question may open while a control is being sent.
    if (working_) return;
    // Only the rows the relationship offers.
    const bool offered = control == Control::unblock ? offersUnblock() : offersBlock();
    if (!offered) return;
    operation_ = control;
    Q_EMIT changed();
}

void ConversationContactSettingsModel::dismiss()
{
    if (!operation_) return;
    operation_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> ConversationContactSettingsModel::confirmNow()
{
    // Copied first because dismiss() resets operation_. The question closes even if a running
    // control then makes this call end early.
    const auto operation = operation_;
    dismiss();
    if (!operation || working_) co_return;
    // The token and the address are locals of the coroutine, so after the await they can be used
    // even if the model was destroyed or the settings changed.
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    working_ = true;
    Q_EMIT changed();
    QString failure;
    try {
        co_await directory_.friendRequests().sendControl(contact_, *operation);
    } catch (...) {
        // The exception is turned into text inside the handler, the one place where it is still
        // current.
        failure = relayErrorMessage(std::current_exception(), address);
    }
    // Must come before any member is touched: if the model was destroyed during the await, this
    // throws and the lines below do not run.
    lifetime.throwIfCancelled();
    working_ = false;
    // A later success leaves the last failure in place.
    if (!failure.isEmpty()) error_ = failure;
    Q_EMIT changed();
}

} // namespace zelvo
