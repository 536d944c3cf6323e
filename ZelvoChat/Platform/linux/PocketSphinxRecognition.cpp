/*
 * Turns a voice message into text with time-stamped words, offline, using pocketsphinx. The caller
 * decodes the message's bytes to samples, gets a recognizer for a locale and starts a task on it;
 * decoding and recognition both run on the QtConcurrent pool. Recognizers are cached by locale,
 * and each loads its decoder on first use and keeps it for later messages. One mutex guards the
 * cache and another, in each recognizer, guards its decoder, which handles one utterance at a
 * time.
 */
#include "ZelvoChat/Platform/linux/PocketSphinxRecognition.h"

#include <pocketsphinx.h>

#include <QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "ZelvoChat/Platform/linux/GStreamerVoiceAudio.h"

namespace zelvo {

namespace {

struct ModelFiles {
    QString acoustic;
    QString dictionary;
    QString language;
};

// Finds the three parts by their names and gives nothing unless all are there. Entries come sorted
// by name and a later match replaces an earlier one: with both en.lm and en.lm.bin in the folder,
// the .lm.bin is used.
std::optional<ModelFiles> modelFiles(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists()) return std::nullopt;
    ModelFiles files;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // An acoustic model is a folder, recognised by the mdef file inside it.
        if (entry.isDir() && QFileInfo::exists(QDir(entry.filePath()).filePath(QStringLiteral("mdef"))))
            files.acoustic = entry.filePath();
        else if (entry.isFile() && entry.fileName().endsWith(QStringLiteral(".dict")) &&
                 !entry.fileName().endsWith(QStringLiteral("-phone.dict")))
            files.dictionary = entry.filePath();
        else if (entry.isFile() &&
                 (entry.fileName().endsWith(QStringLiteral(".lm.bin")) ||
                  entry.fileName().endsWith(QStringLiteral(".lm"))) &&
                 !entry.fileName().contains(QStringLiteral("-phone.")))
            files.language = entry.filePath();
    }
    if (files.acoustic.isEmpty() || files.dictionary.isEmpty() || files.language.isEmpty()) return std::nullopt;
    return files;
}

// A word of the decoder's segmentation that is spoken: not a silence or a filler.
std::optional<QString> spokenWord(const char* word)
{
    // The decoder marks what isn't speech by the first character, as in "<sil>", "[NOISE]" or
    // "++NOISE++".
    if (!word || !*word || *word == '<' || *word == '[' || *word == '+') return std::nullopt;
    QString text = QString::fromUtf8(word);
    // "word(2)" is the second pronunciation of "word".
    if (const qsizetype open = text.indexOf(u'('); open > 0 && text.endsWith(u')')) text.truncate(open);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Owns the pocketsphinx configuration and decoder. Construction doesn't throw when the model fails
// to load, so loaded() has to be checked before recognise().
class Decoder {
public:
    explicit Decoder(const ModelFiles& files)
    {
        const QByteArray hmm = QFile::encodeName(files.acoustic);
        const QByteArray lm = QFile::encodeName(files.language);
        const QByteArray dict = QFile::encodeName(files.dictionary);
        config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                              dict.constData(), "-logfn", "/dev/null",
                              // Voice messages are short and clear: a narrower search keeps an
                              // 8 s excerpt well within its 1.8 s.
                              "-maxhmmpf", "3000", "-pl_window", "10", nullptr);
        if (config_) decoder_ = ps_init(config_);
        // Frames per second, the divisor that turns frame numbers into seconds; at least 1, so the
        // division is always defined.
        if (config_) frameRate_ = std::max(1, int(cmd_ln_int32_r(config_, "-frate")));
    }
    ~Decoder()
    {
        // The decoder holds its own reference to the configuration, so both are released.
        if (decoder_) ps_free(decoder_);
        if (config_) cmd_ln_free_r(config_);
    }
    bool loaded() const { return decoder_ != nullptr; }

    // The final result of the whole audio; none when cancelled.
    std::optional<SpeechRecognitionResult> recognise(const VoiceAudio& audio, const std::atomic<bool>& cancelled)
    {
        if (ps_start_utt(decoder_) < 0) throw std::runtime_error("the recognition cannot start");
        std::vector<std::int16_t> samples;
        for (const auto& chunk : audio.chunks) {
            if (cancelled) {
                // The decoder is used again for the next message, and a new utterance can't start
                // while one is open, so a cancelled one is closed too.
                ps_end_utt(decoder_);
                return std::nullopt;
            }
            samples.resize(chunk.size());
            // Clamping comes first, as a sample beyond full scale would not fit in 16 bits: 1.5
            // becomes 32767, -1.0 becomes -32767.
            std::transform(chunk.begin(), chunk.end(), samples.begin(),
                           [](float v) { return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); });
            // The last argument says this is not the whole utterance: more chunks may follow.
            // Cancelling is noticed between these calls, not within one.
            ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
        }
        ps_end_utt(decoder_);
        SpeechRecognitionResult result;
        result.isFinal = true;
        // ps_seg_next frees the iterator when it reaches the end, so the loop must run to its end;
        // leaving early would need ps_seg_free.
        for (ps_seg_t* segment = ps_seg_iter(decoder_); segment; segment = ps_seg_next(segment)) {
            const std::optional<QString> word = spokenWord(ps_seg_word(segment));
            if (!word) continue;
            int start = 0;
            int end = 0;
            ps_seg_frames(segment, &start, &end);
            // The space goes in before the offset is taken, so that a segment points at its word.
            // For "good day" the segments are offset 0, length 4 and offset 5, length 3; a word
            // starting at frame 150 with 100 frames a second is at 1.5 s.
            if (!result.text.isEmpty()) result.text.append(u' ');
            result.segments.push_back({result.text.size(), word->size(), double(start) / frameRate_});
            result.text.append(*word);
        }
        return result;
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
    int frameRate_ = 100;
};

class SphinxTask : public SpeechRecognitionTask {
public:
    void cancel() override { *cancelled = true; }
    // Shared with the running job, which may outlive the task object. Destroying the task doesn't
    // set it; only cancel() does.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

class SphinxRecognizer : public SpeechRecognizer, public std::enable_shared_from_this<SphinxRecognizer> {
public:
    explicit SphinxRecognizer(ModelFiles files) : files_(std::move(files)) {}

    bool supportsOnDeviceRecognition() const override { return true; }
    // Nothing leaves the machine: nothing to allow.
    SpeechAuthorization authorizationStatus() const override { return SpeechAuthorization::authorized; }
    QCoro::Task<SpeechAuthorization> requestAuthorization() override { co_return SpeechAuthorization::authorized; }

    std::unique_ptr<SpeechRecognitionTask> recognitionTask(VoiceAudio audio, Handler handler) override
    {
        auto task = std::make_unique<SphinxTask>();
        auto cancelled = task->cancelled;
        // Keeps the recognizer, with its mutex and decoder, alive until the job is done. It needs
        // the recognizer to be owned by a shared_ptr, as recognizer() makes it.
        auto self = shared_from_this();
        // The handler hears from the pool's thread; the result is the caller's to hop back with.
        (void)QtConcurrent::run([self, audio = std::move(audio), handler = std::move(handler), cancelled] {
            try {
                // Messages for one locale take turns here. The lock is held while the handler
                // receives a result, but is already released when it receives an error.
                std::lock_guard lock(self->mutex_);
                // Loading the model is slow, so it happens on the pool's thread, at the first
                // message.
                if (!self->decoder_) self->decoder_ = std::make_unique<Decoder>(self->files_);
                if (!self->decoder_->loaded()) {
                    // Dropped so that the next message tries to load the model again.
                    self->decoder_.reset();
                    throw parlume::VoiceTranscriptionError(parlume::VoiceTranscriptionError::Case::unavailable);
                }
                std::optional<SpeechRecognitionResult> result = self->decoder_->recognise(audio, *cancelled);
                // A cancelled recognition has no result, and the handler isn't called for it.
                if (result) handler(std::move(result), nullptr);
            } catch (...) {
                handler(std::nullopt, std::current_exception());
            }
        });
        return task;
    }

private:
    ModelFiles files_;
    std::mutex mutex_;
    std::unique_ptr<Decoder> decoder_;
};

// Carries a failure across the future as a value, because QtConcurrent would replace an exception
// that isn't a QException with QUnhandledException. Rethrown in decode(), it keeps its own type.
struct Decoded {
    VoiceAudio audio;
    std::exception_ptr failure;
};

} // namespace

PocketSphinxRecognition::PocketSphinxRecognition(QString models) : models_(std::move(models)) {}

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognition::recognizer(const QString& locale)
{
    // Held through the search and the insert, so two callers asking for the same locale get the
    // same recognizer.
    std::lock_guard lock(mutex_);
    if (const auto found = loaded_.find(locale); found != loaded_.end()) return *found;
    const std::optional<ModelFiles> files = modelFiles(QDir(models_).filePath(locale));
    // A missing model isn't remembered: one installed later is found at the next call.
    if (!files) return nullptr;
    auto made = std::make_shared<SphinxRecognizer>(*files);
    loaded_.insert(locale, made);
    return made;
}

QCoro::Task<VoiceAudio> PocketSphinxRecognition::decode(QByteArray bytes, std::optional<int> limit,
                                                        parlume::CancellationToken token)
{
    QFuture<Decoded> running = QtConcurrent::run([bytes, limit, token] {
        try {
            return Decoded{decodeVoiceAudio(bytes, 16000, limit, token), {}};
        } catch (...) {
            return Decoded{{}, std::current_exception()};
        }
    });
    // The coroutine is suspended here without blocking its thread while the pool decodes.
    Decoded decoded = co_await running;
    if (decoded.failure) std::rethrow_exception(decoded.failure);
    co_return std::move(decoded.audio);
}

QString PocketSphinxRecognition::userModels()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("zelvochat/speech"));
}

PocketSphinxRecognition& PocketSphinxRecognition::system()
{
    // Made at the first call and shared by all callers until the program ends.
    static PocketSphinxRecognition recognition(userModels());
    return recognition;
}

} // namespace zelvo
