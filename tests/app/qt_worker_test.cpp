#include <QThread>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zentrova/qt_worker.h"

using namespace zentrova;

class QtWorkerTest : public QObject {
    Q_OBJECT

private slots:
    // What a job posts (the "N so far" of a long step) arrives on the caller's thread, in order, and before
    // the job's completion; the job itself ran elsewhere.
    void progressArrivesOnTheCallersThreadInOrderBeforeTheCompletion() {
        QtWorker worker;
        QThread* const caller = QThread::currentThread();
        std::vector<int> seen;
        bool offCaller = true;
        QThread* jobThread = nullptr;
        bool done = false;
        worker.run(
            [&] {
                jobThread = QThread::currentThread();
                for (int i = 1; i <= 500; ++i) {
                    worker.post([&, i] {
                        offCaller = offCaller && QThread::currentThread() == caller;
                        seen.push_back(i);
                    });
                }
            },
            [&] {
                offCaller = offCaller && QThread::currentThread() == caller;
                seen.push_back(0);
                done = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QVERIFY(jobThread && jobThread != caller);
        QVERIFY(offCaller);
        QCOMPARE(seen.size(), size_t{501});
        for (int i = 0; i < 500; ++i) QCOMPARE(seen[size_t(i)], i + 1);
        QCOMPARE(seen.back(), 0);

        // A job's result reaches its completion.
        std::optional<std::string> result;
        worker.compute([] { return std::string("parsed"); }, [&](std::string r) { result = std::move(r); });
        QTRY_COMPARE_WITH_TIMEOUT(result, std::optional<std::string>("parsed"), 5000);
    }

    // The owner closes mid-work: the worker waits for the job that still runs, and neither it nor a job that
    // finished without being delivered yet reaches the caller afterwards.
    void nothingArrivesOnceTheWorkerIsGone() {
        auto worker = std::make_unique<QtWorker>();
        std::atomic<bool> firstFinished = false;
        std::atomic<bool> secondFinished = false;
        int delivered = 0;
        worker->run([&] { firstFinished = true; }, [&] { ++delivered; });
        worker->run(
            [&, w = worker.get()] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                w->post([&] { ++delivered; });
                secondFinished = true;
            },
            [&] { ++delivered; });
        while (!firstFinished) std::this_thread::yield();
        worker.reset();
        QVERIFY(secondFinished);  // waited for
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(delivered, 0);
    }
};

QTEST_GUILESS_MAIN(QtWorkerTest)
#include "qt_worker_test.moc"
