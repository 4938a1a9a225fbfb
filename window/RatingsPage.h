// The "Ratings" page: the figures of the last steady-state period as a
// table an engineer can copy into a spreadsheet: the rating, its number
// and its unit in columns of their own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/Ratings.h"

class QLabel;
class QTableWidget;

class TRatingsPage : public QWidget {
    Q_OBJECT

public:
    explicit TRatingsPage(QWidget* parent = nullptr);

    // After each view run: a steady state that ran without error is rated
    // afresh; anything else empties the table, with a note why. True when
    // the table holds the ratings.
    bool ShowRun(bool steady, const std::string& error, const TRatings& ratings);
    void ShowRows(const std::vector<TRatingRow>& rows,
                  const QString& note = "Ratings of the last steady-state period (Ctrl+C copies the selection).");
    void ShowNote(const QString& note);
    // Rows that each lie somewhere (an operating map's worst cases): a
    // column "Where" after the unit; the held designs' columns, a period's
    // ratings, are left out.
    void ShowPlacedRows(const std::vector<TRatingRow>& rows, const std::vector<std::string>& where,
                        const QString& note);
    // A row's number and unit as the table shows them ("34.027", "mA";
    // "96.741", "%"; a ratio's number and no unit).
    static std::pair<std::string, std::string> ValueAndUnit(const TRatingRow& row);
    // As they are copied: the number with all its digits in the plain unit
    // ("0.034027312345678901", "A"), so that a spreadsheet computes with it.
    static std::pair<std::string, std::string> CopiedValueAndUnit(const TRatingRow& row);

    // Held designs to compare with: each a name and the rows rated when it
    // was held. The table gets two columns for each: its value and the
    // difference of the shown design's from it (matched by the rows' keys).
    struct TReference {
        QString Name;
        std::vector<TRatingRow> Rows;
    };
    void SetReferences(std::vector<TReference> references);
    const std::vector<TRatingRow>& ShownRows() const { return Rows; }

    // The selected cells as TAB-separated lines (all rows when nothing is
    // selected), numbers as CopiedValueAndUnit gives them, as Ctrl+C puts
    // them on the clipboard.
    QString SelectedText() const;
    void CopySelection() const;

    QTableWidget* Table = nullptr;
    QLabel* Note = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<TRatingRow> Rows;         // the shown design's
    std::vector<TReference> References;  // the held ones'
    std::vector<std::string> Where;      // per row, where it lies; empty: no such column
    void Fill();
};
