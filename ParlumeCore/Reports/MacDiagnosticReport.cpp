/*
 * Condenses a diagnostic report into a short excerpt and tells whether it records a crash. The
 * path is file, text, `Parts`, excerpt: `fromFile` reads and decodes, `fromText` tries `jsonForm`
 * and then `plainForm`, and `excerptOf` writes the lines. Text from the report reaches the excerpt
 * only after matching one of the patterns here; a value that fails is left out or replaced by a
 * fixed title. `latest` and `latestCrash` go through a folder newest first and pass over files
 * that cannot be used.
 */
#include "ParlumeCore/Reports/MacDiagnosticReport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace parlume {

namespace {

using nlohmann::json;

// Both parsers check the two of them and give up on a report that names another program.
const QString bundleIdentifier = QStringLiteral("fr.parlume.development");
const QString processName = QStringLiteral("ZelvoChat");

struct Frame {
    QString module;
    quint64 offset = 0;
    std::optional<QString> symbol;
};

// What either parser hands to `excerptOf`. Title and frames have been checked by then; version,
// build, system and date are still raw text from the report and must pass their pattern before
// use. `crashedStack` is false for a stack taken from the "Heaviest stack" section.
struct Parts {
    QString title;
    std::optional<QString> version;
    std::optional<QString> build;
    std::optional<QString> system;
    std::optional<QString> date;
    std::vector<Frame> frames;
    bool crashedStack = true;
};

// Wraps the pattern so that it has to cover the whole text. Without this, "[0-9]{1,10}" would find
// a match inside any text that has a digit.
QRegularExpression anchored(const char* pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
}

// A value enters the excerpt only when it is at most 140 UTF-8 bytes and its whole text matches.
bool passes(const std::optional<QString>& value, const QRegularExpression& pattern)
{
    return value && value->toUtf8().size() <= 140 && pattern.match(*value).hasMatch();
}

const QRegularExpression& titlePattern()
{
    static const QRegularExpression p = anchored("[A-Z0-9_]{1,35}");
    return p;
}
const QRegularExpression& versionPattern()
{
    static const QRegularExpression p = anchored("[0-9]{1,5}\\.[0-9]{1,5}(?:\\.[0-9]{1,5})?");
    return p;
}
const QRegularExpression& buildPattern()
{
    static const QRegularExpression p = anchored("[0-9]{1,10}");
    return p;
}
// A kernel release as uname gives it ("6.1.0-13-amd64"), or a distribution's version.
const QRegularExpression& systemPattern()
{
    // In "6.1.0-13-amd64" the numeric part takes "6.1.0" and two suffixes take "-13" and "-amd64".
    // A leading word other than the two named makes the value fail.
    static const QRegularExpression p =
        anchored("(?:Linux |Debian )?\\d+(?:\\.\\d+){0,3}(?:[-+~][A-Za-z0-9._]{1,20}){0,3}");
    return p;
}
const QRegularExpression& datePattern()
{
    static const QRegularExpression p = anchored("\\d{4}-\\d{2}-\\d{2}(?:[ T][0-9:.+\\- Z]{5,32})?");
    return p;
}
// Our executable, the system's and our own shared libraries, other named modules. A module
// written as a path (with a slash) is none of them.
const QRegularExpression& modulePattern()
{
    // "libc.so.6" matches by its "lib"; a name without that prefix has to start with a capital or
    // be exactly "zelvochat".
    static const QRegularExpression p = anchored("zelvochat|lib[A-Za-z0-9._-]+|[A-Z][A-Za-z0-9._-]{1,60}");
    return p;
}
// Wide enough for C++ names with templates and parameter lists, but without slash, quotes, "@" or
// line breaks, so one symbol cannot spread over several lines.
const QRegularExpression& symbolPattern()
{
    static const QRegularExpression p = anchored("[A-Za-z0-9_ $<>()\\[\\].,:+&*?=#~!{}|\\-]{1,130}");
    return p;
}

// The libraries are matched by prefix, so what follows the name does not matter:
// "libParlumeCore.so.1" is ours.
bool isOwnModule(const QString& module)
{
    return module == u"zelvochat" || module.startsWith(u"libZelvoChat") || module.startsWith(u"libParlumeCore");
}

// Tested against the final title, so the fixed French titles and a type such as "EXC_CRASH" never
// count as a crash.
bool isFatalSignal(const QString& title)
{
    static const QStringList fatal = {QStringLiteral("SIGSEGV"), QStringLiteral("SIGBUS"),  QStringLiteral("SIGILL"),
                                      QStringLiteral("SIGFPE"),  QStringLiteral("SIGABRT"), QStringLiteral("SIGTRAP"),
                                      QStringLiteral("SIGSYS")};
    return fatal.contains(title);
}

// Refusing a symbol costs only the name, not the frame. The test for "0x" is needed because the
// pattern would accept those characters. An empty symbol fails the pattern and becomes none.
std::optional<QString> symbolOf(const std::optional<QString>& symbol)
{
    if (!symbol || symbol->size() > 130 || symbol->contains(u"://") || symbol->contains(u"0x")) return std::nullopt;
    if (!passes(symbol, symbolPattern())) return std::nullopt;
    return symbol;
}

// A value of another type counts as missing: a build written as the number 42 is not turned into
// text.
std::optional<QString> textAt(const json& object, const char* key)
{
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// Gives a shared null value for a missing member, so lookups can be chained without a test at each
// step. Otherwise the reference points into `object`, which must stay alive and unchanged while it
// is used.
const json& memberOf(const json& object, const char* key)
{
    static const json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// Presence decides, not content: an empty first text still wins over the second.
std::optional<QString> either(std::optional<QString> first, std::optional<QString> second)
{
    return first ? first : second;
}

std::optional<Parts> jsonForm(const QString& text)
{
    if (!text.startsWith(u'{')) return std::nullopt;
    const std::string utf8 = text.toStdString();
    json header = json::object();
    // Parsing without exceptions gives a discarded value on failure, which is not an object. A
    // report made of a header line and then a body fails as one document, since text follows the
    // first object, and is then split at the first line break.
    json body = json::parse(utf8, nullptr, false);
    if (!body.is_object()) {
        const auto newline = utf8.find('\n');
        if (newline == std::string::npos) return std::nullopt;
        header = json::parse(utf8.substr(0, newline), nullptr, false);
        body = json::parse(utf8.substr(newline + 1), nullptr, false);
        if (!header.is_object() || !body.is_object()) return std::nullopt;
    }
    const json& bundle = memberOf(body, "bundleInfo");
    if (either(textAt(bundle, "CFBundleIdentifier"), textAt(header, "bundleID")) != bundleIdentifier)
        return std::nullopt;
    if (either(textAt(body, "procName"), textAt(header, "app_name")) != processName) return std::nullopt;
    const json& threads = memberOf(body, "threads");
    const json& images = memberOf(body, "usedImages");
    const auto arrayOfObjects = [](const json& value) {
        return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_object(); });
    };
    if (!arrayOfObjects(threads) || !arrayOfObjects(images)) return std::nullopt;
    const json* thread = nullptr;
    // The first thread marked with a true boolean wins; "faultingThread" is read only when none is
    // marked.
    for (const json& candidate : threads) {
        if (memberOf(candidate, "triggered") == json(true)) {
            thread = &candidate;
            break;
        }
    }
    if (!thread) {
        const json& index = memberOf(body, "faultingThread");
        if (!index.is_number_integer()) return std::nullopt;
        const auto i = index.get<std::int64_t>();
        // With three threads only 0 to 2 may index the array; an empty array has no acceptable
        // index.
        if (i < 0 || i >= std::int64_t(threads.size())) return std::nullopt;
        thread = &threads[std::size_t(i)];
    }
    const json& frames = memberOf(*thread, "frames");
    if (!arrayOfObjects(frames)) return std::nullopt;

    Parts parts;
    for (std::size_t i = 0; i < frames.size() && i < 60; ++i) {
        const json& frame = frames[i];
        const json& index = memberOf(frame, "imageIndex");
        if (!index.is_number_integer()) continue;
        const auto image = index.get<std::int64_t>();
        if (image < 0 || image >= std::int64_t(images.size())) continue;
        const std::optional<QString> module = textAt(images[std::size_t(image)], "name");
        if (!passes(module, modulePattern())) continue;
        const json& offset = memberOf(frame, "imageOffset");
        if (!offset.is_number_unsigned() && !(offset.is_number_integer() && offset.get<std::int64_t>() >= 0)) continue;
        parts.frames.push_back({*module, offset.get<quint64>(), symbolOf(textAt(frame, "symbol"))});
    }
    const std::optional<QString> type = textAt(memberOf(body, "exception"), "type");
    parts.title = passes(type, titlePattern()) ? *type : QStringLiteral("Plantage");
    parts.version = either(textAt(bundle, "CFBundleShortVersionString"), textAt(header, "app_version"));
    parts.build = either(textAt(bundle, "CFBundleVersion"), textAt(header, "build_version"));
    parts.system = textAt(memberOf(body, "osVersion"), "train");
    parts.date = either(textAt(body, "captureTime"), textAt(header, "timestamp"));
    return parts;
}

QString trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

// The digits are tested first because toULongLong would also take a sign or surrounding blanks.
// Twenty digits are the length of the largest 64-bit value, 18446744073709551615; a larger number
// of that length fails in the conversion.
std::optional<quint64> decimal(const QString& text)
{
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "  12 symbol (module + 1234) [0x...]": a sample count, the symbol, the module and offset.
std::optional<Frame> hangFrame(const QString& line)
{
    static const QRegularExpression place(QStringLiteral(" \\([A-Za-z0-9._-]{1,65} \\+ [0-9]{1,16}\\)"));
    static const QRegularExpression count(QStringLiteral("^\\*?\\d+\\s+"));
    const QString trimmed = trimmedBlanks(line);
    const QRegularExpressionMatch match = place.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    // For "12 start (libc.so.6 + 1234)" the match is " (libc.so.6 + 1234)"; dropping two
    // characters in front and one behind leaves "libc.so.6 + 1234", which splits into three
    // pieces.
    const QString inside = match.captured().mid(2).chopped(1);
    const QStringList pieces = inside.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 3 || pieces[1] != u"+") return std::nullopt;
    if (!passes(pieces[0], modulePattern())) return std::nullopt;
    const auto offset = decimal(pieces[2]);
    if (!offset) return std::nullopt;
    QString symbol = trimmed.left(match.capturedStart());
    // What stands before the match is "12 start"; removing the count leaves "start".
    symbol.remove(count);
    return Frame{pieces[0], *offset, symbolOf(symbol)};
}

// "3   zelvochat   0x55d0c3a1b2c4 symbol + 1234".
std::optional<Frame> crashFrame(const QString& line)
{
    static const QRegularExpression fields(QStringLiteral("^\\s*(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(.+)$"));
    static const QRegularExpression plusOffset(QStringLiteral(" \\+ \\d+$"));
    const QRegularExpressionMatch match = fields.match(line);
    if (!match.hasMatch() || !decimal(match.captured(1))) return std::nullopt;
    const QString module = match.captured(2);
    if (!passes(module, modulePattern()) || !match.captured(3).startsWith(u"0x")) return std::nullopt;
    const QString rest = match.captured(4);
    const QStringList pieces = rest.split(u' ', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    // "symbol + 1234" gives its last piece, 1234, as the offset; the pattern below then cuts " +
    // 1234" to leave the symbol.
    const auto offset = decimal(pieces.back());
    if (!offset) return std::nullopt;
    QString symbol = rest;
    symbol.remove(plusOffset);
    return Frame{module, *offset, symbolOf(symbol)};
}

std::optional<Parts> plainForm(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = text.split(breaks, Qt::SkipEmptyParts);
    // Finds the first line that begins with the label, looking at no more than the first 70
    // non-empty lines.
    const auto field = [&](const QString& label) -> std::optional<QString> {
        for (qsizetype i = 0; i < lines.size() && i < 70; ++i)
            if (lines[i].startsWith(label)) return trimmedBlanks(QStringView(lines[i]).mid(label.size()));
        return std::nullopt;
    };
    const std::optional<QString> process = either(field(QStringLiteral("Command:")), field(QStringLiteral("Process:")));
    // The blank and bracket admit a process number, as in "ZelvoChat [4242]", but not a longer
    // name that merely starts the same.
    if (!process || (*process != processName && !process->startsWith(processName + QStringLiteral(" ["))))
        return std::nullopt;
    if (field(QStringLiteral("Identifier:")) != bundleIdentifier) return std::nullopt;

    Parts parts;
    const std::optional<QString> event = field(QStringLiteral("Event:"));
    const QString eventWord = event ? event->toLower() : QString();
    if (eventWord == u"hang" || eventWord == u"spin") {
        parts.title = QStringLiteral("Blocage");
    } else if (eventWord == u"cpu usage") {
        parts.title = QStringLiteral("Utilisation CPU");
    } else {
        const std::optional<QString> type = field(QStringLiteral("Exception Type:"));
        // Only the first word is used: "SIGSEGV (SEGV_MAPERR)" gives "SIGSEGV". A blank value
        // gives an empty word, which fails the pattern.
        const std::optional<QString> word =
            type ? std::optional(type->split(u' ', Qt::SkipEmptyParts).value(0)) : std::nullopt;
        parts.title = passes(word, titlePattern()) ? *word : QStringLiteral("Diagnostic Linux");
    }
    if (const auto version = field(QStringLiteral("Version:"))) {
        static const QRegularExpression separators(QStringLiteral("[ ()]"));
        const QStringList pieces = version->split(separators, Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) parts.version = pieces[0];
        if (pieces.size() > 1) parts.build = pieces[1];
    }
    parts.system = field(QStringLiteral("OS Version:"));
    parts.date = field(QStringLiteral("Date/Time:"));

    const auto heaviest = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(u"Heaviest stack for the main thread");
    });
    // This section wins over a crashed thread, and its report is never marked as a crash, whatever
    // the title.
    if (heaviest != lines.end()) {
        parts.crashedStack = false;
        std::vector<Frame> frames;
        int taken = 0;
        for (auto it = heaviest + 1; it != lines.end() && taken < 120 && !it->startsWith(u"Process:"); ++it, ++taken)
            if (auto frame = hangFrame(*it)) frames.push_back(std::move(*frame));
        // Keeps the end of the list: of 40 frames, numbers 26 to 40 stay.
        if (frames.size() > 15) frames.erase(frames.begin(), frames.end() - 15);
        parts.frames = std::move(frames);
        return parts;
    }
    const auto crashed = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(u"Thread ") && line.contains(u" Crashed");
    });
    if (crashed == lines.end()) return std::nullopt;
    int taken = 0;
    for (auto it = crashed + 1; it != lines.end() && taken < 45; ++it, ++taken) {
        if (it->startsWith(u"Thread ") || it->startsWith(u"Binary Images:")) break;
        if (auto frame = crashFrame(*it)) parts.frames.push_back(std::move(*frame));
    }
    return parts;
}

// Takes the first 12 frames and, when none of them is in our modules, the first later one that is,
// so up to 13. Without a frame there is no excerpt; `fromText` then goes on to the plain form, or
// gives up if that was the one tried.
std::optional<MacDiagnosticReport> excerptOf(const Parts& parts)
{
    std::vector<Frame> selected(parts.frames.begin(),
                                parts.frames.begin() + std::min<std::size_t>(12, parts.frames.size()));
    if (std::none_of(selected.begin(), selected.end(), [](const Frame& f) { return isOwnModule(f.module); })) {
        const auto own = std::find_if(parts.frames.begin() + qsizetype(selected.size()), parts.frames.end(),
                                      [](const Frame& f) { return isOwnModule(f.module); });
        if (own != parts.frames.end()) selected.push_back(*own);
    }
    if (selected.empty()) return std::nullopt;
    QStringList lines{QStringLiteral("Linux · ") + parts.title};
    if (passes(parts.version, versionPattern())) {
        QString line = QStringLiteral("ZelvoChat ") + *parts.version;
        if (passes(parts.build, buildPattern())) line += QStringLiteral(" (") + *parts.build + u')';
        lines << line;
    }
    if (passes(parts.system, systemPattern())) lines << QStringLiteral("Système ") + *parts.system;
    if (passes(parts.date, datePattern())) lines << QStringLiteral("Date ") + *parts.date;
    lines << QStringLiteral("Pile d’appels");
    for (const Frame& frame : selected) {
        const QString place = frame.module + QStringLiteral(" + ") + QString::number(frame.offset);
        lines << (frame.symbol ? *frame.symbol + QStringLiteral(" [") + place + u']' : place);
    }
    // Cut by code points rather than UTF-16 units, so the limit cannot split a surrogate pair.
    QList<uint> scalars = lines.join(u'\n').toUcs4();
    if (scalars.size() > MacDiagnosticReport::maximumExcerpt) scalars.resize(MacDiagnosticReport::maximumExcerpt);
    const QString excerpt = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
    return MacDiagnosticReport{excerpt, parts.crashedStack && isFatalSignal(parts.title)};
}

struct Candidate {
    QString path;
    QDateTime modified;
};

std::vector<Candidate> candidatesIn(const QString& folder)
{
    static const QStringList extensions = {QStringLiteral("ips"), QStringLiteral("hang"), QStringLiteral("spin"),
                                           QStringLiteral("crash"), QStringLiteral("txt")};
    std::vector<Candidate> out;
    // QDir::System also lists pipes, sockets and broken links, which `fromFile` turns away. A
    // folder that does not exist gives an empty list.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::System, QDir::NoSort)) {
        if (!entry.fileName().startsWith(u"ZelvoChat") || !extensions.contains(entry.suffix().toLower())) continue;
        const QDateTime modified = entry.lastModified().toUTC();
        if (modified.isValid()) out.push_back({entry.absoluteFilePath(), modified});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    return out;
}

} // namespace

MacDiagnosticReport::ReadError::ReadError(Kind kind)
    : std::runtime_error(kind == Kind::unreadable     ? "unreadable report"
                         : kind == Kind::unrecognized ? "unrecognized report"
                                                      : "no recent report"),
      kind_(kind)
{}

QString MacDiagnosticReport::reportsDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is passed over like an unset variable.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zelvochat/DiagnosticReports");
}

MacDiagnosticReport MacDiagnosticReport::fromText(const QString& text)
{
    if (text.toUtf8().size() > maximumBytes) throw ReadError(ReadError::Kind::unreadable);
    QString trimmed = text;
    // The byte order mark is not white space to isSpace, and left in front it would keep
    // `jsonForm` from seeing its opening brace.
    const auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    qsizetype start = 0;
    qsizetype end = trimmed.size();
    while (start < end && blank(trimmed[start]))
        ++start;
    while (end > start && blank(trimmed[end - 1]))
        --end;
    trimmed = trimmed.mid(start, end - start);
    std::optional<Parts> parts = jsonForm(trimmed);
    std::optional<MacDiagnosticReport> report = parts ? excerptOf(*parts) : std::nullopt;
    if (!report) {
        parts = plainForm(trimmed);
        if (parts) report = excerptOf(*parts);
    }
    if (!report) throw ReadError(ReadError::Kind::unrecognized);
    return *report;
}

// Throws ReadError for a link or for content that cannot be used, and std::system_error when the
// opening fails in another way; the folder searches catch both.
MacDiagnosticReport MacDiagnosticReport::fromFile(const QString& path)
{
    // Opened without following a link, then checked on the descriptor: no name can be swapped for
    // a link between a check and the opening.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) throw ReadError(ReadError::Kind::unreadable);
        throw std::system_error(errno, std::generic_category(), "cannot open the report");
    }
    struct stat status {};
    // O_NONBLOCK lets a pipe open without waiting for a writer, so it gets this far and is refused
    // as not being a regular file.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw ReadError(ReadError::Kind::unreadable);
    }
    QByteArray bytes(qsizetype(std::min<off_t>(status.st_size, maximumBytes)), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += n;
    }
    ::close(fd);
    // The array was not initialised, so the part that no read filled must go, for instance when
    // the file shrank or a read failed.
    bytes.truncate(filled);
    if (bytes.isEmpty()) throw ReadError(ReadError::Kind::unreadable);
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Naming QString runs the conversion here; `hasError` can report nothing before it has run.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw ReadError(ReadError::Kind::unreadable);
    return fromText(text);
}

MacDiagnosticReport MacDiagnosticReport::latest(const QString& folder, CancellationToken cancellation)
{
    const std::vector<Candidate> candidates = candidatesIn(folder);
    for (std::size_t i = 0; i < candidates.size() && i < 16; ++i) {
        // Outside the try, so a cancellation ends the search and is not passed over like a bad
        // file.
        cancellation.throwIfCancelled();
        try {
            return fromFile(candidates[i].path);
        } catch (const ReadError&) {
        } catch (const std::system_error&) {
        }
    }
    throw ReadError(ReadError::Kind::noRecentReport);
}

std::optional<MacDiagnosticReport::Found>
MacDiagnosticReport::latestCrash(const QDateTime& since, const QString& folder, CancellationToken cancellation)
{
    for (const Candidate& candidate : candidatesIn(folder)) {
        // Strictly later, so passing back the `modified` of a report already found does not find
        // it again. Unlike `latest`, this search has no limit on the files it opens.
        if (candidate.modified <= since) continue;
        cancellation.throwIfCancelled();
        try {
            MacDiagnosticReport report = fromFile(candidate.path);
            if (report.isCrash) return Found{std::move(report), candidate.modified, candidate.path};
        } catch (const ReadError&) {
        } catch (const std::system_error&) {
        }
    }
    return std::nullopt;
}

} // namespace parlume
