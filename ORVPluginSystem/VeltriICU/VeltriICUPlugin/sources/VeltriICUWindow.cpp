/*
 * Stores the selection and result time the plug-in passes in, and answers a close request with an
 * exit signal while the window object stays alive.
 */
#include "VeltriICUWindow.h"

#include <QCloseEvent>

VeltriICUWindow::VeltriICUWindow(QWidget *parent)
    : QWidget(parent)
{
    resize(800, 600);
}

int VeltriICUWindow::init()
{
    return 0;
}

void VeltriICUWindow::setSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end, bool isCalculating)
{
    selectionBegin = begin;
    selectionEnd = end;
    isCalculationStopped = isCalculating;
}

void VeltriICUWindow::showResultsForTime(const QString &time)
{
    shownResultsTime = time;
}

void VeltriICUWindow::saveSettings() {}

void VeltriICUWindow::closeDlgExit() {}

void VeltriICUWindow::closeEvent(QCloseEvent *event)
{
    // The plug-in decides when it ends: closing asks the client for the exit.
    event->ignore();
    // The ignored event leaves the window visible, so it is hidden explicitly.
    hide();
    emit sig_exitPluginVeltriICU();
}
