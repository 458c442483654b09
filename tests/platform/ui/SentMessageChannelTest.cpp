/*
 * Checks how a worker thread hands a call to the UI thread through a page's channel and waits for
 * its outcome. The test body plays the UI thread: it starts workers, then waits with waitUntil so
 * that their calls can run, and joins them only afterwards. send reports true for a call that ran
 * and false for one dropped because the page had gone. The cases cover closing before, during and
 * after a call, an exception inside it, and several workers at once.
 */
#include "platform/ui/SentMessageChannel.h"
#include "platform/ui/Page.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/TestPageHost.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using tt::platform::ControlKind;
using tt::platform::DialogTemplate;
using tt::platform::Page;
using tt::platform::SentMessageChannel;

namespace {

const DialogTemplate kPlainPage{951,
                                100,
                                60,
                                {
                                    {1036, ControlKind::Label, "", {5, 5, 80, 10}},
                                }};

class CountingPage : public Page {
public:
    using Page::Page;
    // A plain int is enough: the handlers change it on the UI thread, which is also the thread
    // that reads it.
    int calls = 0;
};

class SentMessageChannelTest : public ::testing::Test {
protected:
    tt::test::TestPageHost host;
};

TEST_F(SentMessageChannelTest, RunsTheCallOnTheUiThreadWhileTheWorkerWaits) {
    CountingPage page(kPlainPage, host);
    auto channel = page.channel();
    QThread *ranOn = nullptr;
    std::atomic<bool> sent{false};
    std::atomic<bool> returned{false};
    // Not atomic, since it is read only after join, which orders the worker's write before the
    // read.
    bool handlerDoneBeforeReturn = false;

    // The channel is captured by value, so the worker holds its own reference to it; the rest is
    // shared with the test body by reference.
    std::thread worker([&, channel] {
        bool finished = false;
        sent = true;
        returned = channel->sendTo<CountingPage>([&](CountingPage &target) {
            ranOn = QThread::currentThread();
            ++target.calls;
            finished = true;
        });
        handlerDoneBeforeReturn = finished;
    });
    // Joining first would hang: the worker waits for the UI thread to run its call, and the UI
    // thread would be stuck in join.
    EXPECT_TRUE(tt::test::waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, page.thread());
    EXPECT_TRUE(handlerDoneBeforeReturn);
    EXPECT_EQ(page.calls, 1);
}

// The worker's call is waiting when the page goes; every way a page can go.
TEST_F(SentMessageChannelTest, AWaitingWorkerIsWokenWhenThePageGoes) {
    enum class Going { WindowDestroyed, PageDeleted, ChannelClosed };
    for (Going going : {Going::WindowDestroyed, Going::PageDeleted, Going::ChannelClosed}) {
        SCOPED_TRACE(static_cast<int>(going));
        auto page = std::make_unique<CountingPage>(kPlainPage, host);
        std::shared_ptr<SentMessageChannel> channel = page->channel();
        // Starts at -1 to tell "not returned yet" from the two outcomes of send, 0 for false and 1
        // for true.
        std::atomic<int> result{-1};
        std::atomic<bool> ran{false};
        std::thread worker([&, channel] { result = channel->send([&](Page &) { ran = true; }); });
        // Wait, without running UI events, until the worker has posted its call: the queued
        // dispatch holds one more reference (page, test, worker, dispatch).
        while (channel.use_count() < 4)
            std::this_thread::yield();

        if (going == Going::WindowDestroyed)
            page->destroyWindow();
        else if (going == Going::PageDeleted)
            page.reset();
        else
            channel->close();
        // The UI thread now waits for the worker, without processing events: no deadlock.
        worker.join();
        EXPECT_EQ(result, 0);
        // The dropped call never runs, not even when the queued dispatch arrives later.
        QCoreApplication::processEvents();
        // Checked only after processEvents, because the dispatch posted earlier is still in the
        // queue when the page goes and must then find nothing to run.
        EXPECT_FALSE(ran);
        EXPECT_FALSE(channel->isOpen());
        // On a closed channel send returns false at once, here even on the UI thread itself.
        EXPECT_FALSE(channel->send([&](Page &) { ran = true; }));
        EXPECT_FALSE(ran);
    }
}

TEST_F(SentMessageChannelTest, ACallThatHasBegunRunsToItsEndWhenThePageGoesMeanwhile) {
    CountingPage page(kPlainPage, host);
    auto channel = page.channel();
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    bool completed = false;
    std::thread worker([&, channel] {
        // The handler stands for a message box whose nested loop sees the user press Back.
        first = channel->send([&](Page &target) {
            // Closes the channel from inside the call it is running. The first send still reports
            // 1, as its handler reaches the end; the second finds the channel closed and reports
            // 0.
            target.destroyWindow();
            completed = true;
        });
        second = channel->send([](Page &) {});
    });
    // Waits for the second result, since the first is set while the worker still has a call to
    // make.
    EXPECT_TRUE(tt::test::waitUntil([&] { return second.load() != -1; }));
    worker.join();
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(completed);
    EXPECT_EQ(second, 0);
}

TEST_F(SentMessageChannelTest, AnExceptionOfTheCallIsRethrownInTheWorker) {
    CountingPage page(kPlainPage, host);
    auto channel = page.channel();
    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread worker([&, channel] {
        try {
            channel->send([](Page &) { throw std::runtime_error("bad"); });
        } catch (const std::runtime_error &) {
            caught = true;
        }
        // Stands after the try block, so the wait below also ends if nothing is thrown, and caught
        // then shows the failure.
        done = true;
    });
    EXPECT_TRUE(tt::test::waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(caught);
    // A call that throws does not close the channel; later calls can still be sent.
    EXPECT_TRUE(channel->isOpen());
}

TEST_F(SentMessageChannelTest, ManyWorkersAreServedInTurn) {
    CountingPage page(kPlainPage, host);
    auto channel = page.channel();
    constexpr int kWorkers = 4;
    constexpr int kCalls = 50;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, channel] {
            for (int i = 0; i < kCalls; ++i)
                channel->sendTo<CountingPage>([](CountingPage &target) { ++target.calls; });
            ++finished;
        });
    EXPECT_TRUE(tt::test::waitUntil([&] { return finished.load() == kWorkers; }));
    for (std::thread &worker : workers)
        worker.join();
    // 4 workers with 50 calls each give 200. A lost or doubled call would change the sum.
    EXPECT_EQ(page.calls, kWorkers * kCalls);
}

} // namespace
