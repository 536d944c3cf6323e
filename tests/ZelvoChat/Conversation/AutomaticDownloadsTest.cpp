// Which received files fetch themselves: photos that are no stickers, small enough, of a message
// with a future expiry, while the user's switch is on (it is until set to false).

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/AutomaticDownloads.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"

#include <QTemporaryDir>

using namespace parlume;

TEST(AutomaticDownloadsTest, OnlyPhotosOfExpiringMessagesWhileTheSwitchIsOn)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // The base that passes every condition; the document and the large file are copies with one
    // property changed, so a failing case points at one rule.
    const MessageFile photo =
        sealed(QByteArray(100, 'p'), QStringLiteral("photo.png"), MessageFile::Kind::image, false).file;
    MessageFile sticker = sealed(QByteArray(100, 's'), QStringLiteral("s.png"), MessageFile::Kind::image, true).file;
    MessageFile document = photo;
    document.kind = MessageFile::Kind::document;
    MessageFile large = photo;
    // Just the stated size changes, not the bytes: the decision is made from the file's
    // description, before anything is fetched.
    large.size = MessageFile::maximumWholeSize;

    struct Case {
        const char* name;
        MessageFile file;
        std::optional<QDateTime> expiresAt;
        bool enabled;
        bool expected;
    };
    // The current time is passed in, which makes the edge exact: an expiry one second ahead allows
    // the download, an expiry equal to `now` does not, and no expiry at all means a permanent
    // message, which is left alone.
    const std::vector<Case> cases{
        {"photo of an expiring message", photo, now.addSecs(1), true, true},
        {"switch off", photo, now.addSecs(1), false, false},
        {"permanent message", photo, std::nullopt, true, false},
        {"expiry now", photo, now, true, false},
        {"sticker", sticker, now.addSecs(1), true, false},
        {"document", document, now.addSecs(1), true, false},
        {"too large to prefetch", large, now.addSecs(1), true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(zelvo::shouldDownloadAutomatically(test.file, test.expiresAt, now, test.enabled), test.expected);
    }

    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    // Nothing is stored yet, so this reads the default. After that, the switch is off just for a
    // stored boolean false; the text "non" does not count.
    EXPECT_TRUE(zelvo::automaticAttachmentDownloadsEnabled(settings));
    settings.setValue(zelvo::automaticDownloadsKey, QStringLiteral("non"));
    EXPECT_TRUE(zelvo::automaticAttachmentDownloadsEnabled(settings)) << "a value of another type reads as on";
    settings.setValue(zelvo::automaticDownloadsKey, false);
    EXPECT_FALSE(zelvo::automaticAttachmentDownloadsEnabled(settings));
}
