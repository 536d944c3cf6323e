#pragma once

// The link cards under a message's text: one per link that gets a preview (the first two distinct
// web links), each with the site icon, the page title, the host and the path. A click opens the
// link in the browser, except on a link to a video of the video site, whose card turns into a
// player in place until "Fermer le lecteur". A card shows nothing until the link card cache has
// its data, and nothing at all for a link without one.

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Bubble/LinkCardFetch.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelvo {

class LinkCardCache;

// The links of one message that get a card.
class MessageLinkPreviews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY linksChanged)
    Q_PROPERTY(QStringList links READ links NOTIFY linksChanged)

public:
    using QObject::QObject;
    QString text() const { return text_; }
    void setText(const QString& text);
    QStringList links() const { return links_; }

Q_SIGNALS:
    void linksChanged();

private:
    QString text_;
    QStringList links_;
};

// Whether a text has a link that gets a card, asked before a row makes its cards.
class MessageLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE bool anyCard(const QString& text) const;
};

class MessageLinkCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    // The message's expiry: nothing about the link outlives it. Invalid: it does not expire.
    Q_PROPERTY(QDateTime expiresAt READ expiresAt WRITE setExpiresAt NOTIFY urlChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY dataChanged)
    Q_PROPERTY(QString title READ title NOTIFY dataChanged)
    Q_PROPERTY(QString hostLabel READ hostLabel NOTIFY urlChanged)
    Q_PROPERTY(QString pathLabel READ pathLabel NOTIFY urlChanged)
    // The player shows in place of the card row.
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // The page the player loads, and the one address it may show (with its frames).
    Q_PROPERTY(QString playerPage READ playerPage NOTIFY urlChanged)
    Q_PROPERTY(QUrl playerBase READ playerBase CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)

public:
    explicit MessageLinkCard(QObject* parent = nullptr);
    ~MessageLinkCard() override;

    QUrl url() const { return url_; }
    void setUrl(const QUrl& url);
    QDateTime expiresAt() const { return expiresAt_; }
    void setExpiresAt(const QDateTime& expiresAt);
    bool hasData() const { return data_.has_value(); }
    QString title() const { return data_ ? data_->title : QString(); }
    QImage favicon() const { return data_ ? data_->favicon : QImage(); }
    QString hostLabel() const { return hostLabel(url_); }
    QString pathLabel() const { return pathLabel(url_); }
    bool playing() const { return playing_; }
    QString playerPage() const;
    QUrl playerBase() const;
    QString closeLabel() const { return QStringLiteral("Fermer le lecteur"); }

    // The card's click: the player opens for a video, else the link goes to the opener.
    Q_INVOKABLE void activate();
    Q_INVOKABLE void closePlayer();
    // Whether the player may show `url`: its own page and the video site's embedded player, never
    // anything else, so the player never navigates away.
    Q_INVOKABLE bool playerMayLoad(const QUrl& url, bool mainFrame) const;

    // Where cards take their data; none: the application's cache.
    static void setCache(LinkCardCache* cache);

    static QString hostLabel(const QUrl& url);
    static QString pathLabel(const QUrl& url);
    static QString playerPage(const QString& videoID);

Q_SIGNALS:
    void urlChanged();
    void dataChanged();
    void playingChanged();
    // The link to hand to the browser.
    void openRequested(const QString& url);

private:
    void load();
    QCoro::Task<void> run(QUrl url, std::optional<QDateTime> expiresAt, parlume::CancellationToken token);

    QUrl url_;
    QDateTime expiresAt_;
    std::optional<LinkCardData> data_;
    bool playing_ = false;
    std::unique_ptr<parlume::CancellationSource> loading_;
    parlume::CancellationSource lifetime_;
};

// The site icon of a card, fitted without distortion into a circle.
class LinkCardIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::MessageLinkCard* card READ card WRITE setCard NOTIFY cardChanged)

public:
    explicit LinkCardIcon(QQuickItem* parent = nullptr);
    MessageLinkCard* card() const { return card_; }
    void setCard(MessageLinkCard* card);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void cardChanged();

private:
    MessageLinkCard* card_ = nullptr;
};

} // namespace zelvo
