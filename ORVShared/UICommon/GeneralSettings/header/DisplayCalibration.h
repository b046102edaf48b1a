#pragma once
// Screen calibration: the user stretches two bars on the screen until each measures 10 cm with a
// ruler; the pixels per centimetre are kept machine-wide ("ScreenCalibration") so the EEG is drawn
// at true paper speed and sensitivity on this screen.
#include <QDialog>

class QSpinBox;

class CalibrationBar : public QWidget
{
    Q_OBJECT

public:
    CalibrationBar(Qt::Orientation orientation, QWidget *parent = nullptr);
    void setLength(int pixels);
    int length() const { return lengthPx; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation orientation;
    int lengthPx = 378;
};

class DisplayCalibration : public QDialog
{
    Q_OBJECT

public:
    explicit DisplayCalibration(QWidget *parent = nullptr);

    // Reads the stored calibration (or the screen's own report when none is stored).
    bool init();
    // Stores the current lengths; false when the file cannot be written.
    bool store();

    double dotsPerCmX() const;
    double dotsPerCmY() const;

    // The centimetres each bar stands for.
    static constexpr int barCentimetres = 10;

    QSpinBox *widthSpin = nullptr;
    QSpinBox *heightSpin = nullptr;
    CalibrationBar *horizontalBar = nullptr;
    CalibrationBar *verticalBar = nullptr;

signals:
    void sig_updateScrenCalibration();

private:
    void slot_accept();

    // The stored calibration the dialog opened with (0 when none was stored) and the bar lengths
    // it was shown as: a bar left at that length keeps the stored value, finer than a pixel.
    double openedPerCmX = 0.0;
    double openedPerCmY = 0.0;
    int openedWidth = -1;
    int openedHeight = -1;
};
