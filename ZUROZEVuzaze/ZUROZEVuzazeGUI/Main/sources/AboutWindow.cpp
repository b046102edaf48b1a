/*
 * Fills in the about box with version, build number and year, and hides the labelling elements
 * that do not apply. The constructor does all of this once, on top of the form made by setupUi.
 * The close button and a close request both end in hide(), so the same object can be shown again.
 */
#include "AboutWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QtGlobal>

#include <cstdlib>

namespace {
const char *const kVersion = "2.1.2";
const char *const kBuild = "61927";
const char *const kYear = "2024";
}

QString AboutWindow::versionText() { return QString::fromLatin1(kVersion); }
QString AboutWindow::buildNumber() { return QString::fromLatin1(kBuild); }

AboutWindow::AboutWindow(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);

    // Pressed, not clicked: the window goes as soon as the button is touched.
    if (!connect(closeAboutBtn, &QPushButton::pressed, this, &AboutWindow::slot_exit)) {
        qCritical("AboutWindow::AboutWindow - not all connects successful.");
        QMessageBox::critical(nullptr, tr("Application terminate"),
                              tr("Application must be terminated due a critical internal error"),
                              QMessageBox::Ok);
        // Without the connection the frameless window would have no working close button, so the
        // process ends here.
        std::exit(-1);
    }

    versionLbl->setText(tr("Serial number:\nQuorvex ") + versionText());
    // Appends to the text set just above, which gives "2.1.2 - Build: 61927" after the name.
    versionLbl->setText(versionLbl->text() + QStringLiteral(" - Build: ") + buildNumber());

    // Labelling elements that this edition does not carry stay in the form but out of sight.
    for (QWidget *hidden : {static_cast<QWidget *>(mdWidget), static_cast<QWidget *>(medicalDeviceLbl),
                            static_cast<QWidget *>(fdawidget), static_cast<QWidget *>(fdaLbl),
                            static_cast<QWidget *>(ceWidget), static_cast<QWidget *>(udiSignWidget),
                            static_cast<QWidget *>(udiDILbl), static_cast<QWidget *>(udiPILbl),
                            static_cast<QWidget *>(chRepWidget), static_cast<QWidget *>(chRepLbl),
                            static_cast<QWidget *>(ukRepWidget), static_cast<QWidget *>(ukRepLbl)})
        hidden->hide();

    // The form's text holds the place marker that arg() replaces, so this works once per label.
    noticeLbl->setText(noticeLbl->text().arg(QString::fromLatin1(kYear)));
    developedByLbl->setText(developedByLbl->text().arg(QString::fromLatin1(kYear)));
}

void AboutWindow::slot_exit()
{
    hide();
}

void AboutWindow::closeEvent(QCloseEvent *event)
{
    // An ignored close event leaves the dialog open as far as Qt is concerned, hence the explicit
    // hide.
    event->ignore();
    hide();
}
