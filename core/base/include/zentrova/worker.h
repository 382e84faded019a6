#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zentrova {

// Runs long work (reading and parsing a file, writing an export, reading the desktop calendar) beside the
// caller's thread and brings what it has to say back to that thread, so a window never blocks its event loop
// and never needs a nested one. The desktop program answers with a pool thread and its event loop; tests and
// the command-line tool with InlineWorker.
//
// Whatever reaches the caller's thread (a completion, a posted task) is dropped once the worker is gone: the
// owner of the worker (a screen) may be closed while work runs. Destroying a worker waits for a job still
// running, since a job may read through objects its owner is about to destroy.
class Worker {
public:
    virtual ~Worker() = default;

    // Runs `job` on a worker and returns at once; then runs `done` on the caller's thread. Neither throws.
    virtual void run(std::function<void()> job, std::function<void()> done) = 0;

    // Runs `task` on the caller's thread. A job calls it to report progress; tasks run in the order they
    // were posted, and all that a job posted run before its completion.
    virtual void post(std::function<void()> task) = 0;

    // run() for a job with a result: `done` receives it on the caller's thread.
    template <class Job, class Done>
    void compute(Job job, Done done) {
        using Result = std::invoke_result_t<Job&>;
        static_assert(!std::is_void_v<Result>, "a job without a result goes to run()");
        auto result = std::make_shared<std::optional<Result>>();
        run([job = std::move(job), result]() mutable { result->emplace(job()); },
            [done = std::move(done), result]() mutable { done(std::move(**result)); });
    }
};

// Runs each job on the calling thread and completes before returning; a posted task runs at once.
class InlineWorker : public Worker {
public:
    void run(std::function<void()> job, std::function<void()> done) override {
        job();
        done();
    }
    void post(std::function<void()> task) override { task(); }
};

}  // namespace zentrova
