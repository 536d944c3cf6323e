/*
 * Finds the links of a text that get a card, loads each card's data and decides what a click does.
 * Setting the address or the expiry starts a load, which waits on the cache in a coroutine and
 * publishes its answer through dataChanged, which also repaints the icon. At most one load per
 * card is current: a new one cancels the one before, and a cancelled load changes nothing. A video
 * link turns the card into a player, whose page is built here and whose navigation is filtered
 * here; other links go out through openRequested.
 */
#include "ZelvoChat/Bubble/MessageLinkCard.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Messages/RichLinks.h"
#include "ZelvoChat/Bubble/LinkCardCache.h"
#include "ZelvoChat/Platform/SceneGraphChoice.h"

#include <QPainter>
#include <QPainterPath>

namespace zelvo {

namespace {

LinkCardCache* cardCache = nullptr;

// Used both to write the player page and to check what its frame loads, so the two cannot
// disagree.
const char* const embedHost = "www.youtube-nocookie.com";

} // namespace

void MessageLinkPreviews::setText(const QString& text)
{
    if (text == text_) return;
    text_ = text;
    QStringList links;
    for (const QUrl& url : parlume::RichLinks::previewableLinks(text_))
        links << url.toString(QUrl::FullyEncoded);
    links_ = links;
    // Also the change signal of the text, so it is sent even when the new text has the same links.
    Q_EMIT linksChanged();
}

bool MessageLinks::anyCard(const QString& text) const
{
    return !parlume::RichLinks::previewableLinks(text).empty();
}

MessageLinkCard::MessageLinkCard(QObject* parent) : QObject(parent) {}

MessageLinkCard::~MessageLinkCard()
{
    // A load may still be waiting on the cache. Its token derives from this source, and run()
    // checks that token before it touches a member, so a late answer does not write to a destroyed
    // card.
    lifetime_.cancel();
}

// One pointer for all cards, not owned. It is read when a load starts, so a change does not reach
// loads already under way.
void MessageLinkCard::setCache(LinkCardCache* cache)
{
    cardCache = cache;
}

void MessageLinkCard::setUrl(const QUrl& url)
{
    if (url == url_) return;
    url_ = url;
    // The old title, icon and player belong to the previous link, so they go before the new load
    // starts; otherwise they would stand beside the new host and path until the cache answers.
    data_.reset();
    playing_ = false;
    Q_EMIT urlChanged();
    Q_EMIT dataChanged();
    Q_EMIT playingChanged();
    load();
}

void MessageLinkCard::setExpiresAt(const QDateTime& expiresAt)
{
    if (expiresAt == expiresAt_) return;
    expiresAt_ = expiresAt;
    Q_EMIT urlChanged();
    // The data is asked for again because the expiry is part of the request to the cache. What the
    // card already shows stays until the new answer replaces it.
    load();
}

void MessageLinkCard::load()
{
    // The running coroutine holds its own token, so the source is cancelled before it is dropped.
    // With an empty address the method stops after this, leaving no load behind.
    if (loading_) loading_->cancel();
    loading_.reset();
    if (url_.isEmpty()) return;
    loading_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    run(url_, expiresAt_.isValid() ? std::optional<QDateTime>(expiresAt_.toUTC()) : std::nullopt, loading_->token());
}

// The parameters are taken by value because the coroutine goes on after load() has returned, when
// references to its arguments would dangle.
QCoro::Task<void> MessageLinkCard::run(QUrl url, std::optional<QDateTime> expiresAt, parlume::CancellationToken token)
{
    LinkCardCache& cache = cardCache ? *cardCache : LinkCardCache::shared();
    std::optional<LinkCardData> data = co_await cache.data(url, expiresAt, token);
    if (token.isCancelled()) co_return;
    // An empty answer is stored too: it clears data kept from before an expiry change, and hasData
    // turns false.
    data_ = std::move(data);
    Q_EMIT dataChanged();
}

QString MessageLinkCard::hostLabel(const QUrl& url)
{
    const QString host = url.host();
    if (host.toLower().startsWith(u"www.")) return host.sliced(4);
    return host;
}

QString MessageLinkCard::pathLabel(const QUrl& url)
{
    if (!url.isValid()) return QStringLiteral("/");
    QString label = url.path(QUrl::FullyEncoded);
    if (label.isEmpty()) label = QStringLiteral("/");
    if (url.hasQuery()) label += u'?' + url.query(QUrl::FullyEncoded);
    if (url.hasFragment()) label += u'#' + url.fragment(QUrl::FullyEncoded);
    return label;
}

QString MessageLinkCard::playerPage(const QString& videoID)
{
    // Both values go in with a single arg() call, so a percent marker inside the second is not
    // expanded again. The percent signs of the style are followed by no digit, so arg() leaves
    // them alone.
    return QStringLiteral("<!doctype html><html><head>"
                          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                          "<style>html,body,iframe{margin:0;width:100%;height:100%;border:0;background:#000;"
                          "overflow:hidden}</style></head><body>"
                          "<iframe src=\"https://%1/embed/%2?autoplay=1&amp;playsinline=1&amp;rel=0\" "
                          "allow=\"autoplay; encrypted-media; picture-in-picture; fullscreen\" "
                          "referrerpolicy=\"strict-origin-when-cross-origin\" allowfullscreen "
                          "title=\"Vidéo YouTube\"></iframe></body></html>")
        .arg(QLatin1String(embedHost), videoID);
}

QString MessageLinkCard::playerPage() const
{
    const auto video = parlume::RichLinks::youTubeVideoID(url_);
    return video ? playerPage(*video) : QString();
}

QUrl MessageLinkCard::playerBase() const
{
    // The built-in relay's origin: a fixed https origin the embedded player accepts as its host.
    return QUrl(QString::fromLatin1(parlume::build::defaultRelayAddress) + u'/');
}

void MessageLinkCard::activate()
{
    if (parlume::RichLinks::youTubeVideoID(url_)) {
        // A click while the player is open neither restarts it nor signals again.
        if (playing_) return;
        // The player's web engine starts with the first player, over the windows' shared context.
        prepareSharedGraphicsContext();
        playing_ = true;
        Q_EMIT playingChanged();
        return;
    }
    Q_EMIT openRequested(url_.toString(QUrl::FullyEncoded));
}

void MessageLinkCard::closePlayer()
{
    if (!playing_) return;
    playing_ = false;
    Q_EMIT playingChanged();
}

bool MessageLinkCard::playerMayLoad(const QUrl& url, bool mainFrame) const
{
    // The page itself and the frames inside it have separate rules: an embed address passes in a
    // frame but is refused as the main page, where it would replace the page built above.
    if (mainFrame) return url == playerBase() || url.scheme() == u"data" || url.toString() == u"about:blank";
    return url.scheme() == u"https" && url.host().toLower() == QLatin1String(embedHost) &&
           url.path().startsWith(u"/embed/");
}

LinkCardIcon::LinkCardIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void LinkCardIcon::setCard(MessageLinkCard* card)
{
    if (card == card_) return;
    // Without this, a card shown earlier would go on repainting the icon.
    if (card_) disconnect(card_, nullptr, this, nullptr);
    card_ = card;
    if (card_) connect(card_, &MessageLinkCard::dataChanged, this, [this] { update(); });
    Q_EMIT cardChanged();
    update();
}

void LinkCardIcon::paint(QPainter* painter)
{
    const QRectF area = boundingRect();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(area);
    painter->fillPath(circle, QColor(128, 128, 128, 31));
    if (!card_ || card_->favicon().isNull()) return;
    const QImage icon = card_->favicon();
    // A 32 by 16 icon in a 20 by 20 area becomes 20 by 10 and is drawn 5 below the top. The grey
    // disc stays visible around it.
    const QSizeF fitted = QSizeF(icon.size()).scaled(area.size(), Qt::KeepAspectRatio);
    painter->setClipPath(circle);
    painter->drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), icon);
}

} // namespace zelvo

#include "moc_MessageLinkCard.cpp"
