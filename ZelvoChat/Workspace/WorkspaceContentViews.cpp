#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include <QQmlEngine>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Conversation/ConversationModel.h"

// What the QML stand-ins read: the records of the content as plain maps and lists.

namespace zelvo {

namespace {

QVariant optionalText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

QVariantMap WorkspaceContent::detailFor(const QString& chat) const
{
    const auto id = parlume::parseUuidStrict(chat);
    const Detail detail = id ? conversationDetail(*id) : Detail{};
    switch (detail.kind) {
    case Detail::Kind::group:
        return {{QStringLiteral("kind"), QStringLiteral("group")}, {QStringLiteral("chat"), parlume::uuidText(*id)}};
    case Detail::Kind::unavailable:
        return {{QStringLiteral("kind"), QStringLiteral("unavailable")},
                {QStringLiteral("title"), unavailableConversationTitle},
                {QStringLiteral("symbol"), unavailableConversationSymbol}};
    case Detail::Kind::direct:
        break;
    }
    // The directory keeps the model; the views only borrow it.
    QQmlEngine::setObjectOwnership(detail.model.get(), QQmlEngine::CppOwnership);
    return {
        {QStringLiteral("kind"), QStringLiteral("direct")},
        {QStringLiteral("chat"), parlume::uuidText(*id)},
        {QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(detail.model.get()))},
        {QStringLiteral("title"), detail.title},
        {QStringLiteral("contactName"), detail.title},
        {QStringLiteral("ownName"), detail.ownName},
        {QStringLiteral("stopped"), detail.stopped},
        {QStringLiteral("participants"), optionalText(detail.participants)},
        {QStringLiteral("joinRequested"), detail.joinRequested},
        {QStringLiteral("canRequestJoin"), detail.canRequestJoin},
        {QStringLiteral("showsConversationActions"), detail.showsConversationActions},
        {QStringLiteral("callButtonsEnabled"), detail.callButtonsEnabled},
    };
}

QVariantMap WorkspaceContent::selectedDetail() const
{
    const auto& selection = root_.selection();
    return selection ? detailFor(parlume::uuidText(*selection)) : QVariantMap();
}

QVariantMap WorkspaceContent::panel() const
{
    static const char* const kinds[] = {
        "none", "newChat", "appearance", "contactProfile", "contactProfileGone", "groupSettings", "directSettings"};
    const Panel content = panelContent();
    QVariantMap map{{QStringLiteral("kind"), QString::fromLatin1(kinds[int(content.kind)])},
                    {QStringLiteral("chat"), content.id.isNull() ? QString() : parlume::uuidText(content.id)},
                    {QStringLiteral("backTitle"), contactProfileTitle}};
    if (content.kind == Panel::Kind::directSettings && content.contact) {
        const DirectSettings settings = directSettings(*content.contact);
        map.insert(QStringLiteral("name"), settings.name);
        map.insert(QStringLiteral("handle"), optionalText(settings.handleLine));
        map.insert(QStringLiteral("showsDuration"), settings.durationModel != nullptr);
        map.insert(QStringLiteral("showsKeyVerification"), settings.showsKeyVerification);
        map.insert(QStringLiteral("showsSharingDetails"), settings.showsSharingDetails);
    }
    return map;
}

QVariantList WorkspaceContent::menuFor(const QString& chat) const
{
    QVariantList list;
    const auto id = parlume::parseUuidStrict(chat);
    if (!id) return list;
    for (const auto& entry : conversationMenu(*id))
        list.append(QVariantMap{{QStringLiteral("action"), int(entry.action)},
                                {QStringLiteral("text"), entry.text},
                                {QStringLiteral("symbol"), entry.symbol},
                                {QStringLiteral("enabled"), entry.enabled}});
    return list;
}

void WorkspaceContent::activateMenu(const QString& chat, int action)
{
    const auto id = parlume::parseUuidStrict(chat);
    if (!id || action < 0 || action > int(MenuEntry::Action::settings)) return;
    activate(MenuEntry::Action(action), *id);
}

void WorkspaceContent::muteFor(const QString& chat, qint64 seconds)
{
    if (const auto id = parlume::parseUuidStrict(chat); id && seconds >= 0) muteConversation(*id, seconds);
}

void WorkspaceContent::requestCallJoinFor(const QString& chat)
{
    if (const auto id = parlume::parseUuidStrict(chat)) requestCallJoin(*id);
}

void WorkspaceContent::openSettingsFor(const QString& chat)
{
    if (const auto id = parlume::parseUuidStrict(chat)) root_.openSettings(*id);
}

QVariantMap WorkspaceContent::preferencesInputs() const
{
    const Preferences preferences = this->preferences();
    QVariantMap map;
    for (const auto& stored : storedSwitches)
        map.insert(stored.key, store().value(stored.key, stored.defaultValue));
    map.insert(QStringLiteral("zelvochat.notifications.foreground-preview"), preferences.foregroundPreview);
    map.insert(ChatAppearance::themeKey, ChatAppearance::rawValue(preferences.theme));
    map.insert(enrollmentRelayKey, preferences.enrollmentRelay);
    map.insert(QStringLiteral("call.camera"), preferences.camera);
    map.insert(QStringLiteral("call.microphone"), preferences.microphone);
    map.insert(QStringLiteral("call.output"), preferences.output);
    return map;
}

} // namespace zelvo
