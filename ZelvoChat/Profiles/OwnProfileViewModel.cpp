/*
 * Presents the account's own profile as rows and runs the form that edits it. Rows are computed at
 * each read from the directory, while the form works on drafts copied from it when editing begins,
 * so nothing typed reaches the directory before a save. Flags for saving, loading and choosing a
 * photo decide which actions are open, and state changes are announced through one shared signal.
 * Opening, loading a photo and saving are coroutines that check the lifetime token after a wait
 * before they touch members again.
 */
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"

#include <QThreadPool>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Profiles/ProfilePhoto.h"

namespace zelvo {

QString normalisedPseudo(const QString& typed)
{
    // Trimming comes first so that an "@" behind spaces is found: "  @Marie " becomes "@Marie",
    // then "Marie", then "marie". Of "@@marie", one "@" stays.
    QString text = typed.trimmed();
    if (text.startsWith(QLatin1Char('@'))) text.remove(0, 1);
    return text.toLower();
}

bool isDisplayableName(const QString& name)
{
    // Whole code points are tested, not UTF-16 halves. Tabs and line feeds count as control
    // characters; an empty name passes, as there is nothing to refuse.
    for (const char32_t scalar : name.toUcs4()) {
        if (QChar::category(scalar) == QChar::Other_Control) return false;
        if ((scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069)) return false;
    }
    return true;
}

QString isolatedName(const QString& name)
{
    // isDisplayableName() refuses both of these characters, so a name that passed it cannot close
    // the isolate early.
    return QChar(0x2068) + name + QChar(0x2069);
}

OwnProfileViewModel::OwnProfileViewModel(ConversationDirectory& directory, std::function<void(const QString&)> copy,
                                         QObject* parent)
    : QObject(parent), directory_(directory), copy_(std::move(copy)), statusEditor_(directory)
{
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::ownProfileChanged,
          &ConversationDirectory::ownPseudoChanged, &ConversationDirectory::cachedIdentitiesChanged})
        connect(&directory_, signal, this, &OwnProfileViewModel::notify);
    // The inline status form closes itself once saved.
    connect(&statusEditor_, &ProfileStatusEditor::closed, this, [this] { setEditingStatus(false); });
}

OwnProfileViewModel::~OwnProfileViewModel()
{
    // Coroutines may still be suspended on this model; the cancelled token ends them before they
    // use its members.
    lifetime_.cancel();
}

void OwnProfileViewModel::notify()
{
    Q_EMIT changed();
}

OwnProfileRows OwnProfileViewModel::rows() const
{
    const auto ownName = directory_.names().ownDisplayName();
    const auto ownPseudo = directory_.context().ownPseudo();
    const auto ownAvatar = directory_.names().ownAvatar();
    const auto& profile = directory_.context().ownProfile();
    const bool identity = directory_.context().identity().has_value();
    OwnProfileRows rows;
    // While editing, the draft counts even when empty; otherwise an empty stored name gives way to
    // the username.
    const QString headerName = editing_                         ? draftDisplayName_
                               : ownName && !ownName->isEmpty() ? *ownName
                                                                : ownPseudo.value_or(QString());
    rows.avatar = AvatarPicture::of(editing_ ? draftAvatar_ : ownAvatar, headerName);
    rows.avatarLabel = editing_ ? QStringLiteral("Choisir une photo") : QStringLiteral("Photo de profil");
    rows.displayName = ownName && !ownName->isEmpty() ? isolatedName(*ownName) : notSet;
    rows.hasPseudo = ownPseudo && !ownPseudo->isEmpty();
    rows.pseudo = rows.hasPseudo ? QStringLiteral("@") + *ownPseudo : notSet;
    rows.hasGender = profile && profile->gender && !profile->gender->isEmpty();
    rows.gender = rows.hasGender ? isolatedName(*profile->gender) : notSet;
    rows.hasStatus = profile && profile->message && !profile->message->isEmpty();
    if (rows.hasStatus)
        rows.status = {*profile->message, profile->messageStyles.value_or(std::vector<parlume::ProfileMessageStyle>{})};
    const bool hasPhoto = editing_ ? draftAvatar_.has_value() : ownAvatar.has_value();
    rows.photoButton =
        hasPhoto ? QStringLiteral("Sélectionner une autre photo…") : QStringLiteral("Sélectionner une photo…");
    rows.showsRemovePhoto = hasPhoto;
    rows.photoButtonsEnabled = !working_ && !loadingPhoto_ && identity;
    rows.editButtonsEnabled = rows.photoButtonsEnabled;
    rows.genderEnabled = directory_.context().settings().has_value();
    rows.statusEnabled = !working_ && !loadingPhoto_ && identity;
    rows.copied = copied_;
    // The preview takes the stored photo even while the form holds another draft.
    rows.preview = AvatarPicture::of(ownAvatar, QString());
    return rows;
}

void OwnProfileViewModel::setImportingPhoto(bool importing)
{
    if (importing == importingPhoto_) return;
    importingPhoto_ = importing;
    notify();
}

void OwnProfileViewModel::setViewingPhoto(bool viewing)
{
    if (viewing == viewingPhoto_) return;
    // Without a photo the request is turned down, yet the signal still goes out, so a view that
    // asked for true reads false again.
    viewingPhoto_ = viewing && directory_.names().ownAvatar().has_value();
    notify();
}

void OwnProfileViewModel::setEditingStatus(bool editing)
{
    // Only opening depends on the row being enabled; closing must pass at any time, as during a
    // save.
    if (editing && !rows().statusEnabled) return;
    if (editing == editingStatus_) return;
    editingStatus_ = editing;
    notify();
}

void OwnProfileViewModel::setDraftDisplayName(const QString& name)
{
    if (name == draftDisplayName_) return;
    draftDisplayName_ = name;
    notify();
}

void OwnProfileViewModel::setDraftPseudo(const QString& pseudo)
{
    if (pseudo == draftPseudo_) return;
    draftPseudo_ = pseudo;
    notify();
}

bool OwnProfileViewModel::canSave() const
{
    if (!directory_.context().identity() || working_) return false;
    if (!parlume::FriendsClient::isValidPseudo(draftPseudo_)) return false;
    // The limit counts code points: an emoji outside the basic plane counts as 1, though it takes
    // 2 QString units.
    if (draftDisplayName_.toUcs4().size() > longestDisplayName || !isDisplayableName(draftDisplayName_)) return false;
    const auto ownPseudo = directory_.context().ownPseudo();
    // Something must differ from the directory. With "marie" stored, typing "@Marie" is no change;
    // an account without a username can save at once.
    return changedAvatar_ || !ownPseudo || normalisedPseudo(draftPseudo_) != *ownPseudo ||
           draftDisplayName_ != directory_.names().ownDisplayName().value_or(QString());
}

QCoro::Task<void> OwnProfileViewModel::appearedNow()
{
    // Each opening of the sheet is a new view: it starts with the rows, unless the account has
    // neither pseudonym nor settings, when the form opens with every field.
    if (!working_) {
        editing_ = false;
        error_.clear();
        viewingPhoto_ = false;
        editingStatus_ = false;
        copied_ = false;
        notify();
        if (!directory_.context().ownPseudo() && !directory_.context().settings()) beginEditing(int(Field::all));
    }
    const parlume::CancellationToken lifetime = lifetime_.token();
    try {
        co_await directory_.access().refreshAccount(lifetime);
    } catch (...) {
        // The rows keep what the directory knew.
    }
    // The catch above also swallows a cancellation, so this check is what keeps a destroyed model
    // from using its directory below. A plain failure goes on to the profile, which is read
    // separately.
    lifetime.throwIfCancelled();
    try {
        co_await directory_.profiles().refreshOwnProfile(lifetime);
    } catch (...) {
        // The profile keeps what the directory knew; the next opening asks again.
    }
}

void OwnProfileViewModel::beginEditing(int field)
{
    // Views pass a plain integer: -1 becomes all and 9 becomes photo.
    field_ = Field(std::clamp(field, int(Field::all), int(Field::photo)));
    // Every draft is filled whichever field is shown, because canSave() checks the username and
    // name even when only the photo is edited.
    draftPseudo_ = directory_.context().ownPseudo().value_or(QString());
    draftDisplayName_ = directory_.names().ownDisplayName().value_or(QString());
    draftAvatar_ = directory_.names().ownAvatar();
    changedAvatar_ = false;
    error_.clear();
    editing_ = true;
    notify();
}

void OwnProfileViewModel::avatarTapped()
{
    if (editing_)
        setImportingPhoto(true);
    else if (!directory_.names().ownAvatar())
        beginEditing(int(Field::photo));
    else
        setViewingPhoto(true);
}

void OwnProfileViewModel::selectPhoto()
{
    if (!rows().photoButtonsEnabled) return;
    // Beginning again would overwrite the drafts of an open form, so it happens only when the form
    // is closed.
    if (!editing_) beginEditing(int(Field::photo));
    setImportingPhoto(true);
}

void OwnProfileViewModel::removePhoto()
{
    if (!rows().photoButtonsEnabled) return;
    if (!editing_) beginEditing(int(Field::photo));
    // An empty draft together with the changed flag means removal. Both are set after
    // beginEditing(), which would reset them.
    draftAvatar_.reset();
    changedAvatar_ = true;
    notify();
}

QCoro::Task<void> OwnProfileViewModel::loadPhotoNow(QUrl file)
{
    importingPhoto_ = false;
    if (file.isEmpty()) {
        notify();
        co_return;
    }
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    // If file A gets number 1 and file B number 2 while A is decoding, A's result no longer
    // matches and is dropped; the loading flag then stays up until B is done.
    const int generation = ++photoGeneration_;
    loadingPhoto_ = true;
    notify();
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Decoding a large picture takes long enough to freeze the window: it runs on the pool.
    ProfilePhotoJPEG photo = co_await parlume::guarded(
        lifetime, parlume::runOnPool(*QThreadPool::globalInstance(), [path] { return profilePhotoJPEG(path); }));
    // A later choice takes the place of this one.
    if (generation != photoGeneration_) co_return;
    loadingPhoto_ = false;
    if (photo.jpeg) {
        draftAvatar_ = std::move(photo.jpeg);
        changedAvatar_ = true;
        error_.clear();
    } else {
        // The earlier draft photo is kept when the new file cannot be read.
        error_ = unreadablePhotoText;
    }
    notify();
}

void OwnProfileViewModel::photoFailed()
{
    importingPhoto_ = false;
    error_ = unreadablePhotoText;
    notify();
}

void OwnProfileViewModel::cancelEditing()
{
    // A running save still reads the drafts between its steps, so the form stays open until it
    // ends.
    if (working_) return;
    error_.clear();
    editing_ = false;
    notify();
}

QCoro::Task<void> OwnProfileViewModel::saveNow()
{
    // canSave() is false while a save runs, which also stops a second one from starting.
    if (!canSave()) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    working_ = true;
    error_.clear();
    notify();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    std::optional<QString> failure;
    try {
        // Each step is measured against what the directory holds when it is reached: a save
        // after a failure goes on from the step that failed.
        const QString pseudo = normalisedPseudo(draftPseudo_);
        if (const auto own = directory_.context().ownPseudo(); !own || *own != pseudo)
            co_await directory_.enrollment().enroll(pseudo);
        lifetime.throwIfCancelled();
        if (draftDisplayName_ != directory_.names().ownDisplayName().value_or(QString()))
            co_await directory_.profiles().saveProfile({.displayName = draftDisplayName_});
        lifetime.throwIfCancelled();
        if (changedAvatar_) {
            co_await directory_.profiles().saveAvatar(draftAvatar_);
            // The photo is tracked by this flag, not compared with the stored one. It drops only
            // after the upload went through, so a retry after a failure sends the photo again.
            changedAvatar_ = false;
        }
    } catch (const parlume::CancelledError&) {
        // A cancellation of this model ends the coroutine here; one that came from elsewhere is
        // reported like other failures.
        lifetime.throwIfCancelled();
        failure = relayErrorMessage(std::current_exception(), address);
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    lifetime.throwIfCancelled();
    if (failure) {
        error_ = *failure;
        working_ = false;
        notify();
        co_return;
    }
    editing_ = false;
    // Slots called directly by this signal find the form closed but the model still working, so a
    // new save cannot start from them.
    Q_EMIT saved();
    working_ = false;
    notify();
}

void OwnProfileViewModel::openGender()
{
    // One editor exists at a time; a second request keeps the open one and its input.
    if (!directory_.context().settings() || genderEditor_) return;
    genderEditor_ = new ProfileGenderEditor(directory_, this);
    connect(genderEditor_, &ProfileGenderEditor::closed, this, &OwnProfileViewModel::closeGender);
    Q_EMIT genderEditorChanged();
}

void OwnProfileViewModel::closeGender()
{
    if (!genderEditor_ || genderEditor_->saving()) return;
    // This can run from the editor's own closed signal, so deletion waits for the event loop;
    // deleting it at once would destroy the sender while it is still emitting.
    genderEditor_->deleteLater();
    genderEditor_ = nullptr;
    Q_EMIT genderEditorChanged();
}

void OwnProfileViewModel::copyPseudo()
{
    const auto pseudo = directory_.context().ownPseudo();
    if (!pseudo || pseudo->isEmpty()) return;
    if (copy_) copy_(QStringLiteral("@") + *pseudo);
    copied_ = true;
    notify();
}

} // namespace zelvo

#include "moc_OwnProfileViewModel.cpp"
