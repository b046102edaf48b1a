#pragma once
// VeltriICUWindow: the ICU trend window as far as the plug-in class drives it. It stands for the
// trend display until that is built: a plain top-level window that takes its selection and the
// flags the plug-in sets, and offers the signals the plug-in listens to.
#include <QString>
#include <QWidget>

#include <boost/date_time/posix_time/ptime.hpp>

class VeltriICUWindow : public QWidget
{
    Q_OBJECT

public:
    explicit VeltriICUWindow(QWidget *parent = nullptr);

    int init();
    void setSelection(boost::posix_time::ptime begin, boost::posix_time::ptime end, bool isCalculating);
    void showResultsForTime(const QString &time);
    void saveSettings();
    void closeDlgExit();

    // Another instance calculates, or the analysis finished: the window closes without questions.
    bool isCalculationStopped = false;
    // The database is lost: the window asks for nothing.
    bool isRequestBlocked = false;
    boost::posix_time::ptime selectionBegin;
    boost::posix_time::ptime selectionEnd;
    QString shownResultsTime;

signals:
    void sig_exitPluginVeltriICU();
    void sig_sendGUIError();
    void sig_sendGUIError(QString error);
    void sig_sendGoTo(QString command);

protected:
    void closeEvent(QCloseEvent *event) override;
};
