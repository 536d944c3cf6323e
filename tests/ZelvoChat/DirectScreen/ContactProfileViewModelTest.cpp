// The contact profile over a real directory: the reported device's rows (no system, a browser, a
// report time of 0 or in the future), a contact without a profile, the nickname and « Rétablir le
// nom d’origine », and « Réglages avancés »: the connection form without this device's token, a
// save that replaces the contact in place, and the row disabled once the contact is gone.

#include "ZelvoChat/DirectScreen/ContactProfileViewModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"
#include "ZelvoChat/Setup/SetupView.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ContactProfileViewModel;
using zelvo::ProfileDetailRow;

namespace {

// Each case lists the labels in the order the rows must come out, so a missing, extra or moved row
// fails it. A row appears only when the client gave the matching field; the version and the device
// name are present in every case.
TEST(ReportedDeviceRowsTest, WhatTheClientSaid)
{
    // A fixed instant stands in for the current time, so the report times 60 seconds before and
    // after it stay past and future whenever the test runs.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    const ProfileClient bare{.version = QStringLiteral("3.2"), .device = QStringLiteral("Bureau")};
    struct Case {
        const char* what;
        ProfileClient client;
        QStringList labels;
    };
    ProfileClient full = bare;
    full.system = QStringLiteral("Debian");
    full.systemVersion = QStringLiteral("12");
    full.browser = QStringLiteral("Firefox");
    // One minute in the past is the only report time here that earns the last activity row.
    full.reportedAt = now.toSecsSinceEpoch() - 60;
    ProfileClient zero = bare;
    // Zero is set explicitly, unlike in the bare client, yet must give the same two rows: it
    // counts as no report rather than as 1970.
    zero.reportedAt = 0;
    ProfileClient future = bare;
    future.reportedAt = now.toSecsSinceEpoch() + 60;
    const std::vector<Case> cases{
        {"bare", bare, {"Version de ZelvoChat", "Appareil"}},
        {"full", full, {"Version de ZelvoChat", "Appareil", "Système", "Navigateur", "Dernière activité signalée"}},
        {"reported at 0", zero, {"Version de ZelvoChat", "Appareil"}},
        {"reported in the future", future, {"Version de ZelvoChat", "Appareil"}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const ProfileDetailRow& row : zelvo::reportedDeviceRows(c.client, now, QTimeZone::utc()))
            labels.append(row.label);
        EXPECT_EQ(labels, c.labels) << c.what;
    }
    // Index 2 is the system row of the full client. Its value joins two fields, so "Debian" and
    // "12" become "Debian 12" in one row.
    EXPECT_EQ(zelvo::reportedDeviceRows(full, now, QTimeZone::utc())[2].value, QStringLiteral("Debian 12"));
}

// The model works on the directory and clock owned by the installation, so `device` is declared
// before `model`: members are destroyed in reverse order and the model goes first.
struct ContactProfileTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    std::unique_ptr<TestInstallation> device;
    std::unique_ptr<ContactProfileViewModel> model;

    void SetUp() override
    {
        // Only Alice is registered on the relay. Bob exists merely as a contact in her settings,
        // which is why the model starts without a profile for him.
        relay.addDevice(a.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), {b.contact()}));
        model = std::make_unique<ContactProfileViewModel>(
            *device->directory, b.id,
            ContactProfileViewModel::Environment{.clock = &device->clock,
                                                 .currentDate = [] { return QDateTime::currentDateTimeUtc(); },
                                                 .calendar = QTimeZone::utc()});
    }
};

// Nothing refreshes Bob's profile here, so every value comes from the model's fallbacks and from
// the contact stored in the settings.
TEST_F(ContactProfileTest, WithoutAProfileAndWithANickname)
{
    EXPECT_EQ(model->pseudo(), QString());
    EXPECT_EQ(model->gender(), QStringLiteral("Non communiqué"));
    EXPECT_FALSE(model->showsMessage());
    // No rows while the section still shows: the view then has a place for its "unavailable" text
    // instead of hiding the section.
    EXPECT_TRUE(model->reportedDevice().isEmpty()) << "« Informations indisponibles »";
    EXPECT_TRUE(model->showsReportedDevice());
    EXPECT_FALSE(model->absences()->shown());
    // The name is remembered rather than compared with a literal; the later checks need only know
    // that the nickname leaves it unchanged.
    const QString name = model->profileName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(model->nicknameAction(), QStringLiteral("Ajouter un surnom"));

    model->editNickname();
    EXPECT_TRUE(model->editingNickname());
    // Surrounding spaces are dropped before the nickname is stored, so "  Bobby " is kept as
    // "Bobby".
    model->saveNickname(QStringLiteral("  Bobby "));
    EXPECT_FALSE(model->editingNickname());
    EXPECT_EQ(model->nickname(), QStringLiteral("Bobby"));
    EXPECT_EQ(model->shownName(), QStringLiteral("Bobby"));
    EXPECT_EQ(model->profileName(), name) << "« Nom d’usage » is never the nickname";
    EXPECT_EQ(model->nicknameAction(), QStringLiteral("Modifier le surnom"));

    model->restoreOriginalName();
    EXPECT_EQ(model->nickname(), QString());
    EXPECT_EQ(model->shownName(), name);
    // The profile's own name is no nickname either.
    model->saveNickname(name);
    // Saving a nickname equal to the profile name stores none, so the contact will not stay pinned
    // to that text as if the user had chosen it.
    EXPECT_EQ(model->nickname(), QString());
}

// The form is filled from the stored contact, saved, then checked against the directory rather
// than the model, so the change is known to have reached the settings.
TEST_F(ContactProfileTest, TheConnectionFormKeepsTheTokenOutAndReplacesTheContact)
{
    ASSERT_TRUE(model->canEditConnection());
    model->editConnection();
    zelvo::SetupView* form = model->connection();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->mode(), zelvo::SetupView::Mode::editContact(b.id));
    EXPECT_EQ(form->token(), QString()) << "this device's token stays out of the form";
    // The form shows the id in upper case and without braces, so the expected text is built the
    // same way.
    EXPECT_EQ(form->peerID(), b.id.toString(QUuid::WithoutBraces).toUpper());
    form->setPeerName(QStringLiteral("Bob au bureau"));
    EXPECT_TRUE(runTask(form->save())) << form->error().toStdString();
    const auto contact = device->directory->names().contact(b.id);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->name, QStringLiteral("Bob au bureau"));
    // Still one contact: the save found the entry by its id and replaced it. Appending would give
    // two.
    EXPECT_EQ(device->directory->context().settings()->contacts.size(), 1u);

    // The contact gone from the settings: the row is disabled and the form stays closed.
    auto settings = *device->directory->context().settings();
    // This edits a copy of the settings; the directory changes only with the save below. The model
    // gets no direct notice and must look the contact up again when asked.
    settings.contacts.clear();
    runTask(device->directory->storedAccount().saveSettings(settings));
    EXPECT_FALSE(model->canEditConnection());
}

} // namespace
