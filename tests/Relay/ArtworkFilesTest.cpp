// The relay's artwork folder: only names made of a digest and a short extension are looked up, so
// no request reaches a file outside it, and anyone may fetch them without a token.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "relay/ArtworkFiles.h"

namespace {

using parlume::relay::ArtworkFiles;
using parlume::relay::HttpRequest;
using parlume::relay::HttpResponse;

// Each refused request differs from the served one in a single respect, so its status can be
// traced to one rule.
TEST(ArtworkFilesTest, OnlyDigestNamesOfTheFolderAreServed)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("artwork")));
    const std::string digest(64, 'a');
    const QString folder = root.filePath(QStringLiteral("artwork"));
    // The second file really exists in the folder, so the 404 for it comes from the form of its
    // name and not from a missing file.
    for (const auto& [name, bytes] : std::vector<std::pair<QString, QByteArray>>{
             {QString::fromStdString(digest) + QStringLiteral(".svg"), "<svg/>"},
             {QStringLiteral("secret.db"), "the relay's state"}}) {
        QFile file(QDir(folder).filePath(name));
        // The file is closed when it goes out of scope at the end of each turn, which writes the
        // buffered bytes before any request is served.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file beside the folder, which a climbing name would reach.
    QFile beside(root.filePath(QString::fromStdString(digest) + QStringLiteral(".db")));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("beside");
    // Closed by hand because this object lives until the end of the test, and its bytes should be
    // on disk before the requests.
    beside.close();

    const ArtworkFiles files(folder.toStdString());
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string body;
    };
    // Upper-case digits and a name of 63 characters break the form of a digest. The .png name
    // simply has no file behind it. PUT names the file that GET serves, so 405 can only be about
    // the method.
    const std::vector<Case> cases{
        {"GET", "/artwork/" + digest + ".svg", 200, "<svg/>"},
        {"GET", "/artwork/" + std::string(64, 'A') + ".svg", 404, ""},
        {"GET", "/artwork/" + digest + ".png", 404, ""},
        {"GET", "/artwork/secret.db", 404, ""},
        {"GET", "/artwork/../" + digest + ".db", 404, ""},
        {"GET", "/artwork/" + digest + ".svg/..", 404, ""},
        {"GET", "/artwork/" + digest.substr(1) + ".svg", 404, ""},
        {"PUT", "/artwork/" + digest + ".svg", 405, ""},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.path = c.path;
        HttpResponse response;
        files.serve(request, response);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
        // The body is compared for served files alone, so the empty strings in the other rows are
        // not checked.
        if (c.status == 200) EXPECT_EQ(response.body, c.body) << c.path;
    }
    HttpResponse none;
    ArtworkFiles("").serve({.method = "GET", .path = "/artwork/" + digest + ".svg"}, none);
    EXPECT_EQ(none.status, 404) << "a relay without a folder serves nothing";
}

} // namespace
