#include "ZelvoChat/Setup/SetupView.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

SetupView::SetupView(Mode mode, parlume::RelayConfiguration draft, QString publicKey, Save save, QObject* parent)
    : QObject(parent), mode_(mode), draft_(std::move(draft)), publicKey_(std::move(publicKey)), save_(std::move(save))
{}

QString SetupView::title() const
{
    switch (mode_.kind) {
    case Mode::Kind::initial:
        return QStringLiteral("Configurer cet appareil");
    case Mode::Kind::device:
        return QStringLiteral("Réglages de cet appareil");
    case Mode::Kind::addContact:
        return QStringLiteral("Ajouter une conversation");
    case Mode::Kind::editContact:
        return QStringLiteral("Modifier le contact");
    }
    return {};
}

std::vector<SetupView::Section> SetupView::sections() const
{
    using Key = Field::Key;
    std::vector<Section> out;
    if (showsThisDevice()) {
        out.push_back({QStringLiteral("Cet appareil"),
                       {{Key::address, QStringLiteral("Adresse du relais")},
                        {Key::deviceID, QStringLiteral("Identifiant de cet appareil")},
                        {Key::token, QStringLiteral("Jeton de cet appareil"), true}}});
    }
    if (showsOtherDevice()) {
        out.push_back({QStringLiteral("Autre appareil"),
                       {{Key::peerName, QStringLiteral("Nom affiché")},
                        {Key::peerID, QStringLiteral("Identifiant de l’autre appareil"), false, peerIDEditable()},
                        {Key::peerKey, QStringLiteral("Clé publique vérifiée")}}});
    }
    return out;
}

void SetupView::write(QString& field, const QString& value)
{
    if (field == value) return;
    field = value;
    Q_EMIT draftChanged();
}

void SetupView::normalizeAddress()
{
    try {
        setAddress(parlume::normalizedRelayAddress(draft_.address));
    } catch (const parlume::MessagingError&) {
        // Left as typed: the save operation says what is wrong with it.
    }
}

void SetupView::sharePublicKey() const
{
    QGuiApplication::clipboard()->setText(publicKey_);
}

QCoro::Task<bool> SetupView::save()
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    for (QString* field :
         {&draft_.address, &draft_.deviceID, &draft_.token, &draft_.peerID, &draft_.peerKey, &draft_.peerName})
        *field = field->trimmed();
    Q_EMIT draftChanged();

    QString failure;
    try {
        const parlume::RelayConfiguration trimmed = draft_;
        QCoro::Task<void> saving = save_(trimmed);
        co_await parlume::guarded(lifetime, std::move(saving));
    } catch (const parlume::MessagingError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The sheet may have gone while the settings were being saved.
    lifetime.throwIfCancelled();
    if (!failure.isEmpty()) {
        error_ = failure;
        Q_EMIT errorChanged();
        co_return false;
    }
    Q_EMIT dismissed();
    co_return true;
}

void SetupView::saveFromView()
{
    parlume::detach(save());
}

void SetupView::cancel()
{
    Q_EMIT dismissed();
}

} // namespace zelvo

#include "moc_SetupView.cpp"
