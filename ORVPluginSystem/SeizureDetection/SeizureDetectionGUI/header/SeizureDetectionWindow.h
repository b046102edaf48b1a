#pragma once
// SeizureDetectionWindow: the seizure review window. The patient and the analysed range at the
// top (InformationWidget), five check boxes that filter the seizure types, and the results table.
// A chosen result becomes a GoTo request for the viewer; closing the window (or Escape) starts
// the plug-in's exit; the geometry lives in the encrypted settings file
// "SeizureDetectionSettings" of the installation's data folder.
#include <QByteArray>
#include <QDialog>

class InformationWidget;
class ResultsTableView;
class QCheckBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QProgressDialog;

class SeizureDetectionWindow : public QDialog
{
    Q_OBJECT

public:
    explicit SeizureDetectionWindow(QWidget *parent = nullptr);
    ~SeizureDetectionWindow() override;

    QSize sizeHint() const override { return QSize(310, 500); }
    QSize minimumSizeHint() const override { return QSize(310, 500); }

    bool init();
    void restoreSettings();
    void saveSettings();
    bool createDlgExit();
    void closeDlgExit();
    void setAnalysisFinished(bool finished);
    // The seizure type names of the ticked boxes, in the model's order.
    QStringList checkedTypeNames() const;
    static QString settingsFilePath();

    InformationWidget *infoWidget = nullptr;
    ResultsTableView *resultTable = nullptr;
    QCheckBox *typeSeizureRhythmicCheckbox = nullptr;
    QCheckBox *typeSeizureRhythmicPlusCheckbox = nullptr;
    QCheckBox *typeSeizureTachicardiaCheckbox = nullptr;
    QCheckBox *typeSeizureTonicCheckbox = nullptr;
    QCheckBox *typeSeizureHighSensCheckbox = nullptr;
    QProgressDialog *exitDialog = nullptr;
    QString errorText;
    QByteArray rememberedGeometry;
    bool analysisFinished = false;

signals:
    void sig_sendGUIError(QString text);
    void sig_exitPluginSeizureDetection();
    void sig_sendGoTo(QString message);

public slots:
    void slot_createGoToMessage(QString timeToGo);
    void slot_typeCheckbox_Toggled(bool);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void reject() override;

private:
    void setupForm();
    void writeGeometry();
};
