import QtQuick
import QtWebEngine
import ZelvoChat

// One meeting-notes document, read-only: an off-the-record profile with no scripts, no images
// loaded, no plugins and no reach from the document to files or the network; the view goes to
// the document's own address once and nowhere else, and opens no window. What the document asks
// to load beyond that is refused by the policy in front of it.
WebEngineView {
    id: web
    objectName: "meetingNotesView"

    property SharedMeetingNotesDocument document

    profile: WebEngineProfile {
        offTheRecord: true
        httpCacheType: WebEngineProfile.MemoryHttpCache
        persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
    }
    settings.javascriptEnabled: false
    settings.javascriptCanOpenWindows: false
    settings.autoLoadImages: false
    settings.autoLoadIconsForPage: false
    settings.pluginsEnabled: false
    settings.localStorageEnabled: false
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    settings.hyperlinkAuditingEnabled: false
    settings.defaultTextEncoding: "utf-8"
    onNavigationRequested: request => {
        if (!web.document || !web.document.admits(request.url, request.isMainFrame))
            request.reject()
    }
    onFeaturePermissionRequested: (origin, feature) => web.grantFeaturePermission(origin, feature, false)
    onLoadingChanged: loadingInfo => {
        if (loadingInfo.status !== WebEngineView.LoadStartedStatus && web.document)
            web.document.loaded()
    }
    onDocumentChanged: if (document) url = document.url
}
