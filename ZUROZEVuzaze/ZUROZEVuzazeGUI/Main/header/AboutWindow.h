#pragma once
#include <QDialog>

#include "ui_AboutWindow.h"

// The viewer's product-labelling page: a frameless pop-up over the main window with the version
// and build, the labelling symbols and the manufacturer. It is made once and only ever hidden, so
// every showing is the same window with the same texts.
class AboutWindow : public QDialog, public Ui::AboutWindow
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget *parent = nullptr);

    // The product version and build the window shows; the whole system carries one version.
    static QString versionText();
    static QString buildNumber();

public slots:
    void slot_exit();

protected:
    void closeEvent(QCloseEvent *event) override;
};
