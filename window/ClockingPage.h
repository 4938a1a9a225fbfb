// The "Clocking" page: the on-time and the dead time with the switching
// frequency they give, and "solve Ton" with its answer.
#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class TClockingPage : public QWidget {
public:
    // `changed` follows each edit of a time, `solve` the button.
    TClockingPage(std::function<void()> changed, std::function<void()> solve, QWidget* parent = nullptr);

    QLineEdit *EditTon = nullptr, *EditToff = nullptr;
    QLabel* LabelF = nullptr;   // the switching frequency
    QLabel* LabelHz = nullptr;  // its unit
    QPushButton* ButtonSolve = nullptr;
    QLabel* LabelSolve = nullptr;  // the solve's result or why there is none
};
