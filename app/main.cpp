// The calculator: one window. The first argument may name a settings file.
#include <QApplication>

#include "Unit1.h"
#include "numberformat.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("srccalc");  // where recent files are kept
    QCoreApplication::setApplicationName("srccalc");
    UseLocaleDecimalSeparator();
    TForm1 form(QApplication::arguments().mid(1));
    form.show();
    return app.exec();
}
