#pragma once
// OptionWindow: the options of the source-localisation window: the play speed of the time
// player, in whole seconds between two time steps (1 to 5). The value lives as long as the
// dialog; saving takes the spin box's value, discarding or closing puts the stored one back.
#include "ui_OptionWindow.h"

#include <QDialog>

class OptionWindow : public QDialog, public Ui::OptionWindow
{
    Q_OBJECT

public:
    explicit OptionWindow(QWidget *parent);

    bool init();

    qint32 secondsPerStep = 1;

public slots:
    void slot_saveOptions();
    void slot_discardChanges();
    void slot_rejected();
};
