#include "ZelvoChat/Workspace/ConversationList.h"

#include <QGuiApplication>
#include <QRandomGenerator>

#include "ParlumeCore/Settings/SettingsStore.h"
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

ConversationList::ConversationList(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      context_{
          .directory = *environment_.directory,
          .video = *environment_.video,
          .inbox = environment_.workspace.inbox,
          .settings = environment_.settings ? *environment_.settings : parlume::SettingsStore::standard(),
          .clock = environment_.clock ? *environment_.clock : parlume::ContinuousClock::system(),
          .currentDate =
              environment_.currentDate ? environment_.currentDate : [] { return QDateTime::currentDateTimeUtc(); },
      },
      navigation_(environment_.navigation ? *environment_.navigation : MessageNotificationNavigation::shared()),
      callWindow_(std::make_unique<CallWindowHost>(context_.video))
{
    // Uniform without modulo bias: bounded() rejects the values that would favour low indices.
    const int count = int(emptyConversationQuotes.size());
    const int index = environment_.randomIndex ? environment_.randomIndex(count)
                                               : int(QRandomGenerator::system()->bounded(quint32(count)));
    emptyConversationQuote_ = emptyConversationQuotes.at(std::clamp(index, 0, count - 1));

    tasks_ = std::make_unique<Tasks>(*this);
    content_ = std::make_unique<WorkspaceContent>(*this, environment_.workspace);

    connect(&context_.directory, &ConversationDirectory::settingsChanged, this,
            &ConversationList::accountMayHaveChanged);
    connect(&context_.directory, &ConversationDirectory::setupCredentialRejectedChanged, this,
            &ConversationList::accountMayHaveChanged);
    connect(&context_.directory, &ConversationDirectory::connectionErrorChanged, this,
            &ConversationList::accountMayHaveChanged);
    connect(&context_.directory, &ConversationDirectory::loadingChanged, this, &ConversationList::openWaitingLinks);
    connect(&context_.settings, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == shareExternalMediaKey) accountMayHaveChanged();
        if (key == classicVideoKey) callWindows_.applyClassicVideoChoice();
        if (key == QLatin1String("permissions.introduction.v1")) {
            Q_EMIT permissionBannerChanged();
            updatePermissionIntroduction();
        }
    });
    connect(&navigation_, &MessageNotificationNavigation::requestChanged, this,
            &ConversationList::accountMayHaveChanged);
    connect(&context_.video, &VideoCallModel::stateChanged, this, &ConversationList::videoChanged);
    // The inbox follows whether the window has focus, a dialog open over it or not.
    connect(&workspaceFocus_, &ConversationWindowFocus::isFocusedChanged, this,
            [this] { reading_.updateInboxForeground(); });
    connect(&workspaceFocus_, &ConversationWindowFocus::canPresentBannerChanged, this,
            [this] { reading_.updateInboxForeground(); });
    workspaceFocus_.setClock(&context_.clock);
    // New messages of the conversation on screen are read as they come; the inbox's notice shows
    // over the workspace.
    if (InboxNotifications* inbox = environment_.workspace.inbox) {
        connect(inbox, &InboxNotifications::countsChanged, this, [this] { reading_.readConversationInView(); });
        connect(inbox, &InboxNotifications::messageNoticeChanged, this, [this] { notice_.followInboxNotice(); });
    }

    ApplicationEvents& events = environment_.events ? *environment_.events : ApplicationEvents::shared();
    connect(&events, &ApplicationEvents::wizzPlayed, this, [this] { navigator_.shakeForWizz(); });
    connect(&events, &ApplicationEvents::callbackConversation, this,
            [this](const QVariant& object) { navigator_.callbackConversation(object); });
    if (!environment_.applicationActive) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { activity_.applicationStateChanged(state); });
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
    lastCallActivity_ = callWindows_.inboxCallActivity();
    callWindows_.applyClassicVideoChoice();
    tasks_->start();
    reading_.updateInboxForeground();
    activity_.reportActivityOnAppear();
    updatePermissionIntroduction();
}

// ----- State ------------------------------------------------------------------------------------

bool ConversationList::configured() const
{
    return context_.directory.context().settings().has_value();
}

ConversationList::Configuration ConversationList::configuration() const
{
    const auto& settings = context_.directory.context().settings();
    if (!settings) return std::nullopt;
    return settings->relayConfiguration();
}

void ConversationList::accountMayHaveChanged()
{
    Q_EMIT configuredChanged();
    if (started_) tasks_->update();
    callActivityMayHaveChanged();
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
    reading_.inViewMayHaveChanged();
}

QString ConversationList::selectedConversationText() const
{
    return selection_ ? selection_->toString(QUuid::WithoutBraces).toUpper() : QString();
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

} // namespace zelvo

#include "moc_ConversationList.cpp"
