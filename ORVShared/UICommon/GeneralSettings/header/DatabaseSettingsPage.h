#pragma once
// The database page of the first-run and the settings dialog: the kind of database and its
// connection values, bound to a DatabaseSettingsModel. Switching the kind shows the values kept
// for that kind.
#include "DatabaseSettingsModel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;

class DatabaseSettingsPage : public QWidget
{
    Q_OBJECT

public:
    DatabaseSettingsPage(QString commonConfigName, QWidget *parent = nullptr);

    // Reads the configuration into the page; false with the reason when it cannot be read.
    bool loadFromConfig(QString &error);
    // Checks, writes and creates a missing database; title and text for the user on failure.
    bool save(QString &title, QString &error);

    void setMontageFile(const QString &file) { model.montageFile = file; }
    DatabaseSettingsModel &settingsModel() { return model; }

    QComboBox *kindBox = nullptr;
    QLineEdit *locationEdit = nullptr;
    QLineEdit *hostEdit = nullptr;
    QLineEdit *portEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *userEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QCheckBox *trustBox = nullptr;

private:
    void showProfile();
    void takeProfile();
    void slot_kindChanged(int index);

    DatabaseSettingsModel model;
    QLabel *locationLabel = nullptr;
    QLabel *hostLabel = nullptr;
    bool showing = false;
};
