// The problem report's draft: the text sent (the timings dropped before the user's words, the
// crash excerpt never), when it may be sent, what unticking the technical data leaves out, and
// the id of each attempt (the same for an unchanged resend, even once the measured data arrived).

#include "ZelvoChat/Reports/BugReportDraft.h"

#include <gtest/gtest.h>

using parlume::BugReport;
using zelvo::BugReportAttempts;
using zelvo::BugReportDraft;

namespace {

QString repeated(qsizetype count)
{
    return QString(count, u'a');
}

} // namespace

TEST(BugReportDraft, TextAndWhetherItMaySendCountScalars)
{
    const QString timings = QStringLiteral("envoi · 120 ms · réussi");
    const QString timingsBlock = BugReportDraft::timingsHeading + u'\n' + timings;
    const QString excerptBlock = BugReportDraft::excerptHeading + QStringLiteral("\nSIGSEGV");
    struct Case {
        const char* name;
        QString description;
        bool includeDiagnostics;
        std::optional<QString> performance;
        std::optional<QString> excerpt;
        QString expectedText;
        bool sendable;
    };
    const Case cases[] = {
        {"two characters", QStringLiteral("ab"), true, std::nullopt, std::nullopt, QStringLiteral("ab"), false},
        {"two characters in white space", QStringLiteral(" \n ab\n "), true, std::nullopt, std::nullopt,
         QStringLiteral("ab"), false},
        {"three characters", QStringLiteral("abc"), true, std::nullopt, std::nullopt, QStringLiteral("abc"), true},
        // Three scalars in six UTF-16 units, then two in four.
        {"three emoji", QStringLiteral("😀😀😀"), true, std::nullopt, std::nullopt, QStringLiteral("😀😀😀"), true},
        {"two emoji", QStringLiteral("😀😀"), true, std::nullopt, std::nullopt, QStringLiteral("😀😀"), false},
        {"timings joined", QStringLiteral("gel"), true, timings, std::nullopt, QStringLiteral("gel\n\n") + timingsBlock,
         true},
        {"timings alone", QString(), true, timings, std::nullopt, timingsBlock, true},
        {"timings left out without the technical data", QStringLiteral("gel"), false, timings, std::nullopt,
         QStringLiteral("gel"), true},
        {"timings dropped at 3990", repeated(3990), true, timings, std::nullopt, repeated(3990), true},
        {"white space and an excerpt", QStringLiteral("  \n"), true, std::nullopt, QStringLiteral("SIGSEGV"),
         excerptBlock, true},
        {"excerpt never dropped, sending blocked", repeated(3995), true, std::nullopt, QStringLiteral("SIGSEGV"),
         repeated(3995) + QStringLiteral("\n\n") + excerptBlock, false},
        {"4000 exactly", repeated(4000), true, std::nullopt, std::nullopt, repeated(4000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BugReportDraft draft;
        draft.description = c.description;
        draft.includeDiagnostics = c.includeDiagnostics;
        draft.conversationPerformance = c.performance;
        draft.crashExcerpt = c.excerpt;
        EXPECT_EQ(draft.reportText(), c.expectedText);
        EXPECT_EQ(draft.textSendable(), c.sendable);
    }
}

TEST(BugReportDraft, DescriptionIsLimitedToItsFirst4000Scalars)
{
    EXPECT_EQ(BugReportDraft::limitedToScalars(repeated(4001)), repeated(4000));
    EXPECT_EQ(BugReportDraft::limitedToScalars(repeated(4000)), repeated(4000));
    // A pair of UTF-16 units is one scalar, never cut in half.
    const QString emoji = QString(3999, u'a') + QStringLiteral("😀😀");
    EXPECT_EQ(BugReportDraft::limitedToScalars(emoji), QString(3999, u'a') + QStringLiteral("😀"));
}

TEST(BugReportDraft, TheTechnicalDataGoOnlyWithTheUsersLeave)
{
    BugReportDraft draft;
    draft.description = QStringLiteral("L’appel coupe");
    BugReport::Diagnostics measured;
    measured.callState = QStringLiteral("accepted");
    measured.remoteParticipants = 1;
    draft.diagnostics = measured;
    draft.image = QByteArray("\x89PNG", 4);
    draft.video = zelvo::ReportVideoAttachment{QStringLiteral("clip.mp4"), QByteArray("video")};
    const BugReport::Client client{QStringLiteral("1.2"), QStringLiteral("7"), BugReport::platformName(),
                                   QStringLiteral("6.1.0"), QStringLiteral("Ryzen")};
    const QUuid id = QUuid::createUuid();

    const BugReport with = draft.report(id, client);
    EXPECT_EQ(with.id, id);
    EXPECT_EQ(with.client, client);
    EXPECT_EQ(with.diagnostics, draft.diagnostics);
    EXPECT_EQ(with.image, draft.image);
    EXPECT_EQ(with.video, QByteArray("video"));

    draft.includeDiagnostics = false;
    const BugReport without = draft.report(id, client);
    EXPECT_TRUE(without.client.system.isEmpty());
    EXPECT_TRUE(without.client.hardware.isEmpty());
    EXPECT_EQ(without.client.version, client.version);
    EXPECT_FALSE(without.diagnostics.has_value());
    EXPECT_EQ(without.image, draft.image); // the attachments are the user's own choice
}

TEST(BugReportDraft, ProcessorBrandFromCpuinfo)
{
    const struct {
        const char* name;
        QByteArray cpuinfo;
        QString expected;
    } cases[] = {
        {"x86",
         "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7  5800X 8-Core\nflags\t: fpu\n\n"
         "processor\t: 1\nmodel name\t: other\n",
         QStringLiteral("AMD Ryzen 7 5800X 8-Core")},
        {"empty brand then none", "model name\t:   \nprocessor\t: 0\n", QStringLiteral("inconnu")},
        {"no such line (many ARM boards)", "processor\t: 0\nBogoMIPS\t: 48.00\n", QStringLiteral("inconnu")},
        {"unreadable", QByteArray(), QStringLiteral("inconnu")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BugReportDraft::processorBrand(c.cpuinfo), c.expected);
    }
    EXPECT_FALSE(BugReportDraft::processorBrand().isEmpty());
}

TEST(BugReportAttempts, AnUnchangedResendRepeatsItsIdAndAChangeGivesANewOne)
{
    BugReportDraft draft;
    draft.description = QStringLiteral("Le son grésille");
    BugReportAttempts attempts;
    const QUuid first = attempts.idFor(draft);

    // The processor's share was measured after the first attempt: still the same report.
    BugReport::Diagnostics measured;
    measured.cpuPercent = 12.5;
    draft.diagnostics = measured;
    EXPECT_EQ(attempts.idFor(draft), first);

    struct Change {
        const char* name;
        void (*apply)(BugReportDraft&);
    };
    const Change changes[] = {
        {"one letter", [](BugReportDraft& d) { d.description += u's'; }},
        {"category", [](BugReportDraft& d) { d.category = BugReport::Category::calls; }},
        {"picture", [](BugReportDraft& d) { d.image = QByteArray("png"); }},
        {"video",
         [](BugReportDraft& d) {
             d.video = zelvo::ReportVideoAttachment{QStringLiteral("v.mp4"), "v"};
         }},
        {"technical data unticked", [](BugReportDraft& d) { d.includeDiagnostics = false; }},
        {"excerpt removed", [](BugReportDraft& d) { d.crashExcerpt.reset(); }},
    };
    draft.crashExcerpt = QStringLiteral("SIGABRT");
    QUuid previous = attempts.idFor(draft);
    EXPECT_NE(previous, first);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(draft);
        const QUuid next = attempts.idFor(draft);
        EXPECT_NE(next, previous);
        EXPECT_EQ(attempts.idFor(draft), next);
        previous = next;
    }
}
