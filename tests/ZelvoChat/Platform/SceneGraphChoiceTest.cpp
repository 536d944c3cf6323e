/*
 * Checks how the scene graph is chosen from the renderer's name and two environment variables. The
 * first test passes both as plain values to chooseSceneGraph, so it needs neither a display nor a
 * changed environment. The second sets the process's real variables and reads them back through
 * SceneGraphEnvironment::current(), ending with applySceneGraphChoice().
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Platform/SceneGraphChoice.h"
#include "support/ScopedEnvironment.h"

using zelvo::SceneGraph;

namespace {

TEST(SceneGraphChoice, SoftwareRasterizersGetTheSoftwareSceneGraphUnlessTheUserChose)
{
    struct Row {
        const char* renderer;
        const char* quickBackend;
        const char* rhiBackend;
        SceneGraph expected;
    };
    // The AMD row mentions LLVM and is still accelerated, so matching on "LLVM" alone would break
    // it; the upper-case LLVMPIPE row requires a match that ignores case.
    const Row rows[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "", "", SceneGraph::software},
        {"softpipe", "", "", SceneGraph::software},
        {"Mesa DRI swrast", "", "", SceneGraph::software},
        {"Software Rasterizer", "", "", SceneGraph::software},
        {"LLVMPIPE", "", "", SceneGraph::software},
        // No context at all: nothing else can draw.
        {"", "", "", SceneGraph::software},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "", "", SceneGraph::accelerated},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", "", "", SceneGraph::accelerated},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", "", "", SceneGraph::accelerated},
        // Whatever the user named wins, either way.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "", "opengl", SceneGraph::userChoice},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "rhi", "", SceneGraph::userChoice},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", "software", "", SceneGraph::userChoice},
        {"", "", "vulkan", SceneGraph::userChoice},
        // A variable set to blanks names nothing.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", " ", "", SceneGraph::software},
    };
    for (const Row& row : rows) {
        // The first operand must be a std::string, as two C strings can't be joined with +.
        SCOPED_TRACE(std::string(row.renderer) + " / " + row.quickBackend + " / " + row.rhiBackend);
        const zelvo::SceneGraphEnvironment environment{QString::fromUtf8(row.quickBackend),
                                                       QString::fromUtf8(row.rhiBackend)};
        EXPECT_EQ(zelvo::chooseSceneGraph(QString::fromUtf8(row.renderer), environment), row.expected);
    }
}

TEST(SceneGraphChoice, ReadsTheUsersChoiceFromTheEnvironment)
{
    parlume::testing::ScopedEnvironment quick("QT_QUICK_BACKEND", QByteArray("software"));
    parlume::testing::ScopedEnvironment rhi("QSG_RHI_BACKEND");
    EXPECT_TRUE(zelvo::SceneGraphEnvironment::current().chosenByUser());
    // Only then does no window draw through OpenGL.
    EXPECT_TRUE(zelvo::SceneGraphEnvironment::current().softwareChosen());
    // current() is called anew after each change, because a value read earlier would still hold
    // the old variables.
    quick.set(std::nullopt);
    EXPECT_FALSE(zelvo::SceneGraphEnvironment::current().chosenByUser());
    EXPECT_FALSE(zelvo::SceneGraphEnvironment::current().softwareChosen());
    // Naming a backend through this variable counts as the user's choice without being the
    // software one, so the two questions get different answers here.
    rhi.set(QByteArray("opengl"));
    EXPECT_FALSE(zelvo::SceneGraphEnvironment::current().softwareChosen());
    EXPECT_EQ(zelvo::SceneGraphEnvironment::current().rhiBackend, QStringLiteral("opengl"));
    EXPECT_EQ(zelvo::applySceneGraphChoice(), SceneGraph::userChoice);
}

} // namespace
