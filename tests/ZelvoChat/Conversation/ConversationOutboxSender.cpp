// The child process of the durable send's crash test: Alice's model of her conversation with Bob,
// over the offline history folder and on the relay given as arguments. It takes back the send a
// killed run left in the outbox and settles it (one poll, then the caught-up step); with nothing to
// take back it sends the text given as third argument. It prints "sending" before a new send and
// "done <pending>" at the end, <pending> being 1 when a send is still unsettled.

#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"

#include "support/TestDevices.h"

#include <QCoreApplication>

#include <cstdio>

using namespace parlume;
using namespace zelvo;

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

QCoro::Task<void> run(ConversationModel& model, QString text)
{
    co_await model.composerSender().restoreOutbox();
    if (model.composerSender().pending()) {
        say("restored");
        ThreadPage page = co_await model.client().threadPage(model.state().threadCursors());
        co_await model.pages().applyThreadPage(std::move(page), true);
        co_await model.composerSender().pollCaughtUp();
    } else {
        model.composerDraft().setText(text);
        say("sending");
        co_await model.composerSender().send();
    }
    say(model.composerSender().pending() ? "done 1" : "done 0");
    // The history's last removal has its turn before the exit.
    if (const auto history = model.history()) {
        co_await history->state();
    }
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    const QString address = QString::fromLocal8Bit(argv[1]);
    const auto history = OfflineHistory::create({}, QStringLiteral("outbox-crash"), QByteArray(32, 'o'),
                                                QString::fromLocal8Bit(argv[2]));
    const testing::TestDevice a = testing::alice();
    const RelayConfiguration configuration = a.configurationWith(testing::bob(), address);
    ConversationModel model(configuration, RelayClient(configuration), a.identity, 0, std::nullopt,
                            [history] { return history; });
    auto running = run(model, QString::fromLocal8Bit(argv[3]));
    return app.exec();
}
