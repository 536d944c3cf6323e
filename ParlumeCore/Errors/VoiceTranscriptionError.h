/*
 * Carries the reason a transcription failed as one case, with the matching French sentence derived
 * from it. The constructor stores the case, looks its sentence up through text() and keeps a UTF-8
 * copy for what(), while description() looks the sentence up again on each call.
 */
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace parlume {

// Why a voice message could not be transcribed on this device. Every case carries its French text
// for the user; callers match on the case.
class VoiceTranscriptionError : public std::exception {
public:
    enum class Case {
        unavailable,
        busy,
        expired,
        empty,
        denied,
        timeout,
        invalidAudio,
    };

    // description() reads case_ while utf8_ is being initialised, so case_ must stay declared
    // before utf8_.
    explicit VoiceTranscriptionError(Case c) : case_(c), utf8_(description().toStdString()) {}

    Case errorCase() const noexcept { return case_; }
    bool is(Case c) const noexcept { return case_ == c; }
    // Comparing the cases is enough, because the text depends on nothing else.
    bool operator==(const VoiceTranscriptionError& other) const noexcept { return case_ == other.case_; }
    QString description() const { return text(case_); }
    const char* what() const noexcept override { return utf8_.c_str(); }

    // Static, so the sentence for a case can be had without creating an error.
    static QString text(Case c)
    {
        switch (c) {
        case Case::unavailable:
            return QStringLiteral("La transcription sur cet appareil n’est pas disponible pour cette langue. Le "
                                  "vocal reste lisible avec le bouton lecture.");
        case Case::busy:
            return QStringLiteral("Un autre vocal est en cours de transcription. Réessaie lorsqu’il sera terminé.");
        case Case::expired:
            return QStringLiteral("Ce vocal a expiré.");
        case Case::empty:
            return QStringLiteral("Aucune parole reconnue dans ce vocal.");
        case Case::denied:
            return QStringLiteral("Autorise la reconnaissance vocale dans les réglages de confidentialité pour "
                                  "transcrire sur cet appareil.");
        case Case::timeout:
            return QStringLiteral("La transcription a pris trop de temps. Réessaie.");
        case Case::invalidAudio:
            return QStringLiteral("Ce vocal ne peut pas être décodé pour la transcription sur cet appareil. La "
                                  "lecture reste disponible.");
        }
        // Only a value outside the enumeration gets here; its text is a null string.
        return {};
    }

private:
    Case case_;
    std::string utf8_;
};

} // namespace parlume
