/*
 * Composes the report's text from the description, timings and crash excerpt, measures it in
 * Unicode scalars, and builds the report around it. `textSendable`, `report` and `idFor` all go
 * through `reportText`, so what is measured, sent and compared is the same text.
 */
#include "ZelvoChat/Reports/BugReportDraft.h"

#include <QFile>

namespace zelvo {

using parlume::BugReport;

qsizetype BugReportDraft::scalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        // A surrogate pair is two units but one scalar: "a😀" has size 3 and counts 2. A lone
        // surrogate counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    }
    return count;
}

QString BugReportDraft::limitedToScalars(const QString& text, qsizetype limit)
{
    qsizetype i = 0;
    for (qsizetype count = 0; i < text.size() && count < limit; ++i, ++count) {
        // Steps over a pair whole, so the cut never splits one: "a😀b" limited to 2 stops at unit 3
        // and keeps "a😀".
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    }
    return i == text.size() ? text : text.left(i);
}

QString BugReportDraft::reportText() const
{
    const QString trimmed = description.trimmed();
    QString text = trimmed;
    if (includeDiagnostics && conversationPerformance && !conversationPerformance->isEmpty()) {
        const QString timings = timingsHeading + u'\n' + *conversationPerformance;
        const QString joined = trimmed.isEmpty() ? timings : trimmed + QStringLiteral("\n\n") + timings;
        // The heading and line breaks alone add 32 scalars, so a description of 3990 goes without
        // its timings.
        if (scalarCount(joined) <= maximumScalars) text = joined;
    }
    if (crashExcerpt) {
        const QString block = excerptHeading + u'\n' + *crashExcerpt;
        text = text.isEmpty() ? block : text + QStringLiteral("\n\n") + block;
    }
    return text;
}

bool BugReportDraft::textSendable() const
{
    const qsizetype count = scalarCount(reportText());
    return count >= minimumScalars && count <= maximumScalars;
}

BugReport BugReportDraft::report(QUuid id, BugReport::Client client) const
{
    // `client` is a copy, so clearing it leaves the caller's intact. Without leave the attachments
    // still go.
    if (!includeDiagnostics) {
        client.system.clear();
        client.hardware.clear();
    }
    BugReport report{id, category, reportText(), std::move(client)};
    report.image = image;
    if (video) report.video = video->data;
    if (includeDiagnostics) report.diagnostics = diagnostics;
    return report;
}

QString BugReportDraft::processorBrand(const QByteArray& cpuinfo)
{
    for (const QByteArray& line : cpuinfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The whole name must match, and a blank value moves on to the next processor's line.
        if (colon < 0 || line.left(colon).trimmed() != "model name") continue;
        const QString brand = QString::fromUtf8(line.mid(colon + 1)).simplified();
        if (!brand.isEmpty()) return brand;
    }
    return QStringLiteral("inconnu");
}

QString BugReportDraft::processorBrand()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    // A special file of no announced size: read to its end, a few kilobytes a processor.
    return processorBrand(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

QUuid BugReportAttempts::idFor(const BugReportDraft& draft)
{
    Chosen chosen{draft.category, draft.reportText(), draft.includeDiagnostics, draft.image,
                  draft.video ? std::optional(draft.video->data) : std::nullopt};
    // A first attempt keeps the id that `current` already gave. Only the last attempt is
    // remembered: undoing an edit after sending it gives a third id, not the first again.
    if (last_ && *last_ != chosen) id_ = QUuid::createUuid();
    last_ = std::move(chosen);
    return id_;
}

} // namespace zelvo
