/*
 * Turns a request path into a plain file name by a strict pattern and answers with that file's
 * bytes, read whole into memory. A path that fails the pattern, an empty folder and a file that
 * cannot be opened all get the same 404.
 */
#include "relay/ArtworkFiles.h"

#include <QDir>
#include <QFile>

#include <regex>

namespace parlume::relay {

std::optional<std::string> ArtworkFiles::fileName(const std::string& path)
{
    // regex_match must cover the whole rest of the path, so a slash or ".." anywhere in it fails.
    static const std::regex name("[0-9A-Fa-f]{64}\\.[A-Za-z0-9]{1,8}");
    if (!path.starts_with(prefix)) return std::nullopt;
    std::string rest = path.substr(prefix.size());
    if (!std::regex_match(rest, name)) return std::nullopt;
    return rest;
}

void ArtworkFiles::serve(const HttpRequest& req, HttpResponse& res) const
{
    if (req.method != "GET") {
        res.status = 405;
        res.set_content("{}", "application/json");
        return;
    }
    const std::optional<std::string> name = fileName(req.path);
    QFile file;
    if (name && !folder_.empty())
        file.setFileName(QDir(QString::fromStdString(folder_)).filePath(QString::fromStdString(*name)));
    if (!name || folder_.empty() || !file.open(QIODevice::ReadOnly)) {
        res.status = 404;
        res.set_content("{}", "application/json");
        return;
    }
    const QByteArray bytes = file.readAll();
    res.status = 200;
    res.set_content(bytes.toStdString(), "application/octet-stream");
}

} // namespace parlume::relay
