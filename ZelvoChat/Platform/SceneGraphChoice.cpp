#include "ZelvoChat/Platform/SceneGraphChoice.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

// Qt Gui's own hold of the context the windows share (what Qt::AA_ShareOpenGLContexts makes at the
// start); exported, though no public header names it.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace zelvo {

SceneGraphEnvironment SceneGraphEnvironment::current()
{
    return {qEnvironmentVariable("QT_QUICK_BACKEND"), qEnvironmentVariable("QSG_RHI_BACKEND")};
}

bool isSoftwareRenderer(const QString& renderer)
{
    // Mesa names its processor rasterizers so; "Software Rasterizer" is the older swrast's name.
    static const QString names[] = {QStringLiteral("llvmpipe"), QStringLiteral("softpipe"), QStringLiteral("swrast"),
                                    QStringLiteral("software rasterizer")};
    for (const QString& name : names)
        if (renderer.contains(name, Qt::CaseInsensitive)) return true;
    return false;
}

SceneGraph chooseSceneGraph(const QString& renderer, const SceneGraphEnvironment& environment)
{
    if (environment.chosenByUser()) return SceneGraph::userChoice;
    if (renderer.trimmed().isEmpty() || isSoftwareRenderer(renderer)) return SceneGraph::software;
    return SceneGraph::accelerated;
}

namespace {

QString openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create()) return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromUtf8(name) : QString();
    context.doneCurrent();
    return renderer;
}

QOpenGLContext* sharedContext = nullptr;

void dropSharedContext()
{
    if (qt_gl_global_share_context() == sharedContext) qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

} // namespace

void prepareSharedGraphicsContext()
{
    if (qt_gl_global_share_context()) return;
    sharedContext = new QOpenGLContext;
    sharedContext->setFormat(QSurfaceFormat::defaultFormat());
    // A context that cannot be made still tells the engine its format: it then draws in software.
    sharedContext->create();
    qt_gl_set_global_share_context(sharedContext);
    // Before the application object's own objects go.
    qAddPostRoutine(dropSharedContext);
}

SceneGraph applySceneGraphChoice()
{
    const SceneGraphEnvironment environment = SceneGraphEnvironment::current();
    // No context is made for a choice the user made already.
    if (environment.chosenByUser()) return SceneGraph::userChoice;
    const SceneGraph chosen = chooseSceneGraph(openGLRenderer(), environment);
    if (chosen == SceneGraph::software) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return chosen;
}

} // namespace zelvo
