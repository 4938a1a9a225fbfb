/*
 * Places a check box and a read-only text view by hand instead of through a layout; ShowLog
 * replaces the whole text at every call.
 */
#include "window/LogPage.h"

#include <QCheckBox>
#include <QPlainTextEdit>

#include "core/Views.h"

TLogPage::TLogPage(QWidget* parent) : QWidget(parent) {
    setObjectName("TabSheet5");
    CheckBox4 = new QCheckBox("Log Enabled", this);
    CheckBox4->setObjectName("CheckBox4");
    CheckBox4->adjustSize();
    CheckBox4->move(5, 5);
    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName("MemoLog");
    MemoLog->setReadOnly(true);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TLogPage::ShowLog(const std::vector<std::string>& log) {
    MemoLog->setPlainText(QString::fromUtf8(LogTail(log, 100)));
}

void TLogPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The text view starts 5 px below the check box and takes the rest of the page.
    const int top = CheckBox4->y() + CheckBox4->height() + 5;
    MemoLog->setGeometry(0, top, width(), height() - top);
}
