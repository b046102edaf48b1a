/*
 * Holds the last saved value of a spin box in secondsPerStep: saving copies the box into it, while
 * discarding or rejecting copies it back into the box.
 */
#include "OptionWindow.h"

#include <QDebug>

OptionWindow::OptionWindow(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    secondsPerStep = spinimagesperSecond->value();
}

bool OptionWindow::init()
{
    bool ok = bool(connect(btnsaveoptions, &QPushButton::pressed, this, &OptionWindow::slot_saveOptions));
    ok = bool(connect(btndiscardChanges, &QPushButton::pressed, this, &OptionWindow::slot_discardChanges)) && ok;
    ok = bool(connect(this, &QDialog::rejected, this, &OptionWindow::slot_rejected)) && ok;
    if (!ok)
        qCritical().noquote() << QStringLiteral("OptionWindow::OptionWindow - not all connections are successful.");
    return ok;
}

void OptionWindow::slot_saveOptions()
{
    // Stored before close(): closing a visible QDialog rejects it, and slot_rejected then writes
    // secondsPerStep back into the box.
    secondsPerStep = spinimagesperSecond->value();
    close();
}

void OptionWindow::slot_discardChanges()
{
    spinimagesperSecond->setValue(secondsPerStep);
    close();
}

void OptionWindow::slot_rejected()
{
    spinimagesperSecond->setValue(secondsPerStep);
}
