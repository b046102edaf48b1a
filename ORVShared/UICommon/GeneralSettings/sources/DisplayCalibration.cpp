/*
 * Lets the user measure two black bars on the screen and turns their pixel lengths into dots per
 * centimetre. init builds the dialog, connects each spin box to its bar and opens with the stored
 * calibration, or with the density the screen reports. It has to run before the other methods,
 * which read the spin boxes. OK leads to slot_accept, which stores the values, announces them and
 * only then closes the dialog. The values a bar was opened with are remembered, so that an
 * untouched bar does not change the calibration by rounding.
 */
#include "DisplayCalibration.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const char *const kKeyX = "UserSettings/ScreenCalibration/dotsPerCm_X";
const char *const kKeyY = "UserSettings/ScreenCalibration/dotsPerCm_Y";
const char *const kKeyInchX = "UserSettings/ScreenCalibration/dotsPerInch_X";
const char *const kKeyInchY = "UserSettings/ScreenCalibration/dotsPerInch_Y";
const char *const kKeyMetric = "UserSettings/ScreenCalibration/isMetricSystem";
// Limits of both spin boxes in pixels; init also uses them to decide whether a stored value can be
// shown by its bar.
constexpr int kMinimumBar = 50;
constexpr int kMaximumBar = 4000;
}

CalibrationBar::CalibrationBar(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), orientation(orientation)
{
    // paintEvent draws only the black parts, so the white ground has to be filled by the widget
    // itself.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void CalibrationBar::setLength(int pixels)
{
    // Has to be set first, as sizeHint computes the new minimum size from it.
    lengthPx = pixels;
    // A bar cut short by its window would calibrate the screen wrongly: the window grows instead.
    setMinimumSize(sizeHint());
    updateGeometry();
    update();
}

QSize CalibrationBar::sizeHint() const
{
    // The extra 20 px leave 10 px free at each end of the bar.
    return orientation == Qt::Horizontal ? QSize(lengthPx + 20, 40) : QSize(40, lengthPx + 20);
}

void CalibrationBar::paintEvent(QPaintEvent *)
{
    // A solid bar of exactly the set number of pixels, 10 px from the start, with end ticks.
    QPainter painter(this);
    // A pen would add its outline to the rectangle and make the bar longer than lengthPx.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    if (orientation == Qt::Horizontal) {
        painter.drawRect(10, 16, lengthPx, 8);
        painter.drawRect(10, 8, 1, 24);
        // The end tick covers the last pixel of the bar and not the one after it. With a length of
        // 300 the bar fills pixels 10 to 309 and the tick stands at 309, so the ticks do not
        // lengthen what is measured.
        painter.drawRect(10 + lengthPx - 1, 8, 1, 24);
    } else {
        painter.drawRect(16, 10, 8, lengthPx);
        painter.drawRect(8, 10, 24, 1);
        painter.drawRect(8, 10 + lengthPx - 1, 24, 1);
    }
}

DisplayCalibration::DisplayCalibration(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DisplayCalibration"));
    setWindowTitle(tr("Screen calibration"));
}

bool DisplayCalibration::init()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Change the numbers until each black bar measures exactly %1 cm on the "
                                    "screen, then press OK.").arg(barCentimetres), this));
    auto *grid = new QGridLayout;
    widthSpin = new QSpinBox(this);
    heightSpin = new QSpinBox(this);
    for (QSpinBox *spin : {widthSpin, heightSpin}) {
        spin->setRange(kMinimumBar, kMaximumBar);
        spin->setSuffix(tr(" px"));
    }
    horizontalBar = new CalibrationBar(Qt::Horizontal, this);
    verticalBar = new CalibrationBar(Qt::Vertical, this);
    grid->addWidget(new QLabel(tr("Horizontal bar"), this), 0, 0);
    grid->addWidget(widthSpin, 0, 1);
    grid->addWidget(new QLabel(tr("Vertical bar"), this), 1, 0);
    grid->addWidget(heightSpin, 1, 1);
    layout->addLayout(grid);
    layout->addWidget(horizontalBar);
    layout->addWidget(verticalBar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // A bar follows its box through valueChanged alone, so a failed connect would leave the number
    // and the measured length apart; init then reports failure.
    if (!connect(widthSpin, QOverload<int>::of(&QSpinBox::valueChanged), horizontalBar, &CalibrationBar::setLength)
        || !connect(heightSpin, QOverload<int>::of(&QSpinBox::valueChanged), verticalBar, &CalibrationBar::setLength)
        || !connect(buttons, &QDialogButtonBox::accepted, this, &DisplayCalibration::slot_accept)
        || !connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject)) {
        qCritical("DisplayCalibration::init() - not all connects successful.");
        return false;
    }

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Dots per inch divided by 2.54 give dots per centimetre: 96 / 2.54 is about 37.8, the same
    // figure that is used when there is no primary screen.
    double x = screen ? screen->physicalDotsPerInchX() / 2.54 : 37.8;
    double y = screen ? screen->physicalDotsPerInchY() / 2.54 : 37.8;
    EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
    bool okX = false, okY = false;
    const double storedX = calibration.value(QString::fromLatin1(kKeyX)).toString().trimmed().toDouble(&okX);
    const double storedY = calibration.value(QString::fromLatin1(kKeyY)).toString().trimmed().toDouble(&okY);
    openedPerCmX = okX && storedX > 0 && std::isfinite(storedX) ? storedX : 0.0;
    openedPerCmY = okY && storedY > 0 && std::isfinite(storedY) ? storedY : 0.0;
    if (openedPerCmX > 0) x = openedPerCmX;
    if (openedPerCmY > 0) y = openedPerCmY;
    // A length the box cannot take opens at the nearest one it can; the bar then stands for its
    // own length, not for the stored value.
    const auto barFor = [](double perCm, bool &fits) {
        // A density that is not finite counts as 0 pixels, which opens the bar at the minimum and
        // does not fit.
        const double pixels = std::isfinite(perCm) ? perCm * barCentimetres : 0.0;
        const double shown = std::min(std::max(pixels, double(kMinimumBar)), double(kMaximumBar));
        // True when the rounded length lies within the limits without clamping. lround turns 49.5
        // into 50, which still fits, but 4000.5 into 4001, which does not; hence one bound is
        // inclusive and the other exclusive.
        fits = pixels >= kMinimumBar - 0.5 && pixels < kMaximumBar + 0.5;
        return int(std::lround(shown));
    };
    bool fitsX = false, fitsY = false;
    widthSpin->setValue(barFor(x, fitsX));
    heightSpin->setValue(barFor(y, fitsY));
    // A clamped bar no longer represents the stored value, so that value is dropped and dotsPerCmX
    // computes from the bar even if the user leaves it alone.
    if (!fitsX) openedPerCmX = 0.0;
    if (!fitsY) openedPerCmY = 0.0;
    // Read back from the boxes after setValue, as dotsPerCmX and dotsPerCmY compare against
    // exactly these numbers.
    openedWidth = widthSpin->value();
    openedHeight = heightSpin->value();
    // Set explicitly because setValue emits nothing when the number stays the same. setRange has
    // already raised the boxes to 50, so a bar opening at 50 would otherwise never get its length.
    horizontalBar->setLength(widthSpin->value());
    verticalBar->setLength(heightSpin->value());
    return true;
}

// A bar shows the stored calibration rounded to whole pixels: left at the length it opened with,
// it stands for the stored value, which is kept.
double DisplayCalibration::dotsPerCmX() const
{
    // Were the bar 10 cm long, a stored 37.795 would open as 377.95 rounded to 378. Left at 378 it
    // returns 37.795; moved to 380 it returns 38.0. Moving away and back to 378 also returns the
    // stored value.
    if (openedPerCmX > 0 && widthSpin->value() == openedWidth)
        return openedPerCmX;
    return double(widthSpin->value()) / barCentimetres;
}

double DisplayCalibration::dotsPerCmY() const
{
    if (openedPerCmY > 0 && heightSpin->value() == openedHeight)
        return openedPerCmY;
    return double(heightSpin->value()) / barCentimetres;
}

// Returns false at the first key that is refused, without reaching sync, so the caller must not
// announce new values unless the result is true.
bool DisplayCalibration::store()
{
    // All five as single-precision numbers, the form every reader converts from. The bars are
    // measured in centimetres, so the calibration is a metric one.
    const float perCmX = float(dotsPerCmX());
    const float perCmY = float(dotsPerCmY());
    const struct
    {
        const char *key;
        float value;
    } entries[] = {{kKeyMetric, 1.0f},
                   {kKeyY, perCmY},
                   {kKeyX, perCmX},
                   {kKeyInchY, perCmY * 2.54f},
                   {kKeyInchX, perCmX * 2.54f}};
    EncryptedJsonSettings calibration(machineSettingsFilePath(QStringLiteral("ScreenCalibration")));
    for (const auto &entry : entries)
        if (!calibration.setValue(QString::fromLatin1(entry.key), entry.value))
            return false;
    return calibration.sync();
}

void DisplayCalibration::slot_accept()
{
    if (!store()) {
        qCritical("DisplayCalibration - the screen calibration could not be stored.");
        QMessageBox::warning(this, tr("Screen calibration"),
                             tr("The screen calibration could not be stored. Please check the rights on the "
                                "installation's settings folder."));
        // The dialog stays open with the chosen lengths, so the user can try again or cancel.
        return;
    }
    // Emitted after the values are stored, so that a receiver reading the settings again can find
    // the new ones.
    emit sig_updateScrenCalibration();
    accept();
}
