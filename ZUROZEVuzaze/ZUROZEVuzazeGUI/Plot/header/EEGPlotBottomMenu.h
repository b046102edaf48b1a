/*
 * Declares the Qt widget between a view's navigation and scale controls and the view itself.
 * Public slots take ranges, page starts and scale texts in, and signals carry scroll, time and
 * scale changes out. The child pointers start null, so the binding calls have to come before any
 * code that dereferences them. Scroll positions are plain ints counted in samples: at 500 samples
 * per second, 15000 is a page starting 30 s into the recording.
 */
#pragma once
// EEGPlotBottomMenu: the bar under an EEG view with the page scroll bar and its paging buttons,
// the time box ("Go to:"), the time scale in s/cm and the amplitude scale in uV/cm per signal
// type. The view's form creates the child widgets inside the bar; initBottomMenu and
// initPlayTimeLine bind them by object name. The scroll value is the page start in samples from
// the recording begin.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;

class EEGPlotBottomMenu : public QWidget
{
    Q_OBJECT

public:
    explicit EEGPlotBottomMenu(QWidget *parent = nullptr);
    ~EEGPlotBottomMenu() override;

    int initBottomMenu();
    int initPlayTimeLine(quint64 plotId);
    void setYResolutionTypes(QStringList types);
    void setYScalingDefaults(std::map<QString, QString> defaults);
    void resetYScalingToDefault();
    void resetScaling();
    void resetScalingSilently();
    void stopPlayer();
    void setTimeBoxText(QString time);
    void setTimeBoxMaximum(QString time);
    void readPlayerInterval();

    QScrollBar *plotScrollBar = nullptr;
    QComboBox *xAxisResolutionSpin = nullptr;
    QPushButton *upxbutton = nullptr;
    QPushButton *downxbutton = nullptr;
    QComboBox *yAxisResolutionSpin = nullptr;
    QComboBox *yresolutionTypeDropDown = nullptr;
    QPushButton *upybutton = nullptr;
    QPushButton *downybutton = nullptr;
    QPushButton *toDefaultBtn = nullptr;
    QLineEdit *timeBox = nullptr;
    QDateTimeEdit *timeBoxHelper = nullptr;
    // Both maps hold the scale as text per signal type. Look types up with find: operator[] on a
    // missing type inserts an empty text.
    std::map<QString, QString> defaultYScaling;
    std::map<QString, QString> currentYScaling;
    bool scrolledBySynchronisation = false;
    bool scrollFromVideo = false;
    bool videoLineLocked = false;
    QPushButton *pageBackwardFastBtn = nullptr;
    QPushButton *playBtn = nullptr;
    QPushButton *pageForwardFastBtn = nullptr;
    QTimer *playTimer = nullptr;
    bool playPressed = false;
    // Plot::setScrollingConnected stores the link in the view, the canvas and this bar, so change
    // it there to keep the three in step.
    bool plotsLinked = false;
    bool pagingAllowed = false;
    bool timerWasActive = false;
    // 0 is also the main view's id, so this field alone cannot show whether an id has been
    // assigned.
    quint64 plotId = 0;
    int lastScrollValue = -1;

signals:
    // QScrollBar::valueChanged delivers only the int, so the second argument has to come from
    // state kept beside it.
    void sig_scrollbarChanged(int x, bool wasScrolledWithBar);
    void sig_scrollbarReleased();
    void sig_xResolutionChanged(double val);
    void sig_yResolutionChanged(QString type, double val);
    void sig_timeBoxEdited(QString timeStr);
    void sig_showTimeInfoLabel(bool isShown);
    void sig_updateVideoLineDueScrolling(int x);

public slots:
    void slot_scrollToCurrentEnd();
    void slot_setMinimumOfPlotScrollbar(int min);
    void slot_setMaximumOfPlotScrollbar(int max);
    void slot_setPageStepSize(int val);
    // QScrollBar clamps a value to its range: with a maximum of 1000, setting 1500 leaves 1000.
    // Extend the range before moving to a later page.
    void slot_setValueOfPlotScroobar(int val);
    void slot_scrollbarChanged(int x);
    void slot_scrollbarReleased();
    void slot_xResolutionChanged(QString val);
    void slot_yResolutionChanged(QString val);
    void slot_timeBoxEdited();
    void slot_changeValScrollBarWithAmount(int amount);
    void slot_changeValScrollBarPageStep();
    void slot_changeValScrollBarWithAmountVideo(int amount);
    void slot_sliderPressed();
    void slot_sliderMoved(int val);
    void slot_toDefaultBtnPressed();
    void slot_yResolutionTypeChanged(QString type);

private slots:
    void slot_upxbuttonPressed();
    void slot_downxbuttonPressed();
    void slot_upybuttonPressed();
    void slot_downybuttonPressed();
    void slot_pressedpageBackwardFastBtn();
    void slot_pressedPlayBtn();
    void slot_toggledPlayBtn(bool toggle);
    void slot_pressedpageForwardFastBtn();
    void slot_pageWisePlayFastBackwardIntervalTimeOut();
    void slot_pageWisePlayFastForwardIntervalTimeOut();
    void slot_continousPageWisePlayIntervalTimeOut();

private:
    // A QComboBox also emits currentTextChanged when code selects another text, not only when the
    // user does.
    void selectScaleTexts(bool silently);
};
