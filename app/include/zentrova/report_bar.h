#pragma once

#include <QFrame>

class QLabel;

namespace zentrova {

class WorkSession;

// The bar over the grid that tells what the last import repaired, set aside or guessed, with "Details…" for
// the whole report; it stays until dismissed or the next import has nothing to tell.
class ReportBar : public QFrame {
    Q_OBJECT
public:
    // `dialogHost` is the screen the report's details open over.
    ReportBar(const WorkSession& session, QWidget* dialogHost, QWidget* parent = nullptr);

    // Shows the bar for the last import's report, or hides it when there is nothing to tell.
    void showReport();

private:
    void _showDetails();

    const WorkSession& _session;
    QWidget* _dialogHost;
    QLabel* _text = nullptr;
};

}  // namespace zentrova
