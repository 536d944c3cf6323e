// parlume-relay: the relay on its own, for a first run on one machine. It serves every path the
// clients use, lets a new device register with the credentials it brings, announces each change
// on the event stream and keeps its state across restarts, in one SQLite database.
//
//   parlume-relay [--listen 127.0.0.1:8765] [--state FILE] [--artwork FOLDER]
//                 [--media-server URL --media-secret-file FILE]
//                 [--assistant-key-file FILE] [--announce-build BUILD:VERSION]
//
// With a media server (its devices' address, ws:// or wss://, and the access file its
// configuration script wrote, readable by the user alone), each call gets a room of its own there
// and its participants the access to it; without one, the call routes answer as a relay without
// media does.
//
// With an assistant key (a file readable by the user alone, shared with the assistant service), the
// relay hands out the assistant's short-lived tokens. --announce-build tells every device that
// the given build is published, as the operator does once its feed is written (a test of the
// update path).
//
// The optional artwork is served from FOLDER, by default the folder the build fills beside it.
//
// The state goes by default to $XDG_DATA_HOME/zelvochat/relay/state.db, created readable by the
// user alone; the JSON state of an earlier relay beside it (state.json) is imported once. The
// relay logs in one category ("parlume.relay", on the error channel): its start and stop, what it
// refuses and what fails, with the cause; neither tokens nor what the devices send.

#include "relay/Relay.h"
#include "relay/RelayLog.h"
#include "relay/ReportRoutes.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

struct Arguments {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string stateFile;
    std::string mediaServer;
    std::string mediaSecretFile;
    std::string artworkFolder;
    std::string assistantKeyFile;
    std::int64_t announcedBuild = 0;
    std::string announcedVersion;
};

// "BUILD:VERSION" with a build above 0.
bool readAnnouncement(const std::string& text, Arguments& arguments)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || colon > 18) return false;
    const std::string build = text.substr(0, colon);
    if (build.find_first_not_of("0123456789") != std::string::npos) return false;
    arguments.announcedBuild = std::stoll(build);
    arguments.announcedVersion = text.substr(colon + 1);
    return arguments.announcedBuild > 0;
}

// The whole file, without a final line break; empty when it cannot be read.
std::string readKeyFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::string key;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && key.size() < 4096;)
        key.append(buffer, n);
    std::fclose(file);
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    return key;
}

// "HOST:PORT" with a port in 1..65535.
bool readListen(const std::string& text, Arguments& arguments)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const int number = std::stoi(port);
    if (number < 1 || number > 65535) return false;
    arguments.host = text.substr(0, colon);
    arguments.port = number;
    return true;
}

std::optional<Arguments> readArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (option == "--listen") {
            if (!readListen(value, arguments)) return std::nullopt;
        } else if (option == "--state") {
            if (value.empty()) return std::nullopt;
            arguments.stateFile = value;
        } else if (option == "--artwork") {
            if (value.empty()) return std::nullopt;
            arguments.artworkFolder = value;
        } else if (option == "--media-server") {
            if (value.empty()) return std::nullopt;
            arguments.mediaServer = value;
        } else if (option == "--media-secret-file") {
            if (value.empty()) return std::nullopt;
            arguments.mediaSecretFile = value;
        } else if (option == "--assistant-key-file") {
            if (value.empty()) return std::nullopt;
            arguments.assistantKeyFile = value;
        } else if (option == "--announce-build") {
            if (!readAnnouncement(value, arguments)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // The one goes with the other.
    if (arguments.mediaServer.empty() != arguments.mediaSecretFile.empty()) return std::nullopt;
    if (arguments.artworkFolder.empty()) arguments.artworkFolder = PARLUME_RELAY_ARTWORK_FOLDER;
    if (arguments.stateFile.empty()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty()) return std::nullopt;
        arguments.stateFile = QDir(data).filePath(QStringLiteral("zelvochat/relay/state.db")).toStdString();
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = readArguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: parlume-relay [--listen HOST:PORT] [--state FILE] [--artwork FOLDER] "
                             "[--media-server URL --media-secret-file FILE] [--assistant-key-file FILE] "
                             "[--announce-build BUILD:VERSION]\n");
        return 2;
    }

    // The signals that end the relay are taken by sigwait() below, not by a handler: every thread
    // the relay starts inherits the mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every device keeps an event stream and a held poll open: a connection each, all waiting
    // without a thread. The descriptors they take may go up to what the system allows the process.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // A file size limit makes a write fail (and the request answered 503) rather than end the relay.
    std::signal(SIGXFSZ, SIG_IGN);

    // A time on each line, for an operator reading the log of a relay that runs for days.
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{category}: %{message}"));
    using parlume::relay::relayLog;
    try {
        std::optional<parlume::relay::MediaServerAccess> mediaServer;
        if (!arguments->mediaServer.empty())
            mediaServer = parlume::relay::MediaServerAccess::read(arguments->mediaServer, arguments->mediaSecretFile);
        std::string assistantKey;
        if (!arguments->assistantKeyFile.empty()) {
            assistantKey = readKeyFile(arguments->assistantKeyFile);
            if (assistantKey.size() < 32)
                throw std::runtime_error("the assistant key file holds no key of 32 bytes or more");
        }
        parlume::relay::Relay relay({
            .host = arguments->host,
            .port = arguments->port,
            .clock = [] { return std::int64_t(std::time(nullptr)); },
            .stateFile = arguments->stateFile,
            .mediaServer = std::move(mediaServer),
            .artworkFolder = arguments->artworkFolder,
            .assistantKey = std::move(assistantKey),
        });
        if (arguments->announcedBuild > 0)
            relay.reports().announceBuild(arguments->announcedBuild, arguments->announcedVersion);
        if (!arguments->mediaServer.empty())
            qCInfo(relayLog).noquote()
                << QStringLiteral("calls on the media server %1").arg(QString::fromStdString(arguments->mediaServer));
        qCInfo(relayLog).noquote() << QStringLiteral("listening on http://%1:%2, state in %3")
                                          .arg(QString::fromStdString(arguments->host))
                                          .arg(relay.port())
                                          .arg(QString::fromStdString(arguments->stateFile));
        int signal = 0;
        sigwait(&stopping, &signal);
        qCInfo(relayLog).noquote() << "stopping on" << strsignal(signal);
    } catch (const std::exception& error) {
        qCCritical(relayLog).noquote() << "cannot start:" << error.what();
        return 1;
    }
    qCInfo(relayLog) << "stopped";
    return 0;
}
