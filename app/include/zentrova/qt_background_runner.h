#pragma once

#include <QFuture>
#include <QObject>
#include <vector>

#include "zentrova/import_ports.h"

namespace zentrova {

// Parses on a pool thread and hands the result back through the event loop. Destroying the runner waits for
// a parse still running (its job reads through objects the owner is about to destroy) and drops its result.
class QtBackgroundRunner : public BackgroundRunner {
public:
    QtBackgroundRunner();
    ~QtBackgroundRunner() override;
    void startParse(std::function<ParsedFile()> job, std::function<void(ParsedFile)> done) override;
    bool isRunning() const;

private:
    QObject _receiver;  // completions are delivered to it, so none arrives once it is gone
    std::vector<QFuture<void>> _running;
};

}  // namespace zentrova
