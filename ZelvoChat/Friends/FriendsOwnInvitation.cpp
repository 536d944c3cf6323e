#include "ZelvoChat/Friends/FriendsOwnInvitation.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "ZelvoChat/Platform/QRCode.h"

namespace zelvo {

namespace {

void copyPlainText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

FriendsOwnInvitation::FriendsOwnInvitation(FriendsSheetModel& sheet, ConversationDirectory& directory, QObject* parent)
    : QObject(parent), sheet_(sheet), directory_(directory)
{}

bool FriendsOwnInvitation::showsConfigureProfile() const
{
    return !directory_.context().ownPseudo() || !directory_.context().settings();
}

QString FriendsOwnInvitation::ownHandle() const
{
    const auto pseudo = directory_.context().ownPseudo();
    return pseudo ? QLatin1Char('@') + *pseudo : QString();
}

QUrl FriendsOwnInvitation::ownQrCode() const
{
    const auto link = directory_.friendRequests().usableOwnInvitationLink();
    if (!link) return {};
    const QString text = link->toString(QUrl::FullyEncoded);
    if (text != drawnLink_) {
        drawnLink_ = text;
        drawnCode_.clear();
        if (const auto image = qrCodeImage(text)) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image->save(&buffer, "PNG");
            drawnCode_ = QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        }
    }
    return drawnCode_;
}

bool FriendsOwnInvitation::showsPreparing() const
{
    return ownQrCode().isEmpty() && sheet_.busy();
}

bool FriendsOwnInvitation::showsShowQrButton() const
{
    return ownQrCode().isEmpty() && !sheet_.busy();
}

bool FriendsOwnInvitation::invitationsAllowed() const
{
    const auto& status = directory_.context().friendStatus();
    return !status || status->canInvite;
}

bool FriendsOwnInvitation::copyLinkEnabled() const
{
    return !sheet_.busy() && (directory_.friendRequests().usableOwnInvitationLink() || invitationsAllowed());
}

QCoro::Task<void> FriendsOwnInvitation::prepareOwnInvitationNow()
{
    const auto own = directory_.context().ownPseudo();
    if (!sheet_.sharing() || !own || !directory_.context().settings() ||
        directory_.friendRequests().usableOwnInvitationLink() || !invitationsAllowed() || sheet_.busy())
        co_return;
    auto ensure = [](ConversationDirectory& directory, QString pseudo) -> QCoro::Task<QString> {
        co_await directory.friendRequests().ensureOwnInvitationLink(std::move(pseudo));
        co_return QString();
    };
    auto action = ensure(directory_, *own);
    co_await sheet_.perform(std::move(action));
}

QCoro::Task<void> FriendsOwnInvitation::copyOwnLinkNow()
{
    const auto own = directory_.context().ownPseudo();
    if (sheet_.busy() || !own) co_return;
    auto copy = [](FriendsSheetModel* sheet, ConversationDirectory* directory, QString pseudo) -> QCoro::Task<QString> {
        const parlume::CancellationToken lifetime = sheet->lifetime_.token();
        const QUrl link = co_await directory->friendRequests().ensureOwnInvitationLink(std::move(pseudo));
        lifetime.throwIfCancelled();
        copyPlainText(link.toString(QUrl::FullyEncoded));
        co_return FriendsSheetModel::linkCopiedText;
    };
    auto action = copy(&sheet_, &directory_, *own);
    co_await sheet_.perform(std::move(action));
}

void FriendsOwnInvitation::copyOwnPseudo()
{
    const auto own = directory_.context().ownPseudo();
    if (!own) return;
    copyPlainText(QLatin1Char('@') + *own);
    sheet_.setStatus(FriendsSheetModel::pseudoCopiedText);
}

} // namespace zelvo
