import QtQuick
import QtWebEngine
import ZelvoChat

// The shared notes' one editor page. An off-the-record profile keeps nothing of what the page
// stores; the page reaches the application only through its channel, and navigates nowhere but
// below its own folder, in its main frame. Before the page's own script, in its main world and
// main frame only: the channel's script, the message handler the page posts to, then the report
// of its script errors. Each call into the page runs here and its answer goes back by number.
WebEngineView {
    id: web
    objectName: "callNotesPage"

    property WebNotesPage page
    property bool started: false

    profile: WebEngineProfile {
        offTheRecord: true
        httpCacheType: WebEngineProfile.MemoryHttpCache
        persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
    }
    settings.javascriptCanOpenWindows: false
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localStorageEnabled: false
    settings.pluginsEnabled: false
    onNavigationRequested: request => {
        if (!request.isMainFrame || !web.page.mayNavigate(request.url))
            request.reject()
    }
    onFeaturePermissionRequested: (origin, feature) => web.grantFeaturePermission(origin, feature, false)

    Connections {
        target: web.page
        function onScriptRequested(request: int, script: string) {
            web.runJavaScript(script, result => web.page.answer(request, result))
        }
    }

    function script(name: string, url: url, code: string): webEngineScript {
        let made = WebEngine.script()
        made.name = name
        if (code !== "")
            made.sourceCode = code
        else
            made.sourceUrl = url
        made.injectionPoint = WebEngineScript.DocumentCreation // qmllint disable unqualified
        made.worldId = WebEngineScript.MainWorld // qmllint disable unqualified
        made.runsOnSubFrames = false
        return made
    }

    // Once, for the page given: the one load of the page for the life of this view.
    function start() {
        if (started || !page)
            return
        started = true
        webChannel = page.channelFor(web)
        userScripts.insert(script("qwebchannel", "qrc:///qtwebchannel/qwebchannel.js", ""))
        userScripts.insert(script("bridge", "", page.bridgeScript))
        userScripts.insert(script("errors", "", page.errorScript))
        url = page.url
    }
    onPageChanged: start()
    Component.onCompleted: start()
}
