#pragma once

// Turning a batch of sealed records into model values off the GUI thread: the transform runs on
// the shared pool, one input after another, and stops between two inputs once the caller is
// cancelled. The caller gets every value, in input order, or the cancellation, never a part.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

template <typename In, typename Out>
QCoro::Task<std::vector<Out>> decodeDetached(std::vector<In> inputs, std::function<Out(const In&)> transform,
                                             parlume::CancellationToken cancellation = {})
{
    cancellation.throwIfCancelled();
    if (inputs.empty()) co_return std::vector<Out>{};

    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto registration = cancellation.onCancel([stop] { stop->store(true); });
    auto work = [inputs = std::move(inputs), transform = std::move(transform),
                 stop]() -> std::optional<std::vector<Out>> {
        std::vector<Out> values;
        values.reserve(inputs.size());
        for (const In& input : inputs) {
            if (stop->load()) return std::nullopt;
            values.push_back(transform(input));
        }
        return values;
    };
    QFutureWatcher<std::optional<std::vector<Out>>> watcher;
    parlume::Completion<> finished;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [finished]() mutable { finished.resolve(); });
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    co_await finished;
    std::optional<std::vector<Out>> values = watcher.result();
    // A caller cancelled after the batch was done still gets the cancellation, not the values.
    if (!values || cancellation.isCancelled()) throw parlume::CancelledError();
    co_return std::move(*values);
}

} // namespace zelvo
