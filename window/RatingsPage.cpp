#include "window/RatingsPage.h"

#include <algorithm>
#include <map>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "plot/Graph2D.h"
#include "numeric/numberformat.h"

TRatingsPage::TRatingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName("TabSheetRatings");
    auto* layout = new QVBoxLayout(this);
    Note = new QLabel(this);
    Note->setObjectName("LabelRatingsNote");
    Table = new QTableWidget(0, 3, this);
    Table->setObjectName("TableRatings");
    Table->setHorizontalHeaderLabels({"Rating", "Value", "Unit"});
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->installEventFilter(this);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 8);  // more rows in sight
    layout->addWidget(Note);
    layout->addWidget(Table);
    ShowNote("No steady state rated yet.");
}

bool TRatingsPage::ShowRun(bool steady, const std::string& error, const TRatings& ratings) {
    if (!steady) {
        ShowNote(error.empty() ? "Ratings are computed for the steady-state period and the start-up run only."
                               : "No ratings: " + QString::fromStdString(error));
        return false;
    }
    if (!error.empty()) {
        ShowNote("No ratings, the steady state failed: " + QString::fromStdString(error));
        return false;
    }
    if (!ratings.Valid) {
        ShowNote("The steady state has no complete period to rate.");
        return false;
    }
    ShowRows(RatingRows(ratings));
    return true;
}

void TRatingsPage::ShowRows(const std::vector<TRatingRow>& rows, const QString& note) {
    Table->clearContents();
    Table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto [number, unit] = ValueAndUnit(rows[i]);
        const auto [copied, copiedUnit] = CopiedValueAndUnit(rows[i]);
        Table->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(rows[i].Name)));
        auto* value = new QTableWidgetItem(QString::fromStdString(number));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setData(Qt::UserRole, QString::fromStdString(copied));
        value->setToolTip(QString::fromStdString(copied + " " + copiedUnit));
        Table->setItem(i, 1, value);
        auto* unitItem = new QTableWidgetItem(QString::fromStdString(unit));
        unitItem->setData(Qt::UserRole, QString::fromStdString(copiedUnit));
        Table->setItem(i, 2, unitItem);
    }
    Note->setText(note);
}

std::pair<std::string, std::string> TRatingsPage::ValueAndUnit(const TRatingRow& row) {
    if (row.Unit == "%") return {FormatGeneral(100 * row.Value, 5), "%"};
    if (row.Unit.empty()) return {row.Text, ""};  // a ratio's number, or yes/no in words
    const auto [number, prefix] = TGraph2D::FormatSIParts(row.Value, 5);
    return {number, prefix + row.Unit};
}

std::pair<std::string, std::string> TRatingsPage::CopiedValueAndUnit(const TRatingRow& row) {
    if (row.Unit == "%") return {FormatRoundTrip(100 * row.Value), "%"};
    if (row.Unit.empty()) return {row.Text, ""};
    return {FormatRoundTrip(row.Value), row.Unit};
}

void TRatingsPage::ShowNote(const QString& note) {
    Table->clearContents();
    Table->setRowCount(0);
    Note->setText(note);
}

QString TRatingsPage::SelectedText() const {
    // Cells by row and column, so a selection made in any order copies as
    // the table shows it; unselected cells inside it stay empty fields.
    // Numbers go with all their digits in their plain unit, for a
    // spreadsheet to compute with.
    std::map<int, std::map<int, QString>> cells;
    const auto copied = [](const QTableWidgetItem* item) {
        const QVariant plain = item->data(Qt::UserRole);
        return plain.isValid() ? plain.toString() : item->text();
    };
    const QList<QTableWidgetItem*> selected = Table->selectedItems();
    if (selected.isEmpty()) {
        for (int r = 0; r < Table->rowCount(); ++r)
            for (int c = 0; c < Table->columnCount(); ++c)
                if (const QTableWidgetItem* item = Table->item(r, c)) cells[r][c] = copied(item);
    } else {
        for (const QTableWidgetItem* item : selected) cells[item->row()][item->column()] = copied(item);
    }
    int first = Table->columnCount(), last = -1;
    for (const auto& [row, columns] : cells) {
        first = std::min(first, columns.begin()->first);
        last = std::max(last, columns.rbegin()->first);
    }
    QString text;
    for (const auto& [row, columns] : cells) {
        for (int c = first; c <= last; ++c) {
            if (c > first) text += '\t';
            const auto it = columns.find(c);
            if (it != columns.end()) text += it->second;
        }
        text += '\n';
    }
    return text;
}

void TRatingsPage::CopySelection() const { QApplication::clipboard()->setText(SelectedText()); }

bool TRatingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
