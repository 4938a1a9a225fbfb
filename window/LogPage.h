// The "Log" page: the run log's last lines, written while "Log Enabled" is on.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

class QCheckBox;
class QPlainTextEdit;

class TLogPage : public QWidget {
public:
    explicit TLogPage(QWidget* parent = nullptr);

    // The last 100 lines of the log, after a line "[...]" where earlier ones
    // are left out.
    void ShowLog(const std::vector<std::string>& log);

    QCheckBox* CheckBox4 = nullptr;     // "Log Enabled"
    QPlainTextEdit* MemoLog = nullptr;  // the log's last lines

protected:
    void resizeEvent(QResizeEvent* event) override;
};
