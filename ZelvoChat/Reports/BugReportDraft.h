#pragma once

// The draft of a problem report as the form holds it: what the user chose (category, description,
// crash excerpt, picture, video, whether the technical data go along) and the technical data
// measured meanwhile. It writes the text sent, says whether it may be sent, and gives the id each
// attempt carries: sending an unchanged draft again repeats its id, so that the relay counts one
// report, and any change of what the user chose gives a new one. The measured data take no part in
// that comparison: they are completed while the sheet is open, and a resend after they arrived is
// still the same report.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

#include "ParlumeCore/Reports/BugReport.h"
#include "ZelvoChat/Reports/ReportAttachments.h"

namespace zelvo {

struct BugReportDraft {
    static constexpr qsizetype maximumScalars = 4000;
    static constexpr qsizetype minimumScalars = 3;
    static inline const QString timingsHeading = QStringLiteral("Mesures récentes de ZelvoChat");
    static inline const QString excerptHeading = QStringLiteral("Rapport de plantage · Extrait technique");

    parlume::BugReport::Category category = parlume::BugReport::Category::freeze;
    QString description;
    bool includeDiagnostics = true;
    // The composer's recent timings the presenter hands over; joined only with the technical data.
    std::optional<QString> conversationPerformance;
    std::optional<QString> crashExcerpt;
    std::optional<QByteArray> image; // always a PNG
    std::optional<ReportVideoAttachment> video;
    // Measured when the sheet appeared; sent only with the user's leave.
    std::optional<parlume::BugReport::Diagnostics> diagnostics;

    // The description trimmed, the timings when they fit in 4000 scalars with it (the user's words
    // are never dropped for them), then the crash excerpt, never dropped: too long a text blocks
    // sending instead.
    QString reportText() const;
    // The text counts between 3 and 4000 Unicode scalars.
    bool textSendable() const;

    // The report to send under `id`, with its attachments; `client` as this copy describes itself.
    parlume::BugReport report(QUuid id, parlume::BugReport::Client client) const;

    // The processor's brand for the report's `hardware`: the first "model name" of a
    // /proc/cpuinfo text, else "inconnu".
    static QString processorBrand(const QByteArray& cpuinfo);
    // The same, of this computer.
    static QString processorBrand();

    // Unicode scalars, not bytes nor UTF-16 units.
    static qsizetype scalarCount(QStringView text);
    // The first `limit` scalars of `text`.
    static QString limitedToScalars(const QString& text, qsizetype limit = maximumScalars);
};

// The ids of the attempts at sending one draft.
class BugReportAttempts {
public:
    // The id the attempt at sending `draft` carries: the last one's when the user changed nothing
    // since, else a fresh one.
    QUuid idFor(const BugReportDraft& draft);
    // The id of the last attempt, or the one the first will carry.
    const QUuid& current() const { return id_; }

private:
    struct Chosen {
        parlume::BugReport::Category category;
        QString text;
        bool includeDiagnostics;
        std::optional<QByteArray> image;
        std::optional<QByteArray> video;
        bool operator==(const Chosen&) const = default;
    };

    QUuid id_ = QUuid::createUuid();
    std::optional<Chosen> last_;
};

} // namespace zelvo
