/*
 * Builds one row of time entries and captions from left to right, with a solve button and its
 * answer below. Edits and clicks go out through the two callbacks, so the page computes nothing
 * itself. The owner writes the frequency and the answer into the public labels.
 */
#include "window/ClockingPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "window/FormParts.h"

TClockingPage::TClockingPage(std::function<void()> changed, std::function<void()> solve, QWidget* parent)
    : QWidget(parent) {
    setObjectName("TabSheet2");
    int x = 16;
    const int y = 16;
    // Sizes the label first, since centring and the advance of x read its size; calls must
    // therefore follow the visual order.
    const auto label = [&](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(name);
        l->adjustSize();
        l->move(x, y + (EditHeight - l->height()) / 2);
        x += l->width() + 4;
        return l;
    };
    const auto edit = [&](const char* name, const char* text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setGeometry(x, y, 80, EditHeight);
        SetEntryColor(e, clWhite);
        // Connected after the initial text is set, so construction never calls changed; a later
        // setText from code that alters the text does.
        connect(e, &QLineEdit::textChanged, this, [changed] { changed(); });
        x += 84;
        return e;
    };
    label("LabelTon", "Ton =");
    EditTon = edit("EditTon", "3u");
    label("LabelToff", "s    Toff=");
    EditToff = edit("EditToff", "50n");
    label("LabelBrace", "s   } \u2259 ");
    // Placed for the text "0": a longer figure needs LabelF resized and LabelHz moved.
    LabelF = label("LabelF", "0");
    LabelHz = label("LabelHz", "Hz");

    ButtonSolve = new QPushButton("solve Ton", this);
    ButtonSolve->setObjectName("ButtonSolve");
    ButtonSolve->setToolTip("The on-time (Toff kept) at which the steady state gives the wanted V'out at I'out, "
                            "searched within the gain view's frequency range");
    ButtonSolve->setGeometry(16, y + EditHeight + 16, 110, EditHeight + 2);
    connect(ButtonSolve, &QPushButton::clicked, this, [solve] { solve(); });
    // Starts empty, so each new text needs adjustSize to show in full.
    LabelSolve = new QLabel(this);
    LabelSolve->setObjectName("LabelSolve");
    LabelSolve->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelSolve->move(ButtonSolve->x() + ButtonSolve->width() + 10, ButtonSolve->y() + 6);
}
