// The "Tolerances" page: the window's design with its parts drawn within
// their tolerances, run on worker threads with progress and cancel; the
// histograms of the figures that size the parts, the summary of every
// figure and the yield against the limits.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "core/Histograms.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

class TTolerancePage : public QWidget {
    Q_OBJECT

public:
    explicit TTolerancePage(QWidget* parent = nullptr);
    ~TTolerancePage() override;  // a run still going is cancelled and waited for

    // The design and load to analyse (the window's last good pass), with the
    // start of its search; false with the reason where there is none.
    std::function<bool(TToleranceRequest& request, std::string& error)> Design;

    void Start();   // "run": the entries read, the analysis on worker threads
    void Cancel();  // stops the run; the units done so far are not shown
    bool Running() const;
    void WaitForRun();  // until the run in progress has ended and is shown

    QLineEdit* EditTolerances = nullptr;  // "Cres=5%,Ls1=10%"
    QComboBox* ComboDistribution = nullptr;
    QSpinBox* SpinSamples = nullptr;
    QSpinBox* SpinSeed = nullptr;
    QLineEdit* EditLimits = nullptr;  // "Vout=180:200,IOffMax=:1"
    QPushButton* ButtonRun = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* Note = nullptr;        // what ran, the yield, or why nothing ran
    QLabel* Histograms = nullptr;  // four histograms, two to a row
    QTableWidget* Summary = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;  // histograms drawn again at their new size

signals:
    void Finished();

private:
    struct TRun;
    std::shared_ptr<TRun> Job;
    QTimer* Timer = nullptr;
    std::shared_ptr<const TRun> Shown;  // the run the histograms and the table show
    void Show(const TRun& run);
    void DrawHistograms();
    void Ended(const std::shared_ptr<TRun>& run);
};
