/*
 * Holds the settings as one JSON object in memory and mirrors it to a file. The constructor reads
 * the file once through load(); afterwards reads are answered from memory, while store() and
 * remove() rewrite the whole file through save(). Lookups of a key go through find(), which treats
 * a null as absent. A failed save keeps the new value in memory, records the reason in
 * lastSaveError_ and still lets changed go out, so listeners follow memory and not the disk.
 */
#include "ParlumeCore/Settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace parlume {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::string keyText(const QString& key)
{
    return key.toStdString();
}

// Keeps the unreadable file's bytes beside it before anything can replace it. A copy from an
// earlier failure is replaced: the file being set aside now is the more recent one.
void setAsideCorruptFile(const QString& path)
{
    const QString copy = path + QStringLiteral(".corrupt");
    // QFile::copy does not overwrite, so an earlier copy has to go first or the new one would
    // fail.
    QFile::remove(copy);
    if (QFile::copy(path, copy)) QFile::setPermissions(copy, kOwnerOnly);
}

} // namespace

SettingsStore::SettingsStore(QObject* parent) : SettingsStore(defaultFilePath(), parent) {}

SettingsStore::SettingsStore(const QString& filePath, QObject* parent) : QObject(parent), filePath_(filePath)
{
    load();
}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::standard()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    static SettingsStore instance;
    return instance;
}

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/settings.json");
}

void SettingsStore::load()
{
    values_ = Json::object();
    QFile file(filePath_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAsideCorruptFile(filePath_);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    try {
        Json parsed = parseJson(bytes);
        // Text such as [1,2] parses but is no object, so it falls through to the same set-aside as
        // malformed JSON.
        if (parsed.is_object()) {
            values_ = std::move(parsed);
            return;
        }
    } catch (const DecodingError&) {
    }
    setAsideCorruptFile(filePath_);
}

const Json* SettingsStore::find(const QString& key) const
{
    const auto it = values_.find(keyText(key));
    if (it == values_.end() || it->is_null()) return nullptr;
    // The pointer refers into values_ and is good only until the next write, so callers copy the
    // value out before they return.
    return &*it;
}

std::optional<Json> SettingsStore::rawValue(const QString& key) const
{
    if (const Json* stored = find(key)) return *stored;
    return std::nullopt;
}

bool SettingsStore::contains(const QString& key) const
{
    return find(key) != nullptr;
}

QStringList SettingsStore::keys() const
{
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (!it->is_null()) out.append(QString::fromStdString(it.key()));
    }
    return out;
}

void SettingsStore::store(const QString& key, Json value)
{
    if (value.is_null()) {
        remove(key);
        return;
    }
    const std::string k = keyText(key);
    const auto it = values_.find(k);
    // Json's == calls 1 and 1.0 equal; a change of type is a change of what is stored.
    if (it != values_.end() && it->type() == value.type() && *it == value) return;
    values_[k] = std::move(value);
    save();
    Q_EMIT changed(key);
}

void SettingsStore::remove(const QString& key)
{
    const auto it = values_.find(keyText(key));
    if (it == values_.end()) return;
    // A null that came from the file is erased and saved without a signal, because readers already
    // saw the key as absent.
    const bool wasStored = !it->is_null();
    values_.erase(it);
    save();
    if (wasStored) Q_EMIT changed(key);
}

bool SettingsStore::save()
{
    const QFileInfo info(filePath_);
    if (!QDir().mkpath(info.absolutePath())) {
        lastSaveError_ = QStringLiteral("cannot create folder ") + info.absolutePath();
        return false;
    }
    // QSaveFile writes to a temporary file and swaps it in at commit(), so a failure before that
    // leaves the previous settings file intact.
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        lastSaveError_ = file.errorString();
        return false;
    }
    // Before any byte is written: preferences say whom this user talks to and when, which no
    // other account on the machine should read.
    file.setPermissions(kOwnerOnly);
    const QByteArray bytes = dumpJson(values_);
    // A short write skips commit() altogether, since || stops at the first true operand.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        lastSaveError_ = file.errorString();
        file.cancelWriting();
        return false;
    }
    lastSaveError_.clear();
    return true;
}

} // namespace parlume

#include "moc_SettingsStore.cpp"
