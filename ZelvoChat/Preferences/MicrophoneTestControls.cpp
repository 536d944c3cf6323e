#include "ZelvoChat/Preferences/MicrophoneTestControls.h"

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

MicrophoneTestControls::MicrophoneTestControls(Runner runner, QObject* parent)
    : QObject(parent), runner_(std::move(runner))
{}

MicrophoneTestControls::~MicrophoneTestControls()
{
    if (test_) test_->cancel();
}

void MicrophoneTestControls::toggle()
{
    // Whatever runs is cancelled first: its late return must not judge the next test.
    if (test_) test_->cancel();
    test_.reset();
    testing_ = !testing_;
    if (!testing_) {
        result_ = verdict();
        Q_EMIT changed();
        return;
    }
    level_ = 0;
    heard_ = false;
    result_.reset();
    Q_EMIT changed();
    test_ = std::make_unique<parlume::CancellationSource>();
    parlume::detach(run(test_->token()));
}

QCoro::Task<void> MicrophoneTestControls::run(parlume::CancellationToken token)
{
    std::optional<QString> refusal;
    if (runner_) {
        refusal = co_await runner_(
            [this, token](float reading) {
                if (token.isCancelled()) return;
                level_ = std::sqrt(std::clamp(double(reading), 0.0, 1.0));
                if (reading >= threshold) heard_ = true;
                Q_EMIT changed();
            },
            token);
    }
    // A stop press (or the controls going) judged it already.
    if (token.isCancelled()) co_return;
    result_ = refusal ? *refusal : verdict();
    testing_ = false;
    // Still this test's: a reading handed on after its end moves nothing.
    test_->cancel();
    test_.reset();
    Q_EMIT changed();
}

} // namespace zelvo
