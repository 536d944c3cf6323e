/*
 * Derives what the linking sheet shows from the private state of DeviceLinkView and from whether
 * the directory has settings. The answers are computed on each read, apart from the drawn QR
 * image, which is kept until its payload changes. At most one of the five section tests is true at
 * a time, and none is once the link is completed.
 */
#include "ZelvoChat/DeviceLink/DeviceLinkSheetBody.h"

#include "ZelvoChat/DeviceLink/DeviceLinkView.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/QRCode.h"

#include <algorithm>

namespace zelvo {

DeviceLinkSheetBody::DeviceLinkSheetBody(const DeviceLinkView& sheet, const ConversationDirectory& directory,
                                         QObject* parent)
    : QObject(parent), sheet_(sheet), directory_(directory)
{}

bool DeviceLinkSheetBody::showsProfilePresent() const
{
    return !sheet_.creating_ && !sheet_.completed_ && directory_.context().settings().has_value();
}

bool DeviceLinkSheetBody::showsNewCodeButton() const
{
    return sheet_.creating_ && !sheet_.completed_ && !sheet_.session_ && sheet_.error_.has_value();
}

bool DeviceLinkSheetBody::showsCodeEntry() const
{
    return !sheet_.creating_ && !sheet_.completed_ && !directory_.context().settings() && !sheet_.session_;
}

bool DeviceLinkSheetBody::showsSixDigits() const
{
    return !sheet_.creating_ && !sheet_.completed_ && !directory_.context().settings() && sheet_.session_ &&
           !sheet_.verified_;
}

bool DeviceLinkSheetBody::showsWaitingForApproval() const
{
    return !sheet_.creating_ && !sheet_.completed_ && !directory_.context().settings() && sheet_.session_ &&
           sheet_.verified_;
}

QString DeviceLinkSheetBody::qrPayload() const
{
    return sheet_.code_ ? DeviceLinkView::qrPayloadPrefix + *sheet_.code_ : QString();
}

int DeviceLinkSheetBody::qrSide() const
{
    // Once the new device proved the code, the code is no longer offered to be read.
    if (!sheet_.code_ || sheet_.verified_) return 0;
    // Encoding is repeated only for a new payload. If it fails, the null image has width 0, which
    // reads as no code offered.
    const QString payload = qrPayload();
    if (payload != drawnPayload_) {
        drawnPayload_ = payload;
        const auto image = qrCodeImage(payload);
        drawnCode_ = image ? withQuietZone(*image) : QImage();
    }
    return drawnCode_.width();
}

QList<bool> DeviceLinkSheetBody::qrModules() const
{
    // The call to qrSide also brings drawnCode_ up to date, so it must come before the modules are
    // read.
    if (qrSide() == 0) return {};
    return darkModules(drawnCode_);
}

QString DeviceLinkSheetBody::statusLine() const
{
    if (!sheet_.creating_ || !sheet_.code_) return {};
    if (sheet_.approved_) return DeviceLinkView::finishingText;
    return sheet_.verified_ ? QString() : DeviceLinkView::waitingText;
}

bool DeviceLinkSheetBody::canJoin() const
{
    return !sheet_.working_ && !sheet_.input_.trimmed().isEmpty();
}

bool DeviceLinkSheetBody::canSubmitCode() const
{
    const QByteArray bytes = sheet_.enteredCode_.toUtf8();
    // The size is counted in UTF-8 bytes: "123456" passes, while "12345", "123 456" and six digits
    // of a script with two-byte digits (12 bytes) do not.
    return bytes.size() == 6 && std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool DeviceLinkSheetBody::canConfirm() const
{
    return !sheet_.working_ && !sheet_.approved_ && sheet_.verified_ && sheet_.peerKey_.has_value();
}

bool DeviceLinkSheetBody::canCancelCode() const
{
    // After the approval the account data has been sent, so cancelling is no longer offered.
    return !sheet_.working_ && !sheet_.approved_;
}

} // namespace zelvo
