import QtQuick
import QtWebEngine
import ZelvoChat

// The video site's player inside a card: an off-the-record profile, no bridge to the
// application, no permission granted, and no navigation but the player page and its frame; a new
// window goes to the browser. Leaving the screen loads an empty page, which stops the sound.
Item {
    id: player

    property MessageLinkCard card

    WebEngineView {
        id: web
        objectName: "playerView"
        anchors.fill: parent
        profile: WebEngineProfile {
            offTheRecord: true
            httpCacheType: WebEngineProfile.MemoryHttpCache
            persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
        }
        settings.playbackRequiresUserGesture: false
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        onNavigationRequested: request => {
            if (!player.card || !player.card.playerMayLoad(request.url, request.isMainFrame))
                request.reject()
        }
        onNewWindowRequested: request => {
            if (player.card) player.card.openRequested(request.requestedUrl.toString())
        }
        onFeaturePermissionRequested: (origin, feature) => web.grantFeaturePermission(origin, feature, false)
    }

    onCardChanged: if (card) web.loadHtml(card.playerPage, card.playerBase)
    Component.onDestruction: web.loadHtml("")
}
