#pragma once

#include <QWidget>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "zentrova/export_options.h"

class QCheckBox;
class QComboBox;

namespace zentrova {

class HomeLogic;

// The settings of one export format. Every change is written into the workspace at once, then `changed`
// tells the screen to rebuild; the settings of the other formats stay as they were.
class ExportOptionsPanel : public QWidget {
    Q_OBJECT
public:
    ExportOptionsPanel(HomeLogic& logic, const std::string& format, QWidget* parent = nullptr);
    const std::string& format() const { return _format; }
    // Shows the workspace's current values.
    void sync();

signals:
    void changed();

private:
    struct Choice {
        QComboBox* box;
        std::string* field;
        std::string initial;  // stored when the drop-down reports no choice
    };
    struct Flag {
        QCheckBox* box;
        bool* field;
    };

    void _buildCsv();
    void _buildExcel();
    void _buildJson();
    QComboBox* _addChoice(std::span<const OptionEntry> entries, std::string& field, std::string initial);
    QCheckBox* _addFlag(const QString& label, bool& field);

    HomeLogic& _logic;
    std::string _format;
    std::vector<Choice> _choices;
    std::vector<Flag> _flags;
};

}  // namespace zentrova
