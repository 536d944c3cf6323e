/*
 * Passes a request for files to the one registered chooser, or straight to the caller's own dialog
 * when there is none, and turns the awaited answer into callbacks.
 */
#include "ZelvoChat/Platform/FileChooser.h"

#include <QObject>
#include <QPointer>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

namespace {

// Not owned: whoever sets it must unset it before the chooser goes.
FileChooser* runningChooser = nullptr;

// The arguments are taken by value because the coroutine outlives the call to choose.
QCoro::Task<void> ask(QPointer<QObject> owner, FileChooser::Request request,
                      std::function<void(const QList<QUrl>&)> chosen, std::function<void()> ownDialog,
                      std::function<void()> closed)
{
    QCoro::Task<std::optional<QList<QUrl>>> choosing = runningChooser->chooseFiles(std::move(request));
    const std::optional<QList<QUrl>> files = co_await choosing;
    if (!owner) co_return;
    if (closed) closed();
    if (!files) {
        ownDialog();
        co_return;
    }
    // An empty list means the user cancelled: closed has run, and nothing else does.
    if (!files->isEmpty()) chosen(*files);
}

} // namespace

FileChooser* FileChooser::shared()
{
    return runningChooser;
}

void FileChooser::setShared(FileChooser* chooser)
{
    runningChooser = chooser;
}

void FileChooser::choose(QObject* owner, Request request, std::function<void(const QList<QUrl>&)> chosen,
                         std::function<void()> ownDialog, std::function<void()> closed)
{
    if (!runningChooser) {
        if (closed) closed();
        ownDialog();
        return;
    }
    parlume::detach(ask(owner, std::move(request), std::move(chosen), std::move(ownDialog), std::move(closed)));
}

} // namespace zelvo
