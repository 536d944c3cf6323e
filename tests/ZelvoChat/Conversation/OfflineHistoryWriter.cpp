// The child process of the offline history's crash test: it stores an ever-growing conversation
// into the history folder given as its argument, one message per store, and prints
// "stored <count>" after each store returns, until it is killed.

#include "ZelvoChat/Conversation/OfflineHistory.h"

#include <QCoreApplication>

#include <cstdio>

using namespace zelvo;

namespace {

const QUuid conversation = QUuid::fromString(u"00000000-0000-4000-8000-000000000001");

OfflineHistory::Row row(std::int64_t sequence)
{
    const QUuid id =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-9000-%1").arg(sequence, 12, 10, QLatin1Char('0')));
    return {ConversationMessage{id, sequence, std::nullopt, conversation,
                                parlume::MessageContent::make(
                                    QStringLiteral("Message numéro %1 d’une longue conversation").arg(sequence)),
                                false, 1767225000 + sequence, std::nullopt},
            std::nullopt, false};
}

QCoro::Task<void> storeForever(std::shared_ptr<OfflineHistory> history)
{
    std::int64_t count = 0;
    {
        // In its own scope: the restored rows are let go before the writes begin.
        const auto restored = co_await history->restoreThread(conversation, 0);
        if (restored && restored->thread) count = static_cast<std::int64_t>(restored->thread->rows.size());
    }
    if (count == 0) {
        std::vector<OfflineHistory::Row> first;
        for (count = 1; count <= 2000; ++count)
            first.push_back(row(count));
        --count;
        co_await history->store(conversation, std::move(first), {}, {});
    }
    for (;;) {
        std::printf("stored %lld\n", static_cast<long long>(count));
        std::fflush(stdout);
        ++count;
        // (No braced lists in a coroutine: GCC 12 cannot keep one in the frame.)
        std::vector<OfflineHistory::Row> next;
        next.push_back(row(count));
        const bool stored = co_await history->store(conversation, std::move(next), {}, {});
        if (!stored) {
            std::printf("failed\n");
            std::fflush(stdout);
            QCoreApplication::exit(1);
            co_return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    const auto history =
        OfflineHistory::create({}, QStringLiteral("crash-test"), QByteArray(32, 'k'), QString::fromLocal8Bit(argv[1]));
    auto writing = storeForever(history);
    return app.exec();
}
