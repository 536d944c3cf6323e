// Excerpts of the reports the crash writer leaves: what enters them, what stays out, and how the
// folder is searched.

#include <gtest/gtest.h>

#include "ParlumeCore/Reports/MacDiagnosticReport.h"
#include "support/CrashReports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sys/time.h>

using namespace parlume;
using nlohmann::json;

namespace {

using Frame = parlume::testing::CrashFrame;

// A std::nullopt signal gives a report that can still be read but is no crash; the other defaults
// are the values the expected excerpts spell out.
std::string writerReport(const std::vector<Frame>& frames, std::optional<std::string> signal = "SIGSEGV",
                         std::string version = "1.4.2", std::string build = "412")
{
    return parlume::testing::crashReport(frames, std::move(signal), std::move(version), std::move(build));
}

// A ReadError from fromText is not caught here, so a text that cannot be read fails the test that
// calls this.
QString excerptOf(const std::string& text)
{
    return MacDiagnosticReport::fromText(QString::fromStdString(text)).excerpt;
}

// Returns the lines after the stack heading. Without that heading indexOf gives -1 and mid(0)
// returns the whole excerpt, so a count of frames would then include the header lines.
QStringList stackOf(const std::string& text)
{
    const QStringList lines = excerptOf(text).split(u'\n');
    return lines.mid(lines.indexOf(QStringLiteral("Pile d’appels")) + 1);
}

// Back-dates the file by ageSeconds. The content is closed before the time is set, so no later
// write can move it again, and the second open uses ReadWrite because WriteOnly alone would
// truncate. A failed ASSERT leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes, int ageSeconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// The excerpt is compared whole, which pins the order of its lines as well as their text: title,
// version, system, date, then one line per frame.
TEST(MacDiagnosticReport, TheExcerptOfACrash)
{
    const MacDiagnosticReport report = MacDiagnosticReport::fromText(QString::fromStdString(
        writerReport({{"libc.so.6", 10, "raise"}, {"zelvochat", 4242, "zelvo::ConversationList::start()"}})));
    EXPECT_TRUE(report.isCrash);
    EXPECT_EQ(report.excerpt, QStringLiteral("Linux · SIGSEGV\n"
                                             "ZelvoChat 1.4.2 (412)\n"
                                             "Système 6.1.0-13-amd64\n"
                                             "Date 2026-12-29 21:00:00.00 +0000\n"
                                             "Pile d’appels\n"
                                             "raise [libc.so.6 + 10]\n"
                                             "zelvo::ConversationList::start() [zelvochat + 4242]"));
    EXPECT_FALSE(report.excerpt.contains(u"/home")) << "no path, no environment";

    // What each value may be.
    struct Case {
        // A null pointer skips its check. A given line must equal a whole line of the excerpt,
        // while absent is looked for as a substring anywhere in it.
        const char* name;
        std::string report;
        const char* line; // a line the excerpt holds; empty: see `absent`
        const char* absent;
    };
    // A frame without a symbol, enough to make the report readable while the other values vary.
    const std::vector<Frame> one{{"zelvochat", 1, std::nullopt}};
    // A value that breaks its rule is left out or replaced, and the report is still read. A
    // suffixed version takes the whole application line with it, a bad build only its parentheses,
    // and a refused signal falls back to the general title.
    const Case cases[] = {
        {"no signal: not a crash", writerReport(one, std::nullopt), "Linux · Plantage", nullptr},
        {"a version with a suffix", writerReport(one, "SIGSEGV", "1.4.2-beta", "412"), nullptr, "ZelvoChat 1."},
        {"a build with a letter", writerReport(one, "SIGSEGV", "1.4.2", "41a"), "ZelvoChat 1.4.2", "(41a)"},
        {"a title in lower case", writerReport(one, "sigsegv"), "Linux · Plantage", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = excerptOf(c.report).split(u'\n');
        if (c.line) EXPECT_TRUE(lines.contains(QString::fromUtf8(c.line))) << lines.join(u'|').toStdString();
        if (c.absent) EXPECT_FALSE(lines.join(u'\n').contains(QString::fromUtf8(c.absent)));
    }
    // The title cannot settle this, because a refused signal gets the same one; the flag has to be
    // checked by itself.
    EXPECT_FALSE(MacDiagnosticReport::fromText(QString::fromStdString(writerReport(one, std::nullopt))).isCrash);
}

// Six frames go in and five come out. Their offsets run from 1 to 6, so the missing 4 shows which
// one was dropped.
TEST(MacDiagnosticReport, FramesKeepOnlyWhatPassesTheirRules)
{
    // One character over the limit; the last frame, with exactly 130, keeps its symbol. A symbol
    // that is too long is dropped, never shortened.
    const std::string long131(131, 'a');
    const QStringList stack = stackOf(writerReport({
        {"libQt6Core.so.6", 1, "QObject::event(QEvent*)"},
        {"libc.so.6", 2, "read 0x7ffd1234"},
        {"libc.so.6", 3, "open https://example.org/secret"},
        {"/usr/lib/x86_64-linux-gnu/libgstreamer-1.0.so.0", 4, "gst_pad_push"},
        {"zelvochat", 5, long131},
        {"zelvochat", 6, std::string(130, 'b')},
    }));
    EXPECT_EQ(stack,
              (QStringList{QStringLiteral("QObject::event(QEvent*) [libQt6Core.so.6 + 1]"),
                           QStringLiteral("libc.so.6 + 2"), QStringLiteral("libc.so.6 + 3"),
                           QStringLiteral("zelvochat + 5"), QString(130, u'b') + QStringLiteral(" [zelvochat + 6]")}))
        << "symbols with \"0x\", \"://\" or over 130 characters go, their frames stay; a full path goes whole";
}

// The stack stops at twelve frames, and a thirteenth is added only when none of those twelve is
// ours.
TEST(MacDiagnosticReport, TwelveFramesThenTheFirstOfOurs)
{
    std::vector<Frame> frames;
    // The offset equals the index, so an excerpt line tells which frame it came from.
    for (int i = 0; i < 30; ++i)
        frames.push_back({"libglib-2.0.so.0", std::uint64_t(i), std::nullopt});
    EXPECT_EQ(stackOf(writerReport(frames)).size(), 12) << "30 frames, none ours";
    // Index 20 lies beyond the first twelve (0 to 11), so this frame is appended after them and
    // the size becomes 13.
    frames[20] = {"zelvochat", 20, "main"};
    const QStringList stack = stackOf(writerReport(frames));
    ASSERT_EQ(stack.size(), 13);
    EXPECT_EQ(stack.back(), QStringLiteral("main [zelvochat + 20]"));
    // Our library counts as ours just as the executable does. With index 5 inside the twelve, the
    // frame at 20 is no longer appended.
    frames[5] = {"libZelvoChat.so", 5, std::nullopt};
    EXPECT_EQ(stackOf(writerReport(frames)).size(), 12) << "one of ours among the twelve";
}

TEST(MacDiagnosticReport, TextsThatAreNoReportOfOurs)
{
    const std::vector<Frame> one{{"zelvochat", 1, std::nullopt}};
    std::string other = writerReport(one);
    // 22 is the length of the text being replaced, quotes and colon included. If the writer
    // spelled the field differently, find would return npos and replace would throw
    // std::out_of_range.
    other.replace(other.find("\"procName\":\"ZelvoChat\""), 22, "\"procName\":\"Other\"");
    // The only frame has a full path as its image and is dropped; a report left with no frame is
    // refused.
    std::string noFrames = writerReport({{"/opt/x/libfoo.so", 1, std::nullopt}});
    // The plain text layout, without JSON. It holds no system or date, so the excerpt has no such
    // lines; the signal loses its remark in parentheses, and the second frame's "0x55d0c3a00000"
    // is dropped as a symbol, leaving image and offset.
    const std::string plainCrash = "Process:         ZelvoChat [4242]\n"
                                   "Identifier:      fr.parlume.development\n"
                                   "Version:         1.4.2 (412)\n"
                                   "Exception Type:  SIGABRT (core dumped)\n"
                                   "Thread 0 Crashed:: main\n"
                                   "0   libc.so.6     0x00007f00deadbeef abort + 12\n"
                                   "1   zelvochat     0x000055d0c3a1b2c4 0x55d0c3a00000 + 111300\n"
                                   "Binary Images:\n";
    // Names the right process, but no thread is marked as crashed, so there is no stack to take.
    const std::string noCrashedThread = "Process: ZelvoChat\nIdentifier: fr.parlume.development\nThread 0:\n";
    EXPECT_THROW(MacDiagnosticReport::fromText(QString::fromStdString(other)), MacDiagnosticReport::ReadError);
    EXPECT_THROW(MacDiagnosticReport::fromText(QString::fromStdString(noFrames)), MacDiagnosticReport::ReadError);
    EXPECT_THROW(MacDiagnosticReport::fromText(QString::fromStdString(noCrashedThread)),
                 MacDiagnosticReport::ReadError);
    // A byte order mark and blank lines around the text must not hide which layout it has.
    const MacDiagnosticReport plain = MacDiagnosticReport::fromText(
        QStringLiteral("\uFEFF\n\n") + QString::fromStdString(plainCrash) + QStringLiteral("\n  \n"));
    EXPECT_TRUE(plain.isCrash);
    EXPECT_EQ(plain.excerpt, QStringLiteral("Linux · SIGABRT\nZelvoChat 1.4.2 (412)\nPile d’appels\n"
                                            "abort [libc.so.6 + 12]\nzelvochat + 111300"));
    // A long excerpt is cut at 2,250 scalars.
    std::vector<Frame> wide;
    // Each line takes 130 + 2 + 61 + 3 + 20 + 1 = 217 characters, so twelve make 2,604 and pass
    // the limit before the header is counted.
    for (int i = 0; i < 12; ++i)
        wide.push_back({"Z" + std::string(60, 'm'), 18446744073709551615u, std::string(130, 'w')});
    wide.push_back({"zelvochat", 18446744073709551615u, std::string(130, 'w')});
    // size() counts UTF-16 units. It equals the number of scalars here because no character of
    // this excerpt needs a surrogate pair.
    EXPECT_EQ(excerptOf(writerReport(wide)).size(), MacDiagnosticReport::maximumExcerpt);
}

TEST(MacDiagnosticReport, TheFolderIsSearchedNewestFirstWithoutFollowingLinks)
{
    QTemporaryDir folder;
    const auto at = [&](const char* name) { return folder.filePath(QString::fromLatin1(name)); };
    const QByteArray crash = QByteArray::fromStdString(writerReport({{"zelvochat", 7, "old"}}));
    const QByteArray newer = QByteArray::fromStdString(writerReport({{"zelvochat", 8, "new"}}));
    const QByteArray hang = QByteArray::fromStdString(writerReport({{"zelvochat", 9, "hang"}}, "HANG"));
    // The files to be passed over are newer than the three good ones, so accepting one by mistake
    // would change the result.
    writeFile(at("ZelvoChat-1.ips"), crash, 7200);
    writeFile(at("ZelvoChat-2.ips"), newer, 3600);
    writeFile(at("ZelvoChat-3.ips"), hang, 60);
    writeFile(at("zelvochat-4.ips"), newer, 10);       // not our name
    writeFile(at("ZelvoChat-5.log"), newer, 10);       // not our extension
    writeFile(at("ZelvoChat-6.ips"), "{\"\xff\"}", 5); // not UTF-8
    writeFile(at("ZelvoChat-7.ips"), QByteArray(), 5); // empty
    // The target is a valid report, so only being a link can make this entry unreadable.
    ASSERT_TRUE(QFile::link(at("ZelvoChat-1.ips"), at("ZelvoChat-8.ips")));

    // latest takes the newest readable report of whatever kind, here the hang of a minute ago.
    EXPECT_TRUE(MacDiagnosticReport::latest(folder.path()).excerpt.endsWith(u"hang [zelvochat + 9]"));
    const auto found = MacDiagnosticReport::latestCrash(QDateTime::currentDateTimeUtc().addDays(-1), folder.path());
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->report.excerpt.endsWith(u"new [zelvochat + 8]")) << "the hang is no crash, the link is not read";
    // With the limit 1,800 seconds back, the crash of 3,600 seconds ago is too old and only the
    // hang remains.
    EXPECT_FALSE(MacDiagnosticReport::latestCrash(QDateTime::currentDateTimeUtc().addSecs(-1800), folder.path()));
    try {
        MacDiagnosticReport::fromFile(at("ZelvoChat-8.ips"));
        ADD_FAILURE() << "a link was followed";
    } catch (const MacDiagnosticReport::ReadError& error) {
        EXPECT_EQ(error.kind(), MacDiagnosticReport::ReadError::Kind::unreadable);
    }
    // A missing folder is an error, not an empty result.
    EXPECT_THROW(MacDiagnosticReport::latest(folder.filePath(QStringLiteral("missing"))),
                 MacDiagnosticReport::ReadError);

    // A file over 8 MiB is read only that far: cut in a character, it is unreadable.
    QByteArray big = newer + "\n" + QByteArray(MacDiagnosticReport::maximumBytes - newer.size() - 2, ' ') + "é";
    // The text before the last character fills the limit less one byte, and "é" takes two bytes in
    // UTF-8. The limit therefore falls between them, and the part that is read ends in half a
    // character.
    writeFile(at("ZelvoChat-big.ips"), big, 0);
    try {
        MacDiagnosticReport::fromFile(at("ZelvoChat-big.ips"));
        ADD_FAILURE() << "read past the limit";
    } catch (const MacDiagnosticReport::ReadError& error) {
        EXPECT_EQ(error.kind(), MacDiagnosticReport::ReadError::Kind::unreadable);
    }
}
