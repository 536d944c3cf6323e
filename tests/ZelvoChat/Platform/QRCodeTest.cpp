// QR codes drawn and read back: what an invitation picture gives the friends window, and what a
// file that is no picture gives.

#include "ZelvoChat/Platform/QRCode.h"

#include <QFile>
#include <QTemporaryDir>

#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "support/EncodedImage.h"
#include "support/QRPictures.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume;
using namespace parlume::testing;
using zelvo::FriendsSheetModel;
using zelvo::pairingCodeFromQRPayload;
using zelvo::qrCodeImage;
using zelvo::readQRCode;
using zelvo::readQRCodes;

QString invitation(const TestDevice& inviter)
{
    return FriendInvitationLink::create(QStringLiteral("https://relais.parlume.fr"), inviter.key())
        .url()
        .toString(QUrl::FullyEncoded);
}

class QRCodeTest : public ::testing::Test {
protected:
    QTemporaryDir folder;

    QString save(const QImage& picture, const char* name)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    QString write(const QByteArray& bytes, const char* name)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

// One pixel per module, level "M": an invitation link's code is read back to the same text.
TEST_F(QRCodeTest, ADrawnCodeIsReadBackToItsText)
{
    const QString link = invitation(alice());
    const auto code = qrCodeImage(link);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->width(), code->height());
    EXPECT_EQ((code->width() - 17) % 4, 0) << "not one pixel per module";
    const std::vector<QString> read = readQRCodes(save(qrPicture({link}), "one.png"));
    EXPECT_EQ(read, std::vector<QString>{link});
}

// The window keeps the first payload that is an invitation link, in the detector's order.
TEST_F(QRCodeTest, TheFirstInvitationOfThePictureIsTaken)
{
    const QString pairing = QStringLiteral("parlume://associer?code=0123456789");
    const QString first = invitation(alice());
    const QString second = invitation(bob());
    struct Row {
        const char* name;
        QStringList codes;
    };
    for (const Row& row :
         {Row{"a pairing code beside an invitation", {pairing, first}},
          Row{"an invitation beside a pairing code", {first, pairing}}, Row{"two invitations", {first, second}},
          Row{"no invitation", {pairing, QStringLiteral("https://exemple.fr/")}}}) {
        SCOPED_TRACE(row.name);
        const QString path = save(qrPicture(row.codes), "codes.png");
        const std::vector<QString> payloads = readQRCodes(path);
        ASSERT_EQ(payloads.size(), std::size_t(row.codes.size()));
        const auto found = std::find_if(payloads.begin(), payloads.end(),
                                        [&](const QString& payload) { return payload == first || payload == second; });
        const std::optional<QUrl> expected = found == payloads.end() ? std::nullopt : std::optional(QUrl(*found));
        EXPECT_EQ(readQRCode<QUrl>(path, &FriendsSheetModel::invitationURL), expected);
    }
}

// A file that is not a picture of an accepted format fails with its own error, never a crash.
TEST_F(QRCodeTest, AFileThatIsNoPictureIsAnError)
{
    QImage tiff(8, 8, QImage::Format_RGB32);
    tiff.fill(Qt::white);
    struct Row {
        const char* name;
        QString path;
    };
    for (const Row& row : {Row{"text", write("pas une image", "note.png")},
                           Row{"a truncated PNG", write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "cut.png")},
                           Row{"a picture of a format left out", save(tiff, "picture.ppm")},
                           Row{"a picture larger than a photo", write(pngAnnouncing(10000, 10000), "huge.png")},
                           Row{"no file", folder.filePath(QStringLiteral("absent.png"))}}) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(readQRCodes(row.path), zelvo::QRCodeImageError);
    }
    // A picture with no code in it is no error: nothing is found.
    EXPECT_TRUE(readQRCodes(save(tiff, "blank.png")).empty());
}

// A text beyond ASCII comes back as it was written, never re-read in another encoding.
TEST_F(QRCodeTest, ATextBeyondAsciiIsReadAsWritten)
{
    const QString text = QStringLiteral("Zoé — ✓ 日本語 « associer »");
    EXPECT_EQ(readQRCodes(save(qrPicture({text}), "accents.png")), std::vector<QString>{text});
}

TEST_F(QRCodeTest, APairingPayloadGivesItsCodeInDisplayForm)
{
    const QString shown = QStringLiteral("01234 56789 ABCDE FGHJK");
    struct Row {
        const char* name;
        QString payload;
        std::optional<QString> code;
    };
    const std::vector<Row> rows = {
        {"as the existing device draws it", QStringLiteral("ZELVOCHAT-PAIR:") + shown, shown},
        {"lower case without spaces", QStringLiteral("ZELVOCHAT-PAIR:0123456789abcdefghjk"), shown},
        {"a lower-case prefix", QStringLiteral("zelvochat-pair:") + shown, std::nullopt},
        {"19 characters", QStringLiteral("ZELVOCHAT-PAIR:0123456789ABCDEFGHJ"), std::nullopt},
        {"21 characters", QStringLiteral("ZELVOCHAT-PAIR:0123456789ABCDEFGHJKM"), std::nullopt},
        {"a device link", QStringLiteral("parlume://associer?id=1"), std::nullopt},
        {"an invitation", invitation(alice()), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pairingCodeFromQRPayload(row.payload), row.code);
    }
    // Of two codes, the one that is a pairing payload is taken, even second.
    const QString path =
        save(qrPicture({QStringLiteral("ZELVOCHAT-PAIR:0123"), QStringLiteral("ZELVOCHAT-PAIR:") + shown}), "two.png");
    EXPECT_EQ(readQRCode<QString>(path, &pairingCodeFromQRPayload), shown);
    // A picture of 30,000 by 30,000 pixels is refused before it is decoded.
    EXPECT_THROW(readQRCodes(write(pngAnnouncing(30000, 30000), "vast.png")), zelvo::QRCodeImageError);
}

// The sheet's code keeps a white margin of four modules, which readers need on any background.
TEST_F(QRCodeTest, TheDrawnCodeKeepsAFourModuleMargin)
{
    const auto code = qrCodeImage(QStringLiteral("ZELVOCHAT-PAIR:01234 56789 ABCDE FGHJK"));
    ASSERT_TRUE(code);
    const QImage framed = zelvo::withQuietZone(*code);
    EXPECT_EQ(framed.width(), code->width() + 8);
    for (int i = 0; i < framed.width(); ++i) {
        for (int band = 0; band < 4; ++band) {
            ASSERT_EQ(qGray(framed.pixel(i, band)), 255);
            ASSERT_EQ(qGray(framed.pixel(band, i)), 255);
        }
    }
    EXPECT_EQ(qGray(framed.pixel(4, 4)), 0) << "the finder pattern starts right after the margin";
}

} // namespace
