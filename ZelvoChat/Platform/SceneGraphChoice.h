#pragma once

// Which scene graph draws the windows. Without GPU acceleration the OpenGL driver is a software
// rasterizer (Mesa's llvmpipe, softpipe or swrast): drawing the whole window through it each frame
// costs far more processor time than Qt Quick's own software renderer, which repaints only what
// changed. A choice the user made in the environment (QT_QUICK_BACKEND or QSG_RHI_BACKEND) is kept.

#include <QString>

namespace zelvo {

enum class SceneGraph {
    // Qt Quick's default: the hardware interface through OpenGL.
    accelerated,
    software,
    // The one the user named, which Qt applies itself.
    userChoice,
};

struct SceneGraphEnvironment {
    // The values of QT_QUICK_BACKEND and QSG_RHI_BACKEND; empty when not set.
    QString quickBackend;
    QString rhiBackend;

    static SceneGraphEnvironment current();
    // The user named a scene graph: Qt applies it.
    bool chosenByUser() const { return !quickBackend.trimmed().isEmpty() || !rhiBackend.trimmed().isEmpty(); }
    // The user named Qt Quick's software renderer: no window draws through OpenGL.
    bool softwareChosen() const
    {
        return quickBackend.trimmed().compare(QStringLiteral("software"), Qt::CaseInsensitive) == 0;
    }
};

// The driver's renderer string (GL_RENDERER) names a rasterizer that runs on the processor.
bool isSoftwareRenderer(const QString& renderer);

// `renderer`: what the OpenGL driver names itself; empty when no OpenGL context can be made, which
// leaves Qt Quick nothing to draw with but its software renderer.
SceneGraph chooseSceneGraph(const QString& renderer, const SceneGraphEnvironment& environment);

// Reads the driver's renderer (one throwaway context) unless the environment decides, and sets
// the graphics interface of every window to come. Called once, after the application object is
// made and before any window is.
SceneGraph applySceneGraphChoice();

// Makes the graphics context the windows share, when none was made with the application object
// (the windows draw in software): once, just before the first web view loads. The web engine
// draws through that context and fails to start without one; asked for at the start, it would load
// the GL driver into every run.
void prepareSharedGraphicsContext();

} // namespace zelvo
