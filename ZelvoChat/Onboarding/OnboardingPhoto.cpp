/*
 * Keeps the creation form's picture as bytes: a chosen file is decoded on the thread pool, and the
 * awaiting import then stores the result. Imports and resets share a generation counter that tells
 * whether a finished decoding still counts. The destructor cancels the token that a waiting import
 * holds.
 */
#include "ZelvoChat/Onboarding/OnboardingPhoto.h"

#include <QThreadPool>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ZelvoChat/Profiles/ProfilePhoto.h"

namespace zelvo {

OnboardingPhoto::OnboardingPhoto(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

OnboardingPhoto::~OnboardingPhoto()
{
    lifetime_.cancel();
}

QString OnboardingPhoto::photoUrl() const
{
    if (!photo_) return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(photo_->toBase64());
}

QString OnboardingPhoto::photoButtonText() const
{
    return photo_ ? QStringLiteral("Changer la photo…") : QStringLiteral("Choisir une photo…");
}

void OnboardingPhoto::setImportingPhoto(bool open)
{
    // Only opening is refused while busy; closing goes through.
    if (open && hooks_.busy()) return;
    if (importing_ == open) return;
    importing_ = open;
    Q_EMIT changed();
}

void OnboardingPhoto::reset()
{
    photo_.reset();
    ++generation_;
    importing_ = false;
}

void OnboardingPhoto::importPhoto(const QUrl& file)
{
    parlume::detach(importPhotoNow(file.isLocalFile() ? file.toLocalFile() : file.toString()));
}

QCoro::Task<void> OnboardingPhoto::importPhotoNow(QString path)
{
    importing_ = false;
    const int generation = ++generation_;
    Q_EMIT changed();
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Decoding a large picture takes long enough to freeze the window: it runs on the pool.
    std::optional<QByteArray> photo = co_await parlume::guarded(
        lifetime, parlume::runOnPool(*QThreadPool::globalInstance(), [path] { return profilePhotoData(path); }));
    // Choosing A then B gives them generations 1 and 2: when A ends, 1 differs from 2 and it
    // leaves photo and error alone.
    if (generation != generation_) co_return;
    if (!photo) {
        // An earlier photo stays in place when the new file can't be read.
        hooks_.error(unreadablePhotoText);
        co_return;
    }
    photo_ = std::move(photo);
    hooks_.error(std::nullopt);
    Q_EMIT changed();
}

} // namespace zelvo
