// The main window: start-up.
#include "MainWindow.h"

#include "Plot.h"

bool MainWindow::init()
{
    // filled by the start-up of the main window
    return true;
}

void MainWindow::slot_initializingFinished(qulonglong id)
{
    // filled by the start-up of the main window
}

void MainWindow::slot_initialDataProcessed()
{
    // filled by the start-up of the main window
}

bool MainWindow::showInitProgressDialog()
{
    initProgressDialog = new InitProgressDialog();
    if (!connect(initProgressDialog, &QDialog::rejected, this, &MainWindow::slot_initProgressDialogRejected)) {
        qCritical().noquote() << "MainWindow::showInitProgressDialog() -not all connects successful.";
        return false;
    }
    initProgressDialog->setLabelText(tr("Initializing Viewer..."));
    initProgressDialog->setWindowTitle(tr("Loading..."));
    initProgressDialog->setRange(0, 100);
    initProgressDialog->setCancelButton(nullptr);
    initProgressDialog->setValue(0);
    // Only the customise hint: the title bar keeps no close, minimise or maximise button.
    initProgressDialog->setWindowFlags(Qt::CustomizeWindowHint);
    initProgressDialog->setWindowModality(Qt::ApplicationModal);
    initProgressDialog->setFixedSize(initProgressDialog->size());
    const QRect main = geometry();
    initProgressDialog->move(main.x() + main.width() / 2 - initProgressDialog->width() / 2,
                             main.y() + main.height() / 2 - initProgressDialog->height() / 2);
    initProgressDialog->show();
    return true;
}

void MainWindow::slot_initProgressDialogRejected()
{
    // Escape rejects a progress dialog; the start-up is not something the user can cancel.
    if (!initProgressDialog)
        return;
    initProgressDialog->setCancelButton(nullptr);
    initProgressDialog->show();
}

void MainWindow::slot_updateInitProgressDialog(int val)
{
    if (!initProgressDialog || initProgressDialog->isHidden())
        return;
    initProgressDialog->setCancelButton(nullptr);
    initProgressDialog->setValue(val);
}
