#pragma once

// The older recognition path on Linux: PocketSphinx with a model installed by the user. Each
// locale has its folder under the models folder ("fr-FR" under "zelvochat/speech" of the user's
// data folder): the acoustic model (a folder holding "mdef"), a dictionary ("*.dict") and a
// language model ("*.lm.bin" or "*.lm"). A locale without the three has no recognizer. Debian
// packages no French model. Recognition runs on the machine only, so it needs no permission; one
// decoder per locale is loaded on its first recognition and stays loaded.

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

#include "ZelvoChat/Platform/SpeechRecognition.h"

namespace zelvo {

class PocketSphinxRecognition : public SpeechRecognition {
public:
    explicit PocketSphinxRecognition(QString models);

    std::shared_ptr<SpeechRecognizer> recognizer(const QString& locale) override;
    QCoro::Task<VoiceAudio> decode(QByteArray bytes, std::optional<int> limit,
                                   parlume::CancellationToken token) override;

    // The models folder of this user: "zelvochat/speech" of the data folder.
    static QString userModels();
    static PocketSphinxRecognition& system();

private:
    QString models_;
    std::mutex mutex_;
    QHash<QString, std::shared_ptr<SpeechRecognizer>> loaded_;
};

} // namespace zelvo
