/*
 * Loads and draws one device list, either the account's own or a contact's, chosen by the
 * constructor through own_. Opening, closing or a change of relay goes through restart(), which
 * cancels the load under way and starts load() with a new token. load() stores the relay's answer,
 * and draw() turns it into rows that redraw() can rebuild later without asking again. loading()
 * and message() derive from the same stored answer, so they need no state of their own.
 */
#include "ZelvoChat/SecurityViews/ConversationDeviceInventory.h"

#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Security/ConversationReleaseVersions.h"

#include <QLocale>

namespace zelvo {

namespace {

SecuritySheetRow rowOf(const ConversationSecurityPresentation::SoftwareLine& line)
{
    // The final false is opensDetails: a device's lines lead nowhere when clicked.
    return {line.id, line.title, line.rowDetail(), int(line.rowLevel()), false};
}

} // namespace

ConversationDeviceInventory::ConversationDeviceInventory(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), directory_(*environment_.directory),
      title_(QStringLiteral("Mes appareils"))
{
    followConfiguration();
}

// Does not follow the relay's configuration: a contact's list reads it at each load instead.
ConversationDeviceInventory::ConversationDeviceInventory(Environment environment, QString name, QUuid peer,
                                                         std::optional<QUuid> group,
                                                         std::optional<parlume::ProfileClient> displayed,
                                                         QObject* parent)
    : QObject(parent), environment_(std::move(environment)), directory_(*environment_.directory), own_(false),
      title_(QStringLiteral("Appareils de ") + name), peer_(peer), group_(group), displayed_(std::move(displayed))
{}

ConversationDeviceInventory::~ConversationDeviceInventory()
{
    // run_ is built on this source's token, so cancelling here reaches a load still waiting for
    // its answer.
    lifetime_.cancel();
}

void ConversationDeviceInventory::followConfiguration()
{
    // The own list, while open, follows the account's relay: another one lists other devices.
    connect(&directory_, &ConversationDirectory::settingsChanged, this, [this] {
        // Settings change for many reasons; only a relay other than the one last loaded from
        // starts a new load.
        if (expanded_ && configuration() != loadedWith_) restart();
    });
}

std::optional<parlume::RelayConfiguration> ConversationDeviceInventory::configuration() const
{
    if (const auto& settings = directory_.context().settings()) return settings->relayConfiguration();
    return std::nullopt;
}

void ConversationDeviceInventory::setExpanded(bool expanded)
{
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    // Closing comes through here too: it is what cancels the load under way.
    restart();
}

void ConversationDeviceInventory::restart()
{
    run_.cancel();
    // Replaced before load() starts, because load() takes its token from run_ at its first line.
    run_ = parlume::CancellationSource(lifetime_.token());
    parlume::detach(load());
    Q_EMIT changed();
}

bool ConversationDeviceInventory::loading() const
{
    // Open with neither an answer nor a failure means that one is still awaited.
    if (!expanded_) return false;
    if (own_) return !accountDevices_ && !unavailable_;
    return !contactDevices_ && !failure_;
}

QString ConversationDeviceInventory::message() const
{
    if (own_) {
        if (unavailable_) return ownUnavailableText;
        return accountDevices_ && accountDevices_->empty() ? ownEmptyText : QString();
    }
    if (failure_ && !contactDevices_) return *failure_;
    // Tests the rows, not the answer: a contact whose single reported device is the one already
    // displayed has a non-empty answer but no row, and gets this text.
    return contactDevices_ && rows_.isEmpty() ? contactEmptyText : QString();
}

QCoro::Task<void> ConversationDeviceInventory::load()
{
    // Kept in the coroutine: by the time the answer comes, run_ may hold a newer load's source or
    // be gone with the object.
    const parlume::CancellationToken token = run_.token();
    if (own_) {
        // Cleared before the test of expanded_, so closing the own list empties it, unlike a
        // contact's.
        accountDevices_.reset();
        unavailable_ = false;
        rows_.clear();
        if (!expanded_) co_return;
        // Recorded before the request, so that a settings change during the wait is compared with
        // the relay being asked.
        loadedWith_ = configuration();
        if (!loadedWith_) {
            unavailable_ = true;
            Q_EMIT changed();
            co_return;
        }
        // A plain read: nothing about this device is reported from here.
        std::optional<std::vector<parlume::AccountDevice>> devices;
        // Any exception leaves devices empty, which below becomes the unavailable state; an empty
        // vector is a valid answer and gives the "no device" text instead.
        try {
            devices = co_await parlume::AccountDevicesClient{*loadedWith_}.devices(token);
        } catch (const std::exception&) {
        }
        // Stands before any use of a member: after a cancellation this object may be destroyed, or
        // a newer load may own its state.
        if (token.isCancelled()) co_return;
        accountDevices_ = std::move(devices);
        unavailable_ = !accountDevices_;
        draw();
        Q_EMIT changed();
        co_return;
    }
    // A closed member's list keeps what it showed, hidden.
    if (!expanded_) co_return;
    contactDevices_.reset();
    failure_.reset();
    rows_.clear();
    const auto configured = configuration();
    std::optional<std::vector<parlume::FriendsClient::ConversationDevice>> devices;
    try {
        // Without a relay configuration nothing is asked, and the list ends in the same failure
        // text as a failed request.
        if (configured)
            devices = co_await parlume::FriendsClient(*configured).conversationDevices(peer_, group_, token);
    } catch (const std::exception&) {
    }
    if (token.isCancelled()) co_return;
    if (!devices) failure_ = contactUnavailableText;
    contactDevices_ = std::move(devices);
    // draw() reads contactDevices_, so it follows the assignment; its result is ignored because
    // loading has ended and changed() is due even with equal rows.
    draw();
    Q_EMIT changed();
}

void ConversationDeviceInventory::redraw()
{
    if (draw()) Q_EMIT changed();
}

bool ConversationDeviceInventory::draw()
{
    const QDateTime now = environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
    // Static, so that the reference below can bind to it when the environment has no catalogue.
    static const std::optional<Catalog> noCatalog;
    const std::optional<Catalog>& catalog = environment_.catalog ? *environment_.catalog : noCatalog;
    const auto& published = ConversationReleaseVersions::shared().versions();
    QList<SecurityDeviceRow> rows;
    if (accountDevices_) {
        for (const parlume::AccountDevice& device : *accountDevices_) {
            // The device that runs this application shows what this computer reports now.
            std::optional<parlume::ProfileClient> report = device.client;
            if (device.current && environment_.ownReport) {
                // If this computer gives no report, the one the relay holds stays in place.
                if (auto own = environment_.ownReport()) report = std::move(own);
            }
            rows.append(deviceRow(device.displayName(), report, device.platform, device.current,
                                  device.suspended.value_or(false), true, now, catalog, published));
        }
    }
    // Only one of the two answers is ever filled, since load() follows own_. Contacts' rows pass
    // false for current, suspended and own account, so none shows the missing browser note.
    if (contactDevices_) {
        const auto shown =
            displayed_ ? parlume::FriendsClient::ConversationDevice::removingOwnDevice(*contactDevices_, *displayed_)
                       : *contactDevices_;
        for (const auto& device : shown)
            rows.append(deviceRow(device.label(), device.client, device.platform, false, false, false, now, catalog,
                                  published));
    }
    // Equal rows are left alone, so a periodic redraw() does not make the views rebuild their
    // delegates for nothing.
    if (rows == rows_) return false;
    rows_ = std::move(rows);
    return true;
}

SecurityDeviceRow ConversationDeviceInventory::deviceRow(const QString& name,
                                                         const std::optional<parlume::ProfileClient>& client,
                                                         const std::optional<QString>& platform, bool isCurrent,
                                                         bool isSuspended, bool isOwnAccount, const QDateTime& now,
                                                         const std::optional<Catalog>& catalog,
                                                         const ConversationSecurityPresentation::Published& published)
{
    SecurityDeviceRow row;
    row.name = name;
    row.suspended = isSuspended;
    // Left empty when it equals the name, so that a device named after its model does not show the
    // same text twice.
    if (client && client->hardwareModel && *client->hardwareModel != name) row.model = *client->hardwareModel;
    if (!client) {
        row.versionsNote = QStringLiteral("Versions non communiquées");
    } else {
        // A missing platform is not "web", so the application is then checked against the
        // published versions.
        const bool web = platform == QLatin1String("web");
        for (const auto& line : ConversationSecurityPresentation::softwareLines(
                 client, QString(), QStringLiteral("device"), isCurrent, now, false, !web, catalog, published))
            row.lines.append(rowOf(line));
        if (const auto browser = ConversationSecurityPresentation::browserLine(*client, QString(),
                                                                               QStringLiteral("browser"), now, catalog))
            row.lines.append(rowOf(*browser));
        else if (isOwnAccount)
            row.browserNote = QStringLiteral("Version du navigateur non communiquée");
    }
    // The current device says so and shows no date, even when its report carries one.
    const std::optional<QDateTime> reported = client ? client->reportedDate(now) : std::nullopt;
    if (isCurrent)
        row.activity = QStringLiteral("Cet appareil");
    else if (reported)
        row.activity = QStringLiteral("Dernière activité signalée le ") +
                       QLocale().toString(parlume::inLocalZone(*reported), QLocale::ShortFormat);
    else
        row.activity = QStringLiteral("Dernière activité non disponible");
    return row;
}

} // namespace zelvo

#include "moc_ConversationDeviceInventory.cpp"
