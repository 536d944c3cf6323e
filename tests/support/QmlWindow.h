#pragma once

// A window written in QML for a view test: its source, loaded from the application's module with
// its required properties set. Null with the component's errors when it does not load.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace parlume::testing {

struct QmlWindow {
    std::unique_ptr<QObject> root;
    QString errors;

    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(root.get()); }
};

inline QmlWindow loadQmlWindow(QQmlEngine& engine, const char* source, const QVariantMap& properties)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/test/Window.qml")));
    QmlWindow loaded;
    if (component.isReady()) loaded.root.reset(component.createWithInitialProperties(properties));
    loaded.errors = component.errorString();
    return loaded;
}

} // namespace parlume::testing
