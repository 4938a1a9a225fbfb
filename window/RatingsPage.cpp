/*
 * Turns rating rows into a table, and the table's selection into tab-separated text. Whatever
 * shows rows stores them in Rows and Where and calls Fill, which rebuilds the table from these and
 * References; ShowNote empties the two and the table instead. Where decides the layout: with
 * entries in it, column 3 holds the places; without, each held design takes two columns from
 * column 3 on. Number cells carry a second text under Qt::UserRole, which SelectedText takes
 * instead of the rounded one on show.
 */
#include "window/RatingsPage.h"

#include <algorithm>
#include <cmath>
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
    Table->horizontalHeader()->setStretchLastSection(false);  // Fill sets each column
    // Brings the table's key presses to eventFilter before the table handles them itself.
    Table->installEventFilter(this);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 8);  // more rows in sight
    layout->addWidget(Note);
    layout->addWidget(Table);
    // Comes last because ShowNote uses both Note and Table.
    ShowNote("No steady state rated yet.");
}

// Each refusal goes through ShowNote, so ShownRows is empty whenever this returns false. A run
// that is not steady is turned away first, whatever its ratings hold; its error, if there is one,
// takes the place of the general note.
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
    Rows = rows;
    // Must precede Fill: places left from an operating map would bring back the "Where" column and
    // hide the held designs.
    Where.clear();
    Fill();
    Note->setWordWrap(false);
    Note->setText(note);
}

void TRatingsPage::ShowPlacedRows(const std::vector<TRatingRow>& rows, const std::vector<std::string>& where,
                                  const QString& note) {
    Rows = rows;
    Where = where;
    // One place per row, missing ones empty and surplus ones dropped, so that Fill can index Where
    // by row.
    Where.resize(Rows.size());
    Fill();
    Note->setWordWrap(true);  // a map's note counts its points and names its range: longer than a line
    Note->setText(note);
}

void TRatingsPage::SetReferences(std::vector<TReference> references) {
    References = std::move(references);
    // Without rows the references are only kept, and the note stays; the next Fill with rows and
    // no places shows them.
    if (!Rows.empty()) Fill();
}

namespace {

// A number right-aligned as shown, copied with all its digits.
QTableWidgetItem* NumberItem(const std::string& shown, const std::string& copied) {
    auto* item = new QTableWidgetItem(QString::fromStdString(shown));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setData(Qt::UserRole, QString::fromStdString(copied));
    return item;
}

}  // namespace

void TRatingsPage::Fill() {
    QStringList headers{"Rating", "Value", "Unit"};
    const bool placed = !Where.empty();
    const std::vector<TReference> none;
    // With places on show the list is empty, so that the headers, the cells and the column widths
    // below all leave the held designs out without a test of their own.
    const std::vector<TReference>& references = placed ? none : References;
    if (placed) headers << "Where";
    for (const TReference& r : references) headers << r.Name << QString::fromUtf8("\u0394 ") + r.Name;
    // Old items go first: cells skipped below, such as those of a rating the held design lacks,
    // must be empty and not keep an earlier run's figure.
    Table->clearContents();
    Table->setColumnCount(static_cast<int>(headers.size()));
    Table->setHorizontalHeaderLabels(headers);
    Table->setRowCount(static_cast<int>(Rows.size()));
    for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
        const TRatingRow& row = Rows[static_cast<std::size_t>(i)];
        const auto [number, unit] = ValueAndUnit(row);
        const auto [copied, copiedUnit] = CopiedValueAndUnit(row);
        Table->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(row.Name)));
        QTableWidgetItem* value = NumberItem(number, copied);
        value->setToolTip(QString::fromStdString(copied + " " + copiedUnit));
        Table->setItem(i, 1, value);
        auto* unitItem = new QTableWidgetItem(QString::fromStdString(unit));
        // The copied number is in the plain unit, so the unit's cell must copy as plain too: a
        // cell showing "mA" next to 34.027 copies as "A" next to 0.034027...
        unitItem->setData(Qt::UserRole, QString::fromStdString(copiedUnit));
        Table->setItem(i, 2, unitItem);
        if (placed)
            Table->setItem(i, 3, new QTableWidgetItem(QString::fromStdString(Where[static_cast<std::size_t>(i)])));
        // The held designs' values with their units, and the shown one's
        // difference from each (a word where the row is one).
        for (std::size_t r = 0; r < references.size(); ++r) {
            const auto& held = references[r].Rows;
            const auto same = std::find_if(held.begin(), held.end(), [&](const TRatingRow& h) { return h.Key == row.Key; });
            // Matched by key, not by position, as a held design may have other rows; without a
            // match both its cells stay empty.
            if (same == held.end()) continue;
            // The first held design has columns 3 and 4, the second 5 and 6. Column 3 is free for
            // this because references is empty when there are places.
            const int column = 3 + 2 * static_cast<int>(r);
            const auto [heldNumber, heldUnit] = ValueAndUnit(*same);
            const auto [heldCopied, heldCopiedUnit] = CopiedValueAndUnit(*same);
            Table->setItem(i, column, NumberItem(heldNumber + (heldUnit.empty() ? "" : " " + heldUnit), heldCopied));
            // A row without a unit is a number only if its text is its value formatted to five
            // digits; otherwise the text is a word, and the held word is shown alone.
            if (row.Unit.empty() && row.Text != FormatGeneral(row.Value, 5)) continue;  // soft or hard: no difference
            // A copy of the row keeps its unit, so the difference is scaled like any rating: 0.95
            // against 0.93 in a "%" row gives 0.02, shown as 2 %.
            TRatingRow difference = row;
            difference.Value = row.Value - same->Value;
            // Within the solver's tolerance the two are the same figure.
            if (std::fabs(difference.Value) <= 1e-9 * std::max(std::fabs(row.Value), std::fabs(same->Value)))
                difference.Value = 0;
            // ValueAndUnit shows the text, not the value, of a row without a unit; left alone, it
            // would repeat the rating instead of the difference.
            difference.Text = FormatGeneral(difference.Value, 5);
            const auto [dNumber, dUnit] = ValueAndUnit(difference);
            const auto [dCopied, dCopiedUnit] = CopiedValueAndUnit(difference);
            Table->setItem(i, column + 1, NumberItem(dNumber + (dUnit.empty() ? "" : " " + dUnit), dCopied));
        }
    }
    // The unit stretches where it is the last column; before the places it
    // takes what it needs, and the places the rest.
    for (int c = 2; c < Table->columnCount(); ++c)
        Table->horizontalHeader()->setSectionResizeMode(c, references.empty() && c == Table->columnCount() - 1
                                                               ? QHeaderView::Stretch
                                                               : QHeaderView::ResizeToContents);
}

std::pair<std::string, std::string> TRatingsPage::ValueAndUnit(const TRatingRow& row) {
    // Percentages are held as fractions, 0.96741 for 96.741 %, and take no SI prefix.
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
    Rows.clear();
    Where.clear();
    Table->clearContents();
    Table->setRowCount(0);
    Note->setWordWrap(false);
    Note->setText(note);
}

QString TRatingsPage::SelectedText() const {
    // Cells by row and column, so a selection made in any order copies as
    // the table shows it; unselected cells inside it stay empty fields.
    // Numbers go with all their digits in their plain unit, for a
    // spreadsheet to compute with.
    std::map<int, std::map<int, QString>> cells;
    // Names and places have no second text and copy as they are shown.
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
    // The columns span the selection over all its rows, so that every line has the same number of
    // fields. With row 0, column 1 and row 2, column 2 selected, first is 1 and last is 2: the
    // lines are "a", TAB, nothing and nothing, TAB, "b". Row 1 has no selected cell and gives no
    // line. An empty table leaves last at -1 and the text empty.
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

// Returning true ends the key press here, so the table's own copying does not follow and overwrite
// the clipboard.
bool TRatingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Table && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
