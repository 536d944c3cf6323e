/*
 * The default analyzer, for platforms that offer none, fails as unavailable.
 */
#include "ZelvoChat/Platform/SpeechRecognition.h"

#include "ParlumeCore/Errors/VoiceTranscriptionError.h"

namespace zelvo {

QCoro::Task<std::vector<SpeechAnalyzerResult>> SpeechRecognition::analyze(QByteArray, std::optional<int>,
                                                                          parlume::CancellationToken)
{
    throw parlume::VoiceTranscriptionError(parlume::VoiceTranscriptionError::Case::unavailable);
    // Never reached, but it makes this a coroutine, so the throw surfaces at co_await.
    co_return {};
}

} // namespace zelvo
