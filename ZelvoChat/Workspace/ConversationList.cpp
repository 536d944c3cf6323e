#include "ZelvoChat/Workspace/ConversationList.h"

#include <QGuiApplication>
#include <QRandomGenerator>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallWindowHost.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Workspace/ConversationListTasks.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"

namespace zelvo {

namespace {

const QString shareExternalMediaKey = QStringLiteral("call.share-external-media-busy");
const QString classicVideoKey = QStringLiteral("call.classicVideo");

} // namespace

const std::array<QString, 24> ConversationList::emptyConversationQuotes{
    QStringLiteral("J’suis faya"),
    QStringLiteral("J’suis éclaté frère"),
    QStringLiteral("J’suis complètement foncedé"),
    QStringLiteral("J’suis chéper"),
    QStringLiteral("J’suis arraché"),
    QStringLiteral("J’suis fracass"),
    QStringLiteral("Le prochain morceau, c’est pour DJ Tartiflette, qui mixe encore dans ma tête."),
    QStringLiteral("Attends, j’ai oublié ce que j’allais dire."),
    QStringLiteral("Gros je sens plus mes jambes."),
    QStringLiteral("Attends, on parlait de quoi déjà ?"),
    QStringLiteral("Il était chargé celui-là."),
    QStringLiteral("Mon cerveau il est en mode avion."),
    QStringLiteral("J’ai 800 de ping dans la tête."),
    QStringLiteral("Je suis physiquement là, mentalement à Amsterdam."),
    QStringLiteral("J’suis tellement loin que même Google Maps me retrouve pas."),
    QStringLiteral("T'as pas besoin du dernier iPhone pour exister, mec."),
    QStringLiteral("Vous êtes tellement conditionnés que vous croyez que vos désirs viennent de vous."),
    QStringLiteral("Tu crois que t'es libre parce que tu peux choisir entre trente marques de céréales ?"),
    QStringLiteral("Le capitalisme a réussi à vous faire aimer vos propres chaînes."),
    QStringLiteral("La planète, elle est pas à nous, mec, on l'emprunte à nos enfants."),
    QStringLiteral("Frérot, ton iPhone, c'est juste des menottes avec un écran tactile."),
    QStringLiteral("Moi j'ai pas de Rolex, mais au moins je sais quelle heure il est dans mon âme."),
    QStringLiteral("Vous êtes abonnés à Netflix, Spotify, Amazon… bientôt faudra payer un abonnement pour respirer."),
    QStringLiteral("Vous mangez bio pour vivre plus longtemps, mais vous savez même pas pourquoi vous vivez."),
};

QString ConversationList::rawValue(Sheet::Kind kind)
{
    switch (kind) {
    case Sheet::Kind::conversationReport:
        return QStringLiteral("conversationReport");
    case Sheet::Kind::permissions:
        return QStringLiteral("permissions");
    case Sheet::Kind::profile:
        return QStringLiteral("profile");
    case Sheet::Kind::friends:
        return QStringLiteral("friends");
    case Sheet::Kind::assistant:
        return QStringLiteral("assistant");
    case Sheet::Kind::linkDevice:
        return QStringLiteral("linkDevice");
    case Sheet::Kind::newChat:
        return QStringLiteral("newChat");
    case Sheet::Kind::recoveryKey:
        return QStringLiteral("recoveryKey");
    case Sheet::Kind::conversationInfo:
        return QStringLiteral("conversationInfo");
    case Sheet::Kind::groupSettings:
        return QStringLiteral("groupSettings");
    case Sheet::Kind::verifyIdentity:
        return QStringLiteral("verifyIdentity");
    }
    return {};
}

bool ConversationList::hasView(Sheet::Kind kind)
{
    switch (kind) {
    case Sheet::Kind::conversationReport:
    case Sheet::Kind::friends:
    case Sheet::Kind::recoveryKey:
    case Sheet::Kind::permissions:
    case Sheet::Kind::linkDevice:
    case Sheet::Kind::profile:
    case Sheet::Kind::assistant:
    case Sheet::Kind::verifyIdentity:
        return true;
    case Sheet::Kind::newChat:
    case Sheet::Kind::conversationInfo:
    case Sheet::Kind::groupSettings:
        return false;
    }
    return false;
}

ConversationList::ConversationList(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), directory_(*environment_.directory),
      video_(*environment_.video),
      settings_(environment_.settings ? *environment_.settings : parlume::SettingsStore::standard()),
      clock_(environment_.clock ? *environment_.clock : parlume::ContinuousClock::system()),
      navigation_(environment_.navigation ? *environment_.navigation : MessageNotificationNavigation::shared()),
      callWindow_(std::make_unique<CallWindowHost>(video_))
{
    // Uniform without modulo bias: bounded() rejects the values that would favour low indices.
    const int count = int(emptyConversationQuotes.size());
    const int index = environment_.randomIndex ? environment_.randomIndex(count)
                                               : int(QRandomGenerator::system()->bounded(quint32(count)));
    emptyConversationQuote_ = emptyConversationQuotes.at(std::clamp(index, 0, count - 1));

    tasks_ = std::make_unique<Tasks>(*this);
    content_ = std::make_unique<WorkspaceContent>(*this, environment_.workspace);

    connect(&directory_, &ConversationDirectory::settingsChanged, this, &ConversationList::accountMayHaveChanged);
    connect(&directory_, &ConversationDirectory::setupCredentialRejectedChanged, this,
            &ConversationList::accountMayHaveChanged);
    connect(&directory_, &ConversationDirectory::connectionErrorChanged, this,
            &ConversationList::accountMayHaveChanged);
    connect(&directory_, &ConversationDirectory::loadingChanged, this, &ConversationList::openWaitingLinks);
    connect(&settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == shareExternalMediaKey) accountMayHaveChanged();
        if (key == classicVideoKey) applyClassicVideoChoice();
        if (key == QLatin1String("permissions.introduction.v1")) {
            Q_EMIT permissionBannerChanged();
            updatePermissionIntroduction();
        }
    });
    connect(&navigation_, &MessageNotificationNavigation::requestChanged, this,
            &ConversationList::accountMayHaveChanged);
    connect(&video_, &VideoCallModel::stateChanged, this, &ConversationList::videoChanged);
    // The inbox follows whether the window has focus, a dialog open over it or not.
    connect(&workspaceFocus_, &ConversationWindowFocus::isFocusedChanged, this,
            &ConversationList::updateInboxForeground);
    connect(&workspaceFocus_, &ConversationWindowFocus::canPresentBannerChanged, this,
            &ConversationList::updateInboxForeground);
    workspaceFocus_.setClock(&clock_);
    // New messages of the conversation on screen are read as they come; the inbox's notice shows
    // over the workspace.
    if (InboxNotifications* inbox = environment_.workspace.inbox) {
        connect(inbox, &InboxNotifications::countsChanged, this, &ConversationList::readConversationInView);
        connect(inbox, &InboxNotifications::messageNoticeChanged, this, &ConversationList::followInboxNotice);
    }

    ApplicationEvents& events = environment_.events ? *environment_.events : ApplicationEvents::shared();
    connect(&events, &ApplicationEvents::wizzPlayed, this, &ConversationList::shakeForWizz);
    connect(&events, &ApplicationEvents::callbackConversation, this, &ConversationList::callbackConversation);
    if (!environment_.applicationActive) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ConversationList::applicationStateChanged);
    }
}

ConversationList::~ConversationList()
{
    lifetime_.cancel();
    content_.reset();
    // Every task ends with the root; the call window closes with it.
    tasks_.reset();
    callWindow_->close();
}

void ConversationList::start()
{
    if (started_) return;
    started_ = true;
    lastCallActivity_ = inboxCallActivity();
    applyClassicVideoChoice();
    tasks_->start();
    updateInboxForeground();
    reportActivityOnAppear();
    updatePermissionIntroduction();
}

QDateTime ConversationList::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

// ----- State ------------------------------------------------------------------------------------

bool ConversationList::configured() const
{
    return directory_.context().settings().has_value();
}

ConversationList::Configuration ConversationList::configuration() const
{
    const auto& settings = directory_.context().settings();
    if (!settings) return std::nullopt;
    return settings->relayConfiguration();
}

void ConversationList::accountMayHaveChanged()
{
    Q_EMIT configuredChanged();
    if (started_) tasks_->update();
    callActivityMayHaveChanged();
}

void ConversationList::setSheet(std::optional<Sheet> sheet)
{
    if (sheet && !hasView(sheet->kind)) {
        qCInfo(lcShell) << "No view for the sheet" << rawValue(sheet->kind) << "yet; it stays closed";
        return;
    }
    if (sheet_ == sheet) return;
    sheet_ = std::move(sheet);
    // The introduction counts as shown from the moment its sheet opens, closed at once or not.
    if (sheet_ && sheet_->kind == Sheet::Kind::permissions) permissionsSheetShown();
    Q_EMIT sheetChanged();
    inViewMayHaveChanged();
    presentPendingCrash();
    updatePermissionIntroduction();
}

void ConversationList::setSelection(std::optional<QUuid> selection)
{
    if (selection_ == selection) return;
    selection_ = selection;
    // A side panel of another conversation closes with the change.
    if (chatPanel_ && (chatPanel_->kind == ChatPanel::Kind::newChat || !selection_ || chatPanel_->id != *selection_)) {
        chatPanel_.reset();
        Q_EMIT chatPanelChanged();
    }
    Q_EMIT selectionChanged();
    inViewMayHaveChanged();
}

void ConversationList::setChatPanel(std::optional<ChatPanel> panel)
{
    if (chatPanel_ == panel) return;
    chatPanel_ = panel;
    Q_EMIT chatPanelChanged();
    inViewMayHaveChanged();
}

QString ConversationList::selectedConversationText() const
{
    return selection_ ? selection_->toString(QUuid::WithoutBraces).toUpper() : QString();
}

void ConversationList::setShowPreferences(bool shown)
{
    if (showPreferences_ == shown) return;
    showPreferences_ = shown;
    Q_EMIT showPreferencesChanged();
    inViewMayHaveChanged();
}

void ConversationList::setShowBugReport(bool shown)
{
    if (showBugReport_ == shown) return;
    showBugReport_ = shown;
    Q_EMIT showBugReportChanged();
    updatePermissionIntroduction();
}

bool ConversationList::videoExpanded() const
{
    return videoExpanded_ || AttachmentVideoPresenter::shared().presentedVideo().has_value();
}

void ConversationList::setVideoExpanded(bool expanded)
{
    videoExpanded_ = expanded;
    inViewMayHaveChanged();
    updatePermissionIntroduction();
}

void ConversationList::setContactError(std::optional<QString> text)
{
    if (contactError_ == text) return;
    contactError_ = std::move(text);
    Q_EMIT contactErrorChanged();
}

void ConversationList::setInvitationLink(const QString& link)
{
    if (invitationLink_ == link) return;
    invitationLink_ = link;
    Q_EMIT invitationLinkChanged();
}

void ConversationList::setCallWindow(std::unique_ptr<CallWindow> window)
{
    callWindow_ = std::move(window);
}

std::optional<QUuid> ConversationList::conversationInView() const
{
    if (showPreferences_ || sheet_ || videoExpanded() || chatPanel_) return std::nullopt;
    return selection_;
}

void ConversationList::inViewMayHaveChanged()
{
    const auto inView = conversationInView();
    if (inView == lastInView_) return;
    lastInView_ = inView;
    Q_EMIT messageNoticeChanged();
    updateInboxForeground();
}

void ConversationList::updateInboxForeground()
{
    const bool focus = workspaceFocus_.windowHasFocus();
    // A sheet covers the conversation even while the window has focus.
    const std::optional<QUuid> visible = focus && !sheet_ ? conversationInView() : std::nullopt;
    if (environment_.inbox.setVisibleConversation) environment_.inbox.setVisibleConversation(visible, focus);
    readConversationInView();
}

// ----- Wizz and call-backs ----------------------------------------------------------------------

void ConversationList::shakeForWizz()
{
    if (reduceWizzMotion_) return;
    if (workspaceFocus_.shakeWindow()) return;
    ++wizzShake_;
    Q_EMIT wizzShakeChanged();
}

void ConversationList::callbackConversation(const QVariant& object)
{
    if (object.typeId() != QMetaType::QUuid) return;
    const QUuid conversation = object.toUuid();
    if (conversation.isNull()) return;
    focusConversation(conversation);
}

} // namespace zelvo

#include "moc_ConversationList.cpp"
