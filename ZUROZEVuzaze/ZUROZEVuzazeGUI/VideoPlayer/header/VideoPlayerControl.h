#pragma once
// The strip below the video picture with the play button. It translates between the main view
// and the player: while the video plays it moves the main view's video line and turns its pages;
// when the user presses play it asks the main view to start the video at the line.
// Positions (xVal) are seconds from the begin of the page on screen.
#include <QWidget>

class QAbstractButton;
class QTimer;

class VideoPlayerControl : public QWidget
{
    Q_OBJECT

public:
    explicit VideoPlayerControl(QWidget *parent = nullptr);

    // Binds the child button "playVideoBtn"; 0 on success, -1 on failure.
    int initVideoPlayerControl();

    void syncVideoPosition(double x);
    void moveVideoLine(double x);
    void setVideoLinePosition(double x);
    void repeatVideoLinePosition();
    void resetControl();
    void uncheckPlayButton();

    // The main view sets the recording's rate after its first data.
    void setSamplingRate(double rate) { samplingRate = rate; }
    // The main view's page length in seconds as drawn, when the view knows it better than the
    // page step and the rate (its page follows the canvas width).
    void setPageWidthSeconds(double seconds) { pageLength = seconds; }

    double getPageLength() const { return pageLength; }
    double getVideoLinePosition() const { return videoLinePosition; }
    bool getIsPlaying() const { return isPlaying; }
    bool isStoppedByMarker() const { return stoppedByMarker; }
    bool isStoppedByMouse() const { return stoppedByMouse; }
    bool isStoppedByScrolling() const { return stoppedByScrolling; }

public slots:
    void slot_setActPageStepSize(int pageStepSize);
    void slot_stopVideoPlayByMarker();
    void slot_stopVideoPlayByMouse();
    void slot_stopVideoPlayByScrolling();

signals:
    void sig_changeValScrollBarOfTimeLine(int amount);
    void sig_changeVideoLinePosition(double xVal);
    void sig_changeVideoLinePositionDelayed(double xVal);
    void sig_startVideoPlay(double xVal);
    void sig_pauseVideoPlay(double xVal);

private slots:
    void slot_toggledPlayBtn(bool toggle);

private:
    QAbstractButton *playButton = nullptr;
    QTimer *timer = nullptr;
    double pageLength = 0.0;
    int pageStepSize = 5;
    bool isPlaying = false;
    double samplingRate = 0.0;
    double videoLinePosition = -1.0;
    bool stoppedByMarker = false;
    bool stoppedByMouse = false;
    bool stoppedByScrolling = false;
};
