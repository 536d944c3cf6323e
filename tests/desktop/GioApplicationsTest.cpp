#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include "ZelvoChat/Platform/linux/GioApplications.h"

#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

// Run through run-on-session-bus.sh: the user's applications folder and mimeapps.list are a
// throw-away home's, so the entries written here are the only ones of these names.

bool writeFile(const QString& path, const QByteArray& text, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// One scan of the folders sees every entry: GIO reads them once and notices later changes only
// from its event loop, so all of them are written before the first question.
TEST(GioApplications, AnInstalledEntryOrASchemesHandlerStartsAndNothingElseClaimsTo)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) << "run through run-on-session-bus.sh";
    const QDir data(qEnvironmentVariable("XDG_DATA_HOME"));
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    ASSERT_TRUE(data.mkpath(QStringLiteral("applications")));
    ASSERT_TRUE(config.mkpath(QStringLiteral(".")));
    const QDir applications(data.filePath(QStringLiteral("applications")));
    const QString started = data.filePath(QStringLiteral("started"));
    const QString handed = data.filePath(QStringLiteral("handed"));

    // The vault records that it ran; the handler records the link it was given.
    const QString vault = data.filePath(QStringLiteral("vault.sh"));
    const QString handler = data.filePath(QStringLiteral("handler.sh"));
    ASSERT_TRUE(writeFile(vault, "#!/bin/sh\necho ran > '" + started.toUtf8() + "'\n", true));
    ASSERT_TRUE(writeFile(handler, "#!/bin/sh\necho \"$1\" > '" + handed.toUtf8() + "'\n", true));
    ASSERT_TRUE(writeFile(applications.filePath(QStringLiteral("zelvo-test-vault.desktop")),
                          "[Desktop Entry]\nType=Application\nName=Coffre\nExec=" + vault.toUtf8() + "\n"));
    ASSERT_TRUE(writeFile(applications.filePath(QStringLiteral("zelvo-test-handler.desktop")),
                          "[Desktop Entry]\nType=Application\nName=Liens\nExec=" + handler.toUtf8() +
                              " %u\nMimeType=x-scheme-handler/zelvo-test-vault;\n"));
    ASSERT_TRUE(writeFile(config.filePath(QStringLiteral("mimeapps.list")),
                          "[Default Applications]\nx-scheme-handler/zelvo-test-vault=zelvo-test-handler.desktop\n"));

    EXPECT_FALSE(zelvo::launchDesktopApplication(QStringLiteral("zelvo-test-absent.desktop")));
    EXPECT_FALSE(zelvo::openWithSchemeHandler(QUrl(QStringLiteral("zelvo-test-unclaimed://ouvrir"))));
    EXPECT_FALSE(zelvo::openWithSchemeHandler(QUrl(QStringLiteral("ouvrir"))));

    ASSERT_TRUE(zelvo::launchDesktopApplication(QStringLiteral("zelvo-test-vault.desktop")));
    EXPECT_TRUE(processEventsUntil([&] { return readFile(started) == "ran"; })) << readFile(started).constData();
    ASSERT_TRUE(zelvo::openWithSchemeHandler(QUrl(QStringLiteral("zelvo-test-vault://ouvrir"))));
    EXPECT_TRUE(processEventsUntil([&] { return readFile(handed) == "zelvo-test-vault://ouvrir"; }))
        << readFile(handed).constData();
}

} // namespace
