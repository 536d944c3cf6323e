#include "ZelvoChat/Setup/OnboardingModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

QString OnboardingModel::relayFromEnvironment()
{
    const QString given = relayNamedByEnvironment();
    return given.isEmpty() ? loopbackRelay : given;
}

OnboardingModel::OnboardingModel(ConversationDirectory& directory, QString defaultRelay, QObject* parent)
    : QObject(parent), directory_(directory), relay_(std::move(defaultRelay))
{
    connect(&directory_, &ConversationDirectory::needsOnboardingChanged, this,
            &OnboardingModel::needsOnboardingChanged);
    connect(&directory_, &ConversationDirectory::loadingChanged, this, [this] {
        Q_EMIT loadingChanged();
        Q_EMIT canEnrollChanged();
    });
    connect(&directory_, &ConversationDirectory::settingsChanged, this, [this] {
        Q_EMIT needsOnboardingChanged();
        Q_EMIT canEnrollChanged();
    });
}

OnboardingModel::~OnboardingModel()
{
    lifetime_.cancel();
}

bool OnboardingModel::needsOnboarding() const
{
    return directory_.needsOnboarding();
}

bool OnboardingModel::loading() const
{
    return directory_.loading();
}

bool OnboardingModel::choosesRelay() const
{
    return !directory_.settings().has_value();
}

void OnboardingModel::setPseudo(const QString& pseudo)
{
    if (pseudo_ == pseudo) return;
    pseudo_ = pseudo;
    Q_EMIT pseudoChanged();
    Q_EMIT canEnrollChanged();
}

void OnboardingModel::setRelay(const QString& relay)
{
    if (relay_ == relay) return;
    relay_ = relay;
    Q_EMIT relayChanged();
    Q_EMIT canEnrollChanged();
}

bool OnboardingModel::canEnroll() const
{
    if (enrolling_ || loading() || pseudo_.trimmed().isEmpty()) return false;
    return !choosesRelay() || !relay_.trimmed().isEmpty();
}

void OnboardingModel::setEnrolling(bool enrolling)
{
    if (enrolling_ == enrolling) return;
    enrolling_ = enrolling;
    Q_EMIT enrollingChanged();
    Q_EMIT canEnrollChanged();
}

void OnboardingModel::setError(const QString& error)
{
    if (error_ == error) return;
    error_ = error;
    Q_EMIT errorChanged();
}

QCoro::Task<void> OnboardingModel::enrollNow()
{
    if (enrolling_ || loading()) co_return;
    const QString pseudo = pseudo_.trimmed();
    if (pseudo.isEmpty()) {
        setError(missingPseudoText);
        co_return;
    }
    // An account that exists keeps its relay: only a new one takes the field's address.
    std::optional<QString> relay;
    if (choosesRelay()) {
        relay = relay_.trimmed();
        if (relay->isEmpty()) {
            setError(missingRelayText);
            co_return;
        }
    }
    const QString address = relay.value_or(directory_.settings() ? directory_.settings()->address : QString());
    const parlume::CancellationToken lifetime = lifetime_.token();
    setError({});
    setEnrolling(true);
    QString failure;
    try {
        auto enrolment = directory_.enroll(pseudo, std::nullopt, relay);
        co_await enrolment;
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    lifetime.throwIfCancelled();
    setEnrolling(false);
    setError(failure);
    if (failure.isEmpty()) Q_EMIT enrolled();
}

void OnboardingModel::enroll()
{
    // Runs on its own; the model follows it through `enrolling` and `error`.
    parlume::detach(enrollNow());
}

} // namespace zelvo

#include "moc_OnboardingModel.cpp"
