#include "zentrova/qt_worker.h"

#include <QMetaObject>
#include <QtConcurrent>

namespace zentrova {

QtWorker::QtWorker() = default;

QtWorker::~QtWorker() {
    // The jobs post to the receiver, which must outlive them; what they posted is dropped with it.
    for (QFuture<void>& future : _running) future.waitForFinished();
}

void QtWorker::run(std::function<void()> job, std::function<void()> done) {
    std::erase_if(_running, [](const QFuture<void>& f) { return f.isFinished(); });
    // The completion is queued behind whatever the job posted, so progress never arrives after it.
    _running.push_back(QtConcurrent::run([this, job = std::move(job), done = std::move(done)]() mutable {
        job();
        post(std::move(done));
    }));
}

void QtWorker::post(std::function<void()> task) {
    QMetaObject::invokeMethod(&_receiver, std::move(task), Qt::QueuedConnection);
}

}  // namespace zentrova
