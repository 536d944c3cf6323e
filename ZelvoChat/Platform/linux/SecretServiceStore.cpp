#include "ZelvoChat/Platform/linux/SecretServiceStore.h"

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Build/Logging.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace zelvo {

namespace {

const SecretSchema schema = {
    "fr.parlume.zelvochat.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// What a call on the worker thread hands back: its value, or the status of its failure.
template <typename R>
struct Outcome {
    R value{};
    std::int32_t status = 0;
};

std::int32_t statusOf(const GError* error)
{
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return static_cast<std::int32_t>(SecretStatus::locked);
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return static_cast<std::int32_t>(SecretStatus::timedOut);
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
            return static_cast<std::int32_t>(SecretStatus::notAvailable);
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return static_cast<std::int32_t>(SecretStatus::accessDenied);
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_REPLY:
            return static_cast<std::int32_t>(SecretStatus::timedOut);
        default:
            break;
        }
    }
    // No session bus at all (no address, nothing to autolaunch) fails in GIO itself.
    if (error->domain == G_IO_ERROR) return static_cast<std::int32_t>(SecretStatus::notAvailable);
    return static_cast<std::int32_t>(SecretStatus::failed);
}

// Owners of GLib references for the length of one call.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error) g_error_free(error);
    }
    std::int32_t status() const { return statusOf(error); }
};

// The profile whose items this process reads and writes; empty for the default one, whose items
// carry no "profile" attribute. Set once at start-up, before any call.
QByteArray& currentProfile()
{
    static QByteArray profile;
    return profile;
}

struct Attributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    Attributes(const QString& service, const QString* name)
    {
        g_hash_table_insert(table, const_cast<char*>("service"), g_strdup(service.toUtf8().constData()));
        if (name) g_hash_table_insert(table, const_cast<char*>("account"), g_strdup(name->toUtf8().constData()));
        if (!currentProfile().isEmpty())
            g_hash_table_insert(table, const_cast<char*>("profile"), g_strdup(currentProfile().constData()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    std::vector<SecretItem*> all() const
    {
        std::vector<SecretItem*> out;
        for (GList* l = items; l; l = l->next)
            out.push_back(SECRET_ITEM(l->data));
        return out;
    }
};

template <typename T>
struct ObjectRef {
    T* object = nullptr;
    ~ObjectRef()
    {
        if (object) g_object_unref(object);
    }
};

// The item that wins when a race left two of one name: the oldest, then the first by object path,
// the same choice in every process.
SecretItem* firstItem(const std::vector<SecretItem*>& items)
{
    return *std::min_element(items.begin(), items.end(), [](SecretItem* a, SecretItem* b) {
        const auto ca = secret_item_get_created(a), cb = secret_item_get_created(b);
        if (ca != cb) return ca < cb;
        return std::strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(a)),
                           g_dbus_proxy_get_object_path(G_DBUS_PROXY(b))) < 0;
    });
}

QString label(const QString& name)
{
    return QStringLiteral("ZelvoChat (%1)").arg(name);
}

// The connection to the service, opened on the worker thread at its first call and kept for the
// next ones; dropped when the service went away, so that the next call connects again.
struct Connection {
    SecretService* service = nullptr;

    ~Connection() { drop(); }
    void drop()
    {
        if (service) g_object_unref(service);
        service = nullptr;
    }
};

// One call's use of the connection.
class Session {
public:
    Session(Connection& connection, GCancellable* cancellable) : cancellable_(cancellable)
    {
        if (!connection.service) {
            GErrorHolder e;
            connection.service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                          cancellable_, &e.error);
            if (!connection.service)
                status_ = e.error ? e.status() : static_cast<std::int32_t>(SecretStatus::notAvailable);
        }
        service_.object = connection.service ? SECRET_SERVICE(g_object_ref(connection.service)) : nullptr;
    }

    std::int32_t status() const { return status_; }
    SecretService* service() const { return service_.object; }
    GCancellable* cancellable() const { return cancellable_; }

    // The items named by the attributes; with `unlock`, locked ones are unlocked on the way (the
    // store may ask the user). Items still locked afterwards are returned as they are.
    std::int32_t search(const Attributes& attributes, bool unlock, bool loadSecrets, ItemList& out) const
    {
        int flags = SECRET_SEARCH_ALL;
        if (unlock) flags |= SECRET_SEARCH_UNLOCK;
        if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
        GErrorHolder e;
        out.items = secret_service_search_sync(service_.object, &schema, attributes.table,
                                               static_cast<SecretSearchFlags>(flags), cancellable_, &e.error);
        if (e.error) return e.status();
        // A search without the attribute matches every profile's items: keep only this profile's.
        for (GList* l = out.items; l;) {
            GList* next = l->next;
            GHashTable* found = secret_item_get_attributes(SECRET_ITEM(l->data));
            const auto* profile = static_cast<const char*>(g_hash_table_lookup(found, "profile"));
            const bool ours =
                currentProfile().isEmpty() ? !profile || !*profile : profile && currentProfile() == profile;
            g_hash_table_unref(found);
            if (!ours) {
                g_object_unref(l->data);
                out.items = g_list_delete_link(out.items, l);
            }
            l = next;
        }
        return 0;
    }

    // Creates the item in the default collection, unlocking the collection first (the store may
    // ask the user).
    std::int32_t create(const Attributes& attributes, const QString& name, const QByteArray& value,
                        ObjectRef<SecretItem>& out) const
    {
        ObjectRef<SecretCollection> collection;
        {
            GErrorHolder e;
            collection.object = secret_collection_for_alias_sync(service_.object, SECRET_COLLECTION_DEFAULT,
                                                                 SECRET_COLLECTION_NONE, cancellable_, &e.error);
            if (!collection.object) return e.error ? e.status() : static_cast<std::int32_t>(SecretStatus::notAvailable);
        }
        if (secret_collection_get_locked(collection.object)) {
            GList objects{collection.object, nullptr, nullptr};
            GErrorHolder e;
            secret_service_unlock_sync(service_.object, &objects, cancellable_, nullptr, &e.error);
            if (e.error) return e.status();
            if (secret_collection_get_locked(collection.object)) return static_cast<std::int32_t>(SecretStatus::locked);
        }
        SecretValue* secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
        GErrorHolder e;
        const QByteArray itemLabel = label(name).toUtf8();
        out.object = secret_item_create_sync(collection.object, &schema, attributes.table, itemLabel.constData(),
                                             secret, SECRET_ITEM_CREATE_NONE, cancellable_, &e.error);
        secret_value_unref(secret);
        if (!out.object) return e.error ? e.status() : static_cast<std::int32_t>(SecretStatus::failed);
        return 0;
    }

    std::int32_t remove(SecretItem* item) const
    {
        GErrorHolder e;
        if (secret_item_delete_sync(item, cancellable_, &e.error)) return 0;
        if (e.error && e.error->domain == SECRET_ERROR && e.error->code == SECRET_ERROR_NO_SUCH_OBJECT) return 0;
        return e.error ? e.status() : static_cast<std::int32_t>(SecretStatus::failed);
    }

private:
    GCancellable* cancellable_;
    ObjectRef<SecretService> service_;
    std::int32_t status_ = 0;
};

bool anyLocked(const std::vector<SecretItem*>& items)
{
    return std::any_of(items.begin(), items.end(), [](SecretItem* item) { return secret_item_get_locked(item); });
}

constexpr auto lockedStatus = static_cast<std::int32_t>(SecretStatus::locked);

// Removes the item `name` of the service, or every item of it without a name. Locked items are
// unlocked first; when one stays locked nothing is removed and the call fails with `locked`.
Outcome<bool> removeMatching(Connection& connection, GCancellable* cancellable, const QString& service,
                             const QString* name)
{
    Outcome<bool> out;
    Session session(connection, cancellable);
    if ((out.status = session.status())) return out;
    ItemList found;
    if ((out.status = session.search(Attributes(service, name), true, false, found))) return out;
    const auto items = found.all();
    if (anyLocked(items)) {
        out.status = lockedStatus;
        return out;
    }
    for (SecretItem* item : items) {
        if ((out.status = session.remove(item))) return out;
    }
    return out;
}

} // namespace

// The cancellables of the calls still on the worker, so that the store can stop them when it goes.
struct SecretServiceStore::Calls {
    // Touched only on the worker thread, or after it has stopped.
    Connection connection;
    std::mutex mutex;
    std::set<GCancellable*> running;

    void cancelAll()
    {
        std::lock_guard lock(mutex);
        for (GCancellable* c : running)
            g_cancellable_cancel(c);
    }
};

void SecretServiceStore::setProfile(const QString& profile)
{
    currentProfile() = profile.toUtf8();
}

SecretServiceStore::SecretServiceStore() : SecretServiceStore(Options{}) {}

SecretServiceStore::SecretServiceStore(Options options)
    : clock_(options.clock ? *options.clock : parlume::ContinuousClock::system()), timeLimit_(options.timeLimit),
      calls_(std::make_shared<Calls>())
{
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1);
}

SecretServiceStore::~SecretServiceStore()
{
    calls_->cancelAll();
    worker_.waitForDone();
}

namespace {
QCoro::Task<void> abandonAfter(parlume::ContinuousClock& clock, std::chrono::nanoseconds limit,
                               parlume::CancellationToken token, parlume::Completion<bool> finished,
                               std::shared_ptr<GCancellable> cancellable)
{
    try {
        co_await clock.sleep(limit, token);
    } catch (const parlume::CancelledError&) {
        co_return;
    }
    if (finished.resolve(false)) g_cancellable_cancel(cancellable.get());
}
} // namespace

// The callers name their job before awaiting: g++ 12 destroys a closure made inside a co_await
// expression twice.
template <typename R, typename Job>
QCoro::Task<R> SecretServiceStore::perform(const char* operation, Job job)
{
    std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), g_object_unref);
    auto calls = calls_;
    {
        std::lock_guard lock(calls->mutex);
        calls->running.insert(cancellable.get());
    }
    // The worker hands its outcome back to this thread through the event loop.
    parlume::Completion<bool> finished;
    auto outcome = std::make_shared<Outcome<R>>();
    worker_.start([job, cancellable, calls, outcome, finished, context = QPointer<QObject>(&context_)]() {
        *outcome = job(calls->connection, cancellable.get());
        if (outcome->status == static_cast<std::int32_t>(SecretStatus::notAvailable) ||
            outcome->status == static_cast<std::int32_t>(SecretStatus::timedOut))
            calls->connection.drop();
        {
            std::lock_guard lock(calls->mutex);
            calls->running.erase(cancellable.get());
        }
        QMetaObject::invokeMethod(
            context, [finished]() mutable { finished.resolve(true); }, Qt::QueuedConnection);
    });

    parlume::CancellationSource timer;
    const parlume::CancellationToken timerToken = timer.token();
    auto limit = abandonAfter(clock_, timeLimit_, timerToken, finished, cancellable);
    const bool inTime = co_await finished;
    timer.cancel();
    co_await std::move(limit);
    const std::int32_t status = inTime ? outcome->status : static_cast<std::int32_t>(SecretStatus::timedOut);
    if (status != 0) {
        qCWarning(lcSecretStore, "The secret store's %s failed: %d", operation, static_cast<int>(status));
        throw SecretStoreError(status);
    }
    co_return std::move(outcome->value);
}

QCoro::Task<std::optional<QByteArray>> SecretServiceStore::read(QString service, QString name)
{
    const auto job = [service, name](Connection& connection, GCancellable* cancellable) {
        Outcome<std::optional<QByteArray>> out;
        Session session(connection, cancellable);
        if ((out.status = session.status())) return out;
        ItemList found;
        if ((out.status = session.search(Attributes(service, &name), true, true, found))) return out;
        const auto items = found.all();
        if (items.empty()) return out;
        if (anyLocked(items)) {
            out.status = lockedStatus;
            return out;
        }
        SecretValue* value = secret_item_get_secret(firstItem(items));
        if (!value) return out; // an item without data reads as missing
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        out.value = QByteArray(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return out;
    };
    std::optional<QByteArray> value = co_await perform<std::optional<QByteArray>>("read", job);
    co_return value;
}

QCoro::Task<void> SecretServiceStore::save(QString service, QString name, QByteArray value)
{
    // The service's store call would replace every item whose attributes include these, and the
    // default profile's carry no profile: it would take over the named profiles' items. So the
    // save finds this profile's own item and sets its bytes, or creates it.
    const auto job = [service, name, value](Connection& connection, GCancellable* cancellable) {
        Outcome<bool> out;
        Session session(connection, cancellable);
        if ((out.status = session.status())) return out;
        const Attributes attributes(service, &name);
        ItemList found;
        if ((out.status = session.search(attributes, true, false, found))) return out;
        const auto items = found.all();
        if (items.empty()) {
            ObjectRef<SecretItem> created;
            out.status = session.create(attributes, name, value, created);
            return out;
        }
        if (anyLocked(items)) {
            out.status = lockedStatus;
            return out;
        }
        SecretItem* kept = firstItem(items);
        {
            SecretValue* secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
            GErrorHolder e;
            const bool stored = secret_item_set_secret_sync(kept, secret, cancellable, &e.error);
            secret_value_unref(secret);
            if (!stored) {
                out.status = e.error ? e.status() : static_cast<std::int32_t>(SecretStatus::failed);
                return out;
            }
        }
        // A race of two writers may have left a second item of the name: the saved one stays alone.
        for (SecretItem* item : items) {
            if (item == kept) continue;
            if ((out.status = session.remove(item))) return out;
        }
        return out;
    };
    co_await perform<bool>("save", job);
}

QCoro::Task<SecretStore::AddResult> SecretServiceStore::add(QString service, QString name, QByteArray value)
{
    const auto job = [service, name, value](Connection& connection, GCancellable* cancellable) {
        Outcome<AddResult> out{AddResult::duplicate};
        Session session(connection, cancellable);
        if ((out.status = session.status())) return out;
        const Attributes attributes(service, &name);
        ItemList existing;
        if ((out.status = session.search(attributes, false, false, existing))) return out;
        if (existing.items) return out;

        ObjectRef<SecretItem> created;
        if ((out.status = session.create(attributes, name, value, created))) return out;

        // Another process may have added the same name meanwhile: the oldest item stays.
        ItemList now;
        if ((out.status = session.search(attributes, false, false, now))) return out;
        const auto items = now.all();
        const char* ours = g_dbus_proxy_get_object_path(G_DBUS_PROXY(created.object));
        if (items.size() > 1 && std::strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(firstItem(items))), ours) != 0) {
            out.status = session.remove(created.object);
            return out;
        }
        out.value = AddResult::added;
        return out;
    };
    AddResult result = co_await perform<AddResult>("add", job);
    co_return result;
}

QCoro::Task<void> SecretServiceStore::remove(QString service, QString name)
{
    const auto job = [service, name](Connection& connection, GCancellable* cancellable) {
        return removeMatching(connection, cancellable, service, &name);
    };
    co_await perform<bool>("remove", job);
}

QCoro::Task<void> SecretServiceStore::removeAll(QString service)
{
    const auto job = [service](Connection& connection, GCancellable* cancellable) {
        return removeMatching(connection, cancellable, service, nullptr);
    };
    co_await perform<bool>("removeAll", job);
}

QCoro::Task<QStringList> SecretServiceStore::names(QString service)
{
    const auto job = [service](Connection& connection, GCancellable* cancellable) {
        Outcome<QStringList> out;
        Session session(connection, cancellable);
        if ((out.status = session.status())) return out;
        ItemList found;
        if ((out.status = session.search(Attributes(service, nullptr), false, false, found))) return out;
        for (SecretItem* item : found.all()) {
            GHashTable* attributes = secret_item_get_attributes(item);
            if (const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account")))
                out.value.append(QString::fromUtf8(account));
            g_hash_table_unref(attributes);
        }
        return out;
    };
    QStringList accounts = co_await perform<QStringList>("names", job);
    co_return accounts;
}

} // namespace zelvo
