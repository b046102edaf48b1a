#pragma once
// VideoPlayerControl: the play control under the video, and the keeper of the video line's
// position on the main EEG view while the video plays. Positions are seconds from the page begin
// of the main view. A position on the page moves the line; a position beyond it turns the page
// by one page step first (the line is placed again once the new page is drawn).
#include <QWidget>

class VideoPlayerControl : public QWidget
{
    Q_OBJECT

public:
    explicit VideoPlayerControl(QWidget *parent = nullptr);

    // The width of the main view's page in seconds; positions from 0 up to it lie on the page.
    void setPageWidthSeconds(double seconds) { pageWidth = seconds; }
    void syncVideoPosition(double x);
    void moveVideoLine(double x);
    void setVideoLinePosition(double x);
    void repeatVideoLinePosition();
    void uncheckPlayButton();
    void setPlaying(bool isPlaying);

    bool playing = false;
    double lastPosition = 0.0;
    double pageWidth = 0.0;
    int pageStepSamples = 0;
    bool stoppedByMarker = false;
    bool stoppedByMouse = false;
    bool stoppedByScrolling = false;

signals:
    void sig_changeVideoLinePosition(double posScaleX);
    void sig_changeVideoLinePositionDelayed(double posScaleX);
    void sig_changeValScrollBarOfTimeLine(int amount);
    void sig_startVideoPlay(double xVal);
    void sig_pauseVideoPlay(double xVal);

public slots:
    void slot_setActPageStepSize(int val);
    void slot_stopVideoPlayByMarker();
    void slot_stopVideoPlayByMouse();
    void slot_stopVideoPlayByScrolling();
};
