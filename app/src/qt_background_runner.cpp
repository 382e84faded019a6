/*
 * Runs parse jobs on Qt's global thread pool and hands each result to its done callback through
 * the event loop of _receiver's thread. The job writes into a shared ParsedFile, which the
 * callback moves out once the future has finished.
 */
#include "zentrova/qt_background_runner.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace zentrova {

QtBackgroundRunner::QtBackgroundRunner() = default;

QtBackgroundRunner::~QtBackgroundRunner() {
    // Waits for the jobs, not for their done callbacks, which still need an event loop to be
    // delivered.
    for (QFuture<void>& future : _running) future.waitForFinished();
}

bool QtBackgroundRunner::isRunning() const {
    for (const QFuture<void>& future : _running) {
        if (!future.isFinished()) return true;
    }
    return false;
}

void QtBackgroundRunner::startParse(std::function<ParsedFile()> job, std::function<void(ParsedFile)> done) {
    std::erase_if(_running, [](const QFuture<void>& f) { return f.isFinished(); });
    auto result = std::make_shared<ParsedFile>();
    QFuture<void> future = QtConcurrent::run([job = std::move(job), result] { *result = job(); });
    auto* watcher = new QFutureWatcher<void>(&_receiver);
    // Connected before setFuture(), as a job that has already ended could otherwise finish
    // unnoticed.
    QObject::connect(watcher, &QFutureWatcher<void>::finished, &_receiver,
                     [watcher, result, done = std::move(done)] {
                         watcher->deleteLater();
                         done(std::move(*result));
                     });
    watcher->setFuture(future);
    _running.push_back(future);
}

}  // namespace zentrova
