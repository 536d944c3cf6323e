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

} // namespace
