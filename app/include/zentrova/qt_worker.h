#pragma once

#include <QFuture>
#include <QObject>
#include <vector>

#include "zentrova/worker.h"

namespace zentrova {

// Runs jobs on Qt's thread pool and delivers completions and posted tasks through the event loop of the
// thread that created it, in the order they were posted. Destroying it waits for the jobs still running and
// drops everything they would have delivered.
class QtWorker : public Worker {
public:
    QtWorker();
    ~QtWorker() override;
    QtWorker(const QtWorker&) = delete;
    QtWorker& operator=(const QtWorker&) = delete;

    void run(std::function<void()> job, std::function<void()> done) override;
    void post(std::function<void()> task) override;

private:
    QObject _receiver;  // everything is delivered to it, so nothing arrives once it is gone
    std::vector<QFuture<void>> _running;
};

}  // namespace zentrova
