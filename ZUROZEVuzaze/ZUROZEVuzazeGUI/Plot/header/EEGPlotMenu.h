#pragma once
// EEGPlotMenu: the bar above an EEG view with the montage box, the notch switch, the high-pass
// and low-pass boxes and the artefact-separation button with its drop-down menu and busy bar.
// The view's form creates the child widgets inside the bar; initMenu binds them by object name.
// The bar turns the user's choices into signals that carry the request keys of the view
// ("highpass_05", "lowpass_70", montage names); it never calls into the view.
#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QComboBox;
class QMenu;
class QProgressBar;
class QToolButton;

class EEGPlotMenu : public QWidget
{
    Q_OBJECT

public:
    explicit EEGPlotMenu(QWidget *parent = nullptr);
    ~EEGPlotMenu() override;

    int initMenu();
    void setMontages(QStringList names, QString current);
    // The filter box texts as request keys; the untranslated frequency texts are the keys'
    // source, so a translated form still produces the same requests.
    static void getHighPassFilterKey(const QString &text, QString &key);
    static void getLowPassFilterKey(const QString &text, QString &key);
    void adaptFiltersToSamplingRate(double samplingRate, QString lowPassText);
    void applyDefaultSettings(QString montage);
    void resetMenu();
    void clearMenu();

    QComboBox *montageComboBox = nullptr;
    QToolButton *notchFilterCheckBox = nullptr;
    QMenu *artefactSepMenu = nullptr;
    QAction *ocularAction = nullptr;
    QAction *activeAction = nullptr;
    QAction *offAction = nullptr;
    QToolButton *artefactSepBtn = nullptr;
    QComboBox *filterHighPass = nullptr;
    QComboBox *filterLowPass = nullptr;
    QProgressBar *clarvoprogress = nullptr;
    QStringList montageNames;
    int rememberedOcularMode = 0;
    QStringList lowPassItems;
    QStringList availableLowPassItems;

signals:
    void sig_NotchFilterOn(bool isOn);
    void sig_curveColorsOn(bool isOn);
    void sig_filterHighPassIndexChanged(QString val);
    void sig_filterLowPassIndexChanged(QString val);
    void sig_montageIndexChanged(QString val);
    void sig_artefactSeparationOn(bool isOn);

public slots:
    void slot_notchFilterStateChanged(bool val);
    void slot_artefactSeparationToggled(bool val);
    void slot_eyeartefactSeparationToggled(bool val);
    void slot_clarvoOffPressed();
    void slot_clarvoActionToggled(bool val);
    void slot_filterHighPassIndexChanged(QString val);
    void slot_filterLowPassIndexChanged(QString val);
    void slot_montageIndexChanged(QString val);
    void slot_changeMontageByShortCut(int val);
    void slot_changeMontage(QString montageStr);

private:
    void setButtonIcons(bool ocular);
    QString userSetting(const QString &key) const;
};
