// The own profile sheet over a real directory and the test relay: the rows without a name or a
// pseudonym, the rule of « Enregistrer » (the username's forms, 64 and 65 scalars, a name that
// would turn the text around), a save that goes field by field and stops at a 409, a retry that
// skips what took effect, the photo-only form, the photo read from a file and the avatar's taps.

#include "ZelvoChat/Profiles/OwnProfileViewModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::OwnProfileViewModel;
using Field = zelvo::OwnProfileViewModel::Field;

namespace {

struct OwnProfileTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    std::unique_ptr<TestInstallation> device;
    QStringList copied;
    std::unique_ptr<OwnProfileViewModel> model;
    QTemporaryDir folder;

    void SetUp() override
    {
        relay.addDevice(a.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
        model = std::make_unique<OwnProfileViewModel>(*device->directory,
                                                      [this](const QString& text) { copied.append(text); });
    }
    // The requests the relay took for `path` with `method`.
    std::vector<nlohmann::json> bodies(const std::string& method, const std::string& path) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& request : relay.requests())
            if (request.method == method && request.path == path && !request.body.empty()) {
                // A photo's upload is no JSON body.
                auto body = nlohmann::json::parse(request.body, nullptr, false);
                if (body.is_object()) out.push_back(std::move(body));
            }
        return out;
    }
    std::vector<std::string> registrations() const
    {
        std::vector<std::string> pseudos;
        for (const auto& body : bodies("POST", "/v1/friends"))
            if (body.is_object() && body.value("action", "") == "register") pseudos.push_back(body.value("pseudo", ""));
        return pseudos;
    }
    QString file(const QString& name, const QByteArray& bytes) const
    {
        const QString path = QDir(folder.path()).filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
};

TEST_F(OwnProfileTest, RowsWithoutNameOrPseudonym)
{
    auto rows = model->rows();
    EXPECT_EQ(rows.displayName, OwnProfileViewModel::notSet);
    EXPECT_EQ(rows.pseudo, OwnProfileViewModel::notSet);
    EXPECT_FALSE(rows.hasPseudo);
    EXPECT_EQ(rows.gender, OwnProfileViewModel::notSet);
    // Neither name nor pseudonym: the person symbol.
    EXPECT_TRUE(rows.avatar.personSymbol);
    EXPECT_EQ(rows.photoButton, QStringLiteral("Sélectionner une photo…"));
    EXPECT_FALSE(rows.showsRemovePhoto);

    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    rows = model->rows();
    EXPECT_EQ(rows.pseudo, QStringLiteral("@alice"));
    EXPECT_EQ(rows.avatar.initials, QStringLiteral("A"));
    model->copyPseudo();
    EXPECT_EQ(copied, QStringList{QStringLiteral("@alice")});
    EXPECT_TRUE(model->rows().copied);

    runTask(device->directory->profiles().saveProfile({.displayName = QStringLiteral("émilie")}));
    rows = model->rows();
    // Drawn in an isolate, as every name.
    EXPECT_EQ(rows.displayName, zelvo::isolatedName(QStringLiteral("émilie")));
    EXPECT_EQ(rows.avatar.initials, QStringLiteral("É"));
}

TEST_F(OwnProfileTest, WhatEnablesTheSave)
{
    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    model->beginEditing(int(Field::all));
    // Nothing differs yet.
    EXPECT_FALSE(model->canSave());
    struct Case {
        const char* name;
        QString pseudo;
        bool passes;
    };
    const std::vector<Case> usernames{
        {"another one", QStringLiteral("alice2"), true},
        {"the same in another form", QStringLiteral(" @Alice"), false},
        {"upper case, an @ and a space", QStringLiteral(" @Bobby"), true},
        {"two letters", QStringLiteral("al"), false},
        {"25 letters", QString(25, u'a'), false},
        {"a hyphen", QStringLiteral("ali-ce"), false},
        {"a full stop", QStringLiteral("ali.ce"), false},
        {"an accent", QStringLiteral("alicé"), false},
        {"an inner space", QStringLiteral("ali ce"), false},
    };
    for (const Case& c : usernames) {
        model->setDraftPseudo(c.pseudo);
        EXPECT_EQ(model->canSave(), c.passes) << c.name;
    }
    model->setDraftPseudo(QStringLiteral("alice"));
    struct NameCase {
        const char* name;
        QString displayName;
        bool passes;
    };
    const std::vector<NameCase> names{
        {"64 scalars", QString(63, u'a') + QString::fromUcs4(U"\U0001F600"), true},
        {"65 scalars", QString(64, u'a') + QString::fromUcs4(U"\U0001F600"), false},
        {"a right-to-left override", QStringLiteral("Alice\u202Eecila"), false},
        {"an isolate", QStringLiteral("Alice\u2066x"), false},
        {"a tab", QStringLiteral("Ali\tce"), false},
        {"a plain name", QStringLiteral("Alice"), true},
    };
    for (const NameCase& c : names) {
        model->setDraftDisplayName(c.displayName);
        EXPECT_EQ(model->canSave(), c.passes) << c.name;
    }
}

TEST_F(OwnProfileTest, ASaveGoesFieldByFieldAndSendsTheUsernameAsTheRelayKeepsIt)
{
    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    relay.addDevice(b.configuration(relay.address()));
    // Bob holds « bobby »: the registration is refused with 409 and nothing further is sent.
    {
        TestInstallation bobs(b.identity, ConversationSettings::fromConfiguration(b.configuration(relay.address())));
        runTask(bobs->enrollment().enroll(QStringLiteral("bobby")));
    }
    const QString photo = file(QStringLiteral("photo.png"), encodedImage(800, 600, "png"));
    model->beginEditing(int(Field::all));
    model->setDraftPseudo(QStringLiteral(" @Bobby"));
    model->setDraftDisplayName(QStringLiteral("Alice"));
    runTask(model->loadPhotoNow(QUrl::fromLocalFile(photo)));
    ASSERT_TRUE(model->changedAvatar());
    relay.clearRecords();
    runTask(model->saveNow());
    EXPECT_EQ(model->error(), QStringLiteral("Ce pseudo n’est pas disponible."));
    EXPECT_TRUE(model->editing());
    EXPECT_FALSE(model->working());
    EXPECT_EQ(registrations(), std::vector<std::string>{"bobby"});
    EXPECT_TRUE(bodies("PUT", "/v1/profile").empty());

    // Typed « @Alice »: saved as « alice », so only the name and the photo go.
    QSignalSpy saved(model.get(), &OwnProfileViewModel::saved);
    model->setDraftPseudo(QStringLiteral("@Alice"));
    relay.failNext("PUT", "/v1/profile", 500);
    relay.clearRecords();
    runTask(model->saveNow());
    EXPECT_TRUE(registrations().empty());
    EXPECT_FALSE(model->error().isEmpty());
    EXPECT_EQ(saved.count(), 0);

    // The retry sends what did not take effect, then the rows come back.
    relay.clearRecords();
    runTask(model->saveNow());
    EXPECT_EQ(model->error(), QString());
    EXPECT_FALSE(model->editing());
    EXPECT_EQ(saved.count(), 1);
    const auto puts = bodies("PUT", "/v1/profile");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts.front(), nlohmann::json({{"displayName", "Alice"}}));
    EXPECT_EQ(device->directory->names().ownDisplayName(), QStringLiteral("Alice"));
    EXPECT_TRUE(device->directory->names().ownAvatar());
    EXPECT_EQ(device->directory->context().ownPseudo(), QStringLiteral("alice"));

    // A new username typed in capitals is registered in lower case.
    model->beginEditing(int(Field::username));
    model->setDraftPseudo(QStringLiteral("  @Alicia "));
    relay.clearRecords();
    runTask(model->saveNow());
    EXPECT_EQ(registrations(), std::vector<std::string>{"alicia"});
    EXPECT_EQ(device->directory->context().ownPseudo(), QStringLiteral("alicia"));

    // An emptied name is saved as the empty text.
    model->beginEditing(int(Field::displayName));
    model->setDraftDisplayName(QString());
    EXPECT_TRUE(model->canSave());
    relay.clearRecords();
    runTask(model->saveNow());
    const auto emptied = bodies("PUT", "/v1/profile");
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied.front(), nlohmann::json({{"displayName", ""}}));
}

TEST_F(OwnProfileTest, ThePhotoFormAndTheAvatarsTaps)
{
    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    // Without a photo, a tap opens the form for the photo; a second tap opens the chooser.
    model->avatarTapped();
    EXPECT_TRUE(model->editing());
    EXPECT_FALSE(model->showsNameField());
    EXPECT_FALSE(model->showsUsernameField());
    EXPECT_FALSE(model->canSave());
    model->avatarTapped();
    EXPECT_TRUE(model->importingPhoto());

    // A cancelled chooser says nothing; a text file says it cannot be read and keeps the draft.
    model->setImportingPhoto(false);
    EXPECT_EQ(model->error(), QString());
    runTask(model->loadPhotoNow(QUrl::fromLocalFile(file(QStringLiteral("notes.txt"), "Bonjour"))));
    EXPECT_EQ(model->error(), QStringLiteral("Impossible de lire cette image."));
    EXPECT_FALSE(model->draftAvatar());
    EXPECT_FALSE(model->loadingPhoto());

    // 4000 × 3000 becomes a small draft; the form can save.
    runTask(model->loadPhotoNow(QUrl::fromLocalFile(file(QStringLiteral("big.png"), encodedImage(4000, 3000, "png")))));
    ASSERT_TRUE(model->draftAvatar());
    EXPECT_EQ(QImage::fromData(*model->draftAvatar()).size(), QSize(320, 240));
    EXPECT_EQ(model->error(), QString());
    EXPECT_TRUE(model->canSave());
    EXPECT_EQ(model->rows().photoButton, QStringLiteral("Sélectionner une autre photo…"));

    // Removed, then chosen again: the new photo; removed again: no « Supprimer ».
    model->removePhoto();
    EXPECT_FALSE(model->draftAvatar());
    EXPECT_FALSE(model->rows().showsRemovePhoto);
    runTask(model->loadPhotoNow(QUrl::fromLocalFile(file(QStringLiteral("b.png"), encodedImage(100, 50, "png")))));
    ASSERT_TRUE(model->draftAvatar());
    runTask(model->saveNow());
    EXPECT_FALSE(model->editing());
    ASSERT_TRUE(device->directory->names().ownAvatar());

    // With a photo, a tap out of the form opens the preview.
    model->avatarTapped();
    EXPECT_TRUE(model->viewingPhoto());
}

TEST_F(OwnProfileTest, ASaveLocksTheForm)
{
    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    model->beginEditing(int(Field::displayName));
    model->setDraftDisplayName(QStringLiteral("Alice"));
    relay.holdNext("PUT", "/v1/profile", TestRelay::HoldPoint::storedUnanswered);
    model->save();
    EXPECT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    EXPECT_TRUE(model->working());
    EXPECT_FALSE(model->canSave());
    EXPECT_FALSE(model->rows().photoButtonsEnabled);
    EXPECT_FALSE(model->rows().editButtonsEnabled);
    // Cancelling is refused while it runs.
    model->cancelEditing();
    EXPECT_TRUE(model->editing());
    relay.release();
    EXPECT_TRUE(processEventsUntil([&] { return !model->working(); }));
    EXPECT_FALSE(model->editing());
}

// The status section opens its editor only while nothing else runs: not during a name or photo
// save, nor while a chosen photo is read; it opens again once they end.
TEST_F(OwnProfileTest, TheStatusSectionOpensOnlyWhileNothingRuns)
{
    runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    EXPECT_TRUE(model->rows().statusEnabled);
    EXPECT_FALSE(model->rows().hasStatus);

    const QString pipe = QDir(folder.path()).filePath(QStringLiteral("photo.png"));
    struct Case {
        const char* name;
        std::function<void()> start;
        // Lets it end.
        std::function<void()> finish;
    };
    const std::vector<Case> cases{
        {"a name save",
         [&] {
             model->beginEditing(int(Field::displayName));
             model->setDraftDisplayName(QStringLiteral("Alice"));
             relay.holdNext("PUT", "/v1/profile", TestRelay::HoldPoint::storedUnanswered);
             model->save();
             ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
         },
         [&] { relay.release(); }},
        // Read on the pool from a pipe, which holds the reading until the photo is written in.
        {"a photo being read",
         [&] {
             ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
             model->photoChosen(QUrl::fromLocalFile(pipe));
         },
         [&] {
             QFile writer(pipe);
             ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
             writer.write(encodedImage(400, 300, "png"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        // While it runs the editor stays closed, however it is asked.
        EXPECT_FALSE(model->rows().statusEnabled);
        model->setEditingStatus(true);
        EXPECT_FALSE(model->editingStatus());
        c.finish();
        ASSERT_TRUE(processEventsUntil([&] { return !model->working() && model->rows().statusEnabled; }));
        model->setEditingStatus(true);
        EXPECT_TRUE(model->editingStatus());
        model->setEditingStatus(false);
        model->cancelEditing();
    }
}

TEST_F(OwnProfileTest, AnAccountWithoutSettingsOpensTheWholeForm)
{
    TestInstallation fresh(a.identity, std::nullopt);
    OwnProfileViewModel sheet(*fresh.directory, {});
    runTask(sheet.appearedNow());
    EXPECT_TRUE(sheet.editing());
    EXPECT_TRUE(sheet.showsNameField());
    EXPECT_TRUE(sheet.showsUsernameField());
    EXPECT_FALSE(sheet.rows().genderEnabled);
}

} // namespace
