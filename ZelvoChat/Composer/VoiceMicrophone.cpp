/*
 * Passes presses from the pointer and the Space key on to the recorder, with one tracking flag for
 * each, so that only a press begun here is ended here. While the pointer is down its translation
 * is kept, and the face getters ask the recorder what a release at that point would do. Whatever
 * changes the face, here or in the recorder, goes out as the one signal faceChanged.
 */
#include "ZelvoChat/Composer/VoiceMicrophone.h"

#include "ZelvoChat/Composer/VoiceRecorder.h"

namespace zelvo {

VoiceMicrophone::VoiceMicrophone(QObject* parent) : QObject(parent) {}

VoiceMicrophone::~VoiceMicrophone()
{
    disappeared();
}

void VoiceMicrophone::setRecorder(VoiceRecorder* recorder)
{
    if (recorder == recorder_) return;
    if (recorder_) disconnect(recorder_, nullptr, this, nullptr);
    recorder_ = recorder;
    if (recorder_) connect(recorder_, &VoiceRecorder::stateChanged, this, &VoiceMicrophone::faceChanged);
    Q_EMIT faceChanged();
}

void VoiceMicrophone::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Q_EMIT faceChanged();
}

void VoiceMicrophone::setCanSend(bool canSend)
{
    if (canSend == canSend_) return;
    canSend_ = canSend;
    Q_EMIT faceChanged();
}

bool VoiceMicrophone::sendsOnRelease() const
{
    // translation_ is set only during a pointer press, so a Space press never shows the sending
    // face.
    return recorder_ && canSend_ && translation_ &&
           recorder_->shouldSendOnRelease(translation_->first, translation_->second);
}

bool VoiceMicrophone::alert() const
{
    // Sending wins over recording: a slide to (0, -70) that would send turns alert off while the
    // take still runs.
    return !sendsOnRelease() && recorder_ && recorder_->recording();
}

QString VoiceMicrophone::icon() const
{
    if (sendsOnRelease()) return QStringLiteral("qrc:/zelvochat/icons/arrow-up.svg");
    if (recorder_ && recorder_->recording() && recorder_->handsFree())
        return QStringLiteral("qrc:/zelvochat/icons/pause-fill.svg");
    return QStringLiteral("qrc:/zelvochat/icons/mic-fill.svg");
}

QString VoiceMicrophone::accessibleName() const
{
    return recorder_ && recorder_->recording() && recorder_->handsFree()
               ? QStringLiteral("Mettre l’enregistrement en pause")
               : QStringLiteral("Enregistrer un vocal");
}

QString VoiceMicrophone::tooltip() const
{
    return QStringLiteral("Appui bref pour les mains libres. Maintiens pour enregistrer et glisse vers le haut pour "
                          "envoyer.");
}

void VoiceMicrophone::pointerPressed()
{
    if (!enabled_ || !recorder_ || pointerTracking_ || keyboardTracking_) return;
    pointerTracking_ = true;
    // Starts at no slide; a release on the spot cannot send, since y must reach -62.
    translation_ = std::pair(0.0, 0.0);
    recorder_->press();
    Q_EMIT faceChanged();
}

void VoiceMicrophone::pointerMoved(double x, double y)
{
    if (!pointerTracking_) return;
    translation_ = std::pair(x, y);
    Q_EMIT faceChanged();
}

bool VoiceMicrophone::pointerReleased(double x, double y)
{
    if (pointerTracking_ && enabled_ && canSend_ && recorder_ && recorder_->shouldSendOnRelease(x, y)) {
        // The recorder is not told of this release: its gesture stays held and it goes on
        // recording until the caller takes the draft, which pauses it.
        pointerTracking_ = false;
        translation_.reset();
        Q_EMIT faceChanged();
        return true;
    }
    endPointerPress(false);
    return false;
}

void VoiceMicrophone::endPointerPress(bool cancelled)
{
    translation_.reset();
    if (!pointerTracking_) return;
    // Lowered before the recorder is called, because pressEnded can signal at once and a handler
    // that ends the press again must find nothing to end.
    pointerTracking_ = false;
    if (recorder_) recorder_->pressEnded(cancelled);
    Q_EMIT faceChanged();
}

bool VoiceMicrophone::spaceKey(KeyPhase phase)
{
    if (!enabled_ || !recorder_ || pointerTracking_) return false;
    if (phase == KeyPhase::down && !keyboardTracking_) {
        keyboardTracking_ = true;
        recorder_->press();
        Q_EMIT faceChanged();
    } else if (phase == KeyPhase::up) {
        // Does nothing without a tracked press; the key still counts as handled, as does a repeat.
        endKeyboardPress(false);
    }
    return true;
}

void VoiceMicrophone::endKeyboardPress(bool cancelled)
{
    if (!keyboardTracking_) return;
    keyboardTracking_ = false;
    if (recorder_) recorder_->pressEnded(cancelled);
    Q_EMIT faceChanged();
}

bool VoiceMicrophone::returnKey()
{
    toggleHandsFree();
    return true;
}

void VoiceMicrophone::disappeared()
{
    // At most one of the two calls acts, since the presses exclude each other.
    endPointerPress(true);
    endKeyboardPress(true);
}

void VoiceMicrophone::toggleHandsFree()
{
    // A toggle during a press would wipe the press time that its release is judged by.
    if (!enabled_ || !recorder_ || pointerTracking_ || keyboardTracking_) return;
    recorder_->toggle();
}

} // namespace zelvo

#include "moc_VoiceMicrophone.cpp"
