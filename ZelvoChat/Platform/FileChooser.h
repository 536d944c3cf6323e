#pragma once

// The desktop's own file chooser, for the choosers that take several files at once: the one the
// application draws itself takes a single file. The running application's chooser is set by its
// composition; without one, or when the desktop offers none, the caller shows its own dialog.
// Main thread.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace zelvo {

class FileChooser {
public:
    struct Request {
        QString title;
        // The folder it opens in.
        QUrl folder;
        bool multiple = true;
        // A file to save, under this suggested name, in place of files to open.
        std::optional<QString> saveAs;
    };

    virtual ~FileChooser() = default;

    // The files the user chose, none when he cancelled; std::nullopt when the desktop has no
    // chooser to offer (the caller's own dialog shows then).
    virtual QCoro::Task<std::optional<QList<QUrl>>> chooseFiles(Request request) = 0;

    // The running application's chooser; none before its composition sets one.
    static FileChooser* shared();
    static void setShared(FileChooser* chooser);

    // Asks the running application's chooser: `chosen` takes the files (not when the user
    // cancelled), `ownDialog` runs where there is no chooser. `closed`, when given, runs first as
    // soon as there is no chooser on screen any more, whatever its answer. None runs once `owner`
    // went.
    static void choose(QObject* owner, Request request, std::function<void(const QList<QUrl>&)> chosen,
                       std::function<void()> ownDialog, std::function<void()> closed = {});
};

} // namespace zelvo
