#pragma once

// The update cycle's own steps, apart from the windows that show them: the feed address this build
// reads, the appcast's first item, and the confirmation of an accepted update. Accepting an offer
// does not install it: the driver answers "dismiss", then a second check that no cache can answer
// (the query item "check" with a fresh key) must offer a version at least as new before anything
// is downloaded. An offer found by a check the user did not start waits until the application is
// active.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace zelvo::updates {

// The first item of an appcast: its build ("version" in the feed's namespace), its short version,
// whether it offers nothing to download, the archive's address and declared length, and the
// signed manifest with its Ed25519 signature (both base64 in the feed).
struct AppcastItem {
    std::int64_t build = 0;
    QString version;
    bool informationOnly = false;
    QUrl archive;
    qint64 length = 0;
    QByteArray manifest;
    QByteArray signature;
};

// The appcast's namespace for the elements of its items.
inline constexpr const char* appcastNamespace = "https://parlume.fr/xml/zelvochat-updates";

// The first item of the channel, read from its direct children only; none when the feed is not
// well-formed XML or has no item with a build and a version.
std::optional<AppcastItem> firstAppcastItem(const QByteArray& feed);

// A build number as the build writes it: optional sign, digits only, within 64 bits.
std::optional<std::int64_t> parseBuildNumber(const QString& text);

class ReleaseDriver {
public:
    enum class Choice {
        install,
        skip,
        dismiss
    };
    enum class Stage {
        notDownloaded,
        downloaded,
        installing
    };
    struct OfferState {
        bool userStarted = false;
        Stage stage = Stage::notDownloaded;
    };

    struct Confirmation {
        enum class Kind {
            none,
            accepted,
            checking,
            installing
        };
        Kind kind = Kind::none;
        // accepted and checking: the version the user chose.
        QString minimum;
        // checking: the key of the verification check and whether its appcast loaded.
        QUuid cacheKey;
        bool loaded = false;
    };

    // What the cycle does with an offer.
    enum class Offer {
        // Wait until the application becomes active, then offer again.
        defer,
        // Show the offer; the user's choice goes through userChose().
        show,
        // The verification check confirmed the accepted version: install without asking.
        install,
        // The verification check did not confirm it: dismiss and say so.
        notVerified,
    };

    ReleaseDriver(QString configuredFeed, QString buildText);

    const Confirmation& confirmation() const { return confirmation_; }

    // The feed address of this build, with the verification check's key while it runs; none when
    // the configured feed or the build number cannot give one.
    std::optional<QUrl> feedAddress() const;
    void appcastDidLoad();
    Offer offerUpdate(const AppcastItem& item, OfferState state, bool applicationActive);
    // The user's answer to a shown offer; returns the choice passed on to the cycle.
    Choice userChose(Choice choice, const AppcastItem& item, OfferState state);
    // A check that found nothing newer: true when it was the verification check, which then
    // counts as not verified rather than "up to date".
    bool noUpdateFound();
    // End of a cycle: true when the verification check is to start now (a check as by the user).
    bool updateCycleDidFinish(bool failed, bool mayCheckNow);
    // The ready update: true when it installs and relaunches without asking.
    bool confirmInstallAndRelaunch();
    // The verification check runs silently.
    bool showsCheckInProgress() const { return confirmation_.kind != Confirmation::Kind::checking; }

private:
    QString configuredFeed_;
    QString buildText_;
    Confirmation confirmation_;
};

} // namespace zelvo::updates
