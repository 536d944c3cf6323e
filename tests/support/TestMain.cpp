#include <gtest/gtest.h>

#ifdef ZELVO_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QStandardPaths>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Settings and caches of the tests never touch the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    TestApplication app(argc, argv);
    TestApplication::setOrganizationDomain(QStringLiteral("parlume.fr"));
    TestApplication::setApplicationName(QStringLiteral("ZelvoChatTests"));
    return RUN_ALL_TESTS();
}
