// The source-localisation window on an Xvfb display (the xcb platform, Mesa's software OpenGL):
// the standard MRI in its four views, and in both modes a source density whose strongest point
// is a chosen source of the installation's source space; measured on the images the window's own
// export writes and on its slices, sliders and buttons.
#include "EncryptedJsonSettings.h"
#include "LogCapture.h"
#include "OptionWindow.h"
#include "QuorvexTest.h"
#include "SourceSpaceLoader.h"
#include "TamrixWindow.h"
#include "XvfbChild.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QFileDialog>
#include <QImage>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <QVTKInteractor.h>
#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkRenderer.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

using namespace boost::posix_time;

namespace {

const char *const kChildVariable = "TAMRIX_WINDOW_ON_SCREEN";
const QString resources = QStringLiteral(QUORVEX_APP_DIR "/Resources/");
const int installedMri[3] = {217, 181, 181};

// The views draw through Qt's OpenGL widgets, whose format must be set before the application.
const bool formatSet = [] {
    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    return true;
}();

QString shotFolder()
{
    const QString folder = qEnvironmentVariableIsSet("QUORVEX_TAMRIX_SHOTS") ? qEnvironmentVariable("QUORVEX_TAMRIX_SHOTS")
                                                                               : QuorvexTest::newScratchDir("shots");
    QDir().mkpath(folder);
    return folder;
}

std::vector<std::array<float, 3>> sourceVoxels()
{
    SourceSpaceLoader loader;
    loader.mriDimensions = installedMri;
    loader.resourcesFolder = resources;
    EXPECT_EQ(loader.loadSourceSpace(), 0);
    return loader.positions;
}

int sourceAt(const std::vector<std::array<float, 3>> &voxels, float x, float y, float z)
{
    for (size_t i = 0; i < voxels.size(); ++i)
        if (voxels[i][0] == x && voxels[i][1] == y && voxels[i][2] == z)
            return int(i);
    return -1;
}

template <typename T>
void put(QByteArray &bytes, T value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// A result block of the calculation core: density of every source per step; in seizure mode
// power per bin and the dominant bin. The strongest source gets peak * (0.2 + 0.8 bump(t)), its
// grid neighbours a fifth of that, every other source a thousandth of the peak.
QByteArray block(int steps, int sources, int strongest, const std::vector<std::array<float, 3>> &voxels, double peak,
                 int firstStep, int totalSteps, int bins = 0)
{
    QByteArray bytes;
    put<qint16>(bytes, qint16(steps));
    put<qint16>(bytes, qint16(sources));
    if (bins > 0)
        put<qint16>(bytes, qint16(bins));
    const auto &c = voxels[size_t(strongest)];
    for (int t = 0; t < steps; ++t) {
        const double phase = double(firstStep + t) / std::max(1, totalSteps - 1);
        const double bump = std::exp(-std::pow((phase - 0.5) / 0.2, 2.0));
        for (int s = 0; s < sources; ++s) {
            const auto &p = voxels[size_t(s)];
            const double d = std::sqrt(std::pow(p[0] - c[0], 2) + std::pow(p[1] - c[1], 2) + std::pow(p[2] - c[2], 2));
            const double own = peak * (0.2 + 0.8 * bump);
            const double v = s == strongest ? own : d <= 10.5 ? own / 5.0 : peak / 1000.0;
            put<float>(bytes, float(v));
        }
    }
    for (int t = 0; t < steps && bins > 0; ++t)
        for (int b = 0; b < bins; ++b)
            put<float>(bytes, float(1.0 + (b == 27 ? 100.0 : 0.0)));
    for (int t = 0; t < steps && bins > 0; ++t)
        put<qint32>(bytes, 27);
    return bytes;
}

// Runs the window's export into folder: the folder dialog is answered by a timer.
void exportInto(TamrixWindow &window, const QString &folder)
{
    QTimer::singleShot(300, [folder] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // As a user types it into the dialog's name box.
        dialog->setDirectory(folder);
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(folder);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    window.actionExport_Views_as_PNG_Images->trigger();
}

// The position in the density ramp (0 to 254) of a pixel where the half-transparent overlay lies
// over the grey MRI: the grey adds the same to red, green and blue, so red - green and green -
// blue tell the ramp's colour. Only the top bands (155 up: yellow over orange to dark red) are
// told apart; below them -1.
double rampIndexOf(QRgb pixel)
{
    const double d1 = qRed(pixel) - qGreen(pixel), d2 = qGreen(pixel) - qBlue(pixel);
    if (d1 > 8.0 && d2 <= 3.0)
        return 206.0 + (255.0 - std::min(255.0, 2.0 * d1)) / 2.56;
    if (d1 >= -3.0 && d2 > 3.0 && d1 > 1.0)
        return 156.0 + (255.0 - std::min(255.0, 2.0 * d2)) / 4.180328;
    return -1.0;
}

// The centre of the hottest pixels of an image (within 4 ramp steps of the hottest), in VTK's
// display coordinates (origin at the bottom left); false without any.
bool hottest(const QImage &image, double &x, double &y, double *index = nullptr)
{
    double top = -1.0;
    for (int r = 0; r < image.height(); ++r)
        for (int c = 0; c < image.width(); ++c)
            top = std::max(top, rampIndexOf(image.pixel(c, r)));
    if (top < 0.0)
        return false;
    double sx = 0.0, sy = 0.0;
    int n = 0;
    for (int r = 0; r < image.height(); ++r)
        for (int c = 0; c < image.width(); ++c)
            if (rampIndexOf(image.pixel(c, r)) >= top - 4.0) {
                sx += c;
                sy += image.height() - 1 - r;
                ++n;
            }
    x = sx / n;
    y = sy / n;
    if (index)
        *index = top;
    return true;
}

// The voxel under a display point of a 2-D view: the point on the slice plane (z = 0) through
// the renderer's camera, then the slice image's pixel (centred on 0) in the volume's axes.
std::array<double, 3> voxelUnder(vtkRenderer *renderer, int view, double x, double y, const int dims[3],
                                 const quint16 slices[3])
{
    double focal[4];
    renderer->SetWorldPoint(0.0, 0.0, 0.0, 1.0);
    renderer->WorldToDisplay();
    renderer->GetDisplayPoint(focal);
    renderer->SetDisplayPoint(x, y, focal[2]);
    renderer->DisplayToWorld();
    double w[4];
    renderer->GetWorldPoint(w);
    const double u = w[0] / w[3], v = w[1] / w[3];
    const double cx = (dims[0] - 1) / 2.0, cy = (dims[1] - 1) / 2.0, cz = (dims[2] - 1) / 2.0;
    if (view == 0)  // sagittal: across x (front to back), up y
        return {u + cx, v + cy, double(slices[0])};
    if (view == 1)  // coronal: across z (right to left), up y
        return {double(slices[1]), v + cy, u + cz};
    return {u + cx, double(slices[2]), cz - v};  // axial: across x, up the right side (z falling)
}

class TamrixWindowOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            GTEST_SKIP() << "runs as a child of TamrixWindowUnderXvfb.EveryCheckPassesOnTheScreen";
        // The installation's Resources folder is found from the working folder.
        QDir::setCurrent(QStringLiteral(QUORVEX_APP_DIR));
        voxels = sourceVoxels();
        ASSERT_EQ(voxels.size(), 2421u);
        dipole = sourceAt(voxels, 112, 110, 150);
        ASSERT_GE(dipole, 0);
    }

    // A window in the mode, shown at a fixed size, started on the selection.
    void start(TamrixWindow &window, const char *mode, ptime begin, time_duration length, double rate = 256.0)
    {
        window.dotsPerCmX = window.dotsPerCmY = 40.0f;
        ASSERT_EQ(window.init(), 0);
        window.calculationMode = QLatin1String(mode);
        window.samplesPerSecond = rate;
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.slot_startTamrixWithGivenMarker(begin, begin + length, QLatin1String(mode));
        QTest::qWait(200);
    }

    // The exported 2-D views' hottest pixels as voxels of the volume (sagittal, coronal, axial).
    std::vector<std::array<double, 3>> hottestVoxels(TamrixWindow &window, const QString &folder)
    {
        std::vector<std::array<double, 3>> found;
        const char *names[] = {"sagittal_", "coronal_", "axial_"};
        vtkRenderer *renderers[] = {window.rendererSagittal, window.rendererCoronal, window.rendererAxial};
        const quint16 slices[3] = {window.sagittalSlice, window.coronalSlice, window.axialSlice};
        for (int v = 0; v < 3; ++v) {
            const QStringList files = QDir(folder).entryList({QLatin1String(names[v]) + QStringLiteral("*.png")});
            EXPECT_EQ(files.size(), 1) << names[v];
            if (files.size() != 1)
                continue;
            const QImage image(folder + QLatin1Char('/') + files.first());
            double x, y;
            if (!hottest(image, x, y)) {
                ADD_FAILURE() << "no hot pixel in " << names[v];
                continue;
            }
            found.push_back(voxelUnder(renderers[v], v, x, y, window.dimensions, slices));
        }
        return found;
    }

    std::vector<std::array<float, 3>> voxels;
    int dipole = -1;
};

// Counts pixels of an image whose colour is not grey: where the density overlay shows.
int colouredPixels(const QImage &image)
{
    int n = 0;
    for (int r = 0; r < image.height(); ++r)
        for (int c = 0; c < image.width(); ++c) {
            const QRgb p = image.pixel(c, r);
            n += std::abs(qRed(p) - qGreen(p)) + std::abs(qGreen(p) - qBlue(p)) > 6 ? 1 : 0;
        }
    return n;
}

QImage viewImage(QVTKOpenGLNativeWidget *view)
{
    return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

// Spike mode over 0.5 s at 256 Hz: 128 steps in two blocks with the EEG beside them. The
// maximum jumps the slices to the strongest source, whose voxel the exported views show hottest;
// the time line, the request to show the EEG (one sample per step), threshold and colour
// normalisation.
TEST_F(TamrixWindowOnScreen, SpikeModeShowsTheStrongestSourceAtItsVoxel)
{
    QStringList requests;  // outlives the window, whose reset at its end steps the time line again
    TamrixWindow window;
    QObject::connect(&window, &TamrixWindow::sig_sendGoTo, [&requests](const QString &r) { requests << r; });
    const ptime begin = time_from_string("2020-01-01 10:00:13.000");
    start(window, "Spike", begin, milliseconds(500));
    EXPECT_EQ(window.expectedFrames, 128);
    ASSERT_TRUE(window.spikePlotWidget);
    window.spikePlotWidget->samplingRate = window.spikePlotWidget->plot->samplingRate = 256.0;
    // Blocks that do not fit are reported and change nothing: bytes short of what the header
    // counts, a count of sources other than the source space's.
    int guiErrors = 0;
    QObject::connect(&window, &TamrixWindow::sig_sendGUIError, [&guiErrors] { ++guiErrors; });
    const QByteArray whole = block(64, 2421, dipole, voxels, 0.05, 0, 128);
    window.slot_receiveBinaryResult(whole.left(whole.size() - 4), 0);
    window.slot_receiveBinaryResult(QByteArray(3, '\0'), 0);
    QByteArray fewer = whole.left(4 + 4 * 64 * 2420);
    const qint16 sources = 2420;
    std::memcpy(fewer.data() + 2, &sources, 2);
    window.slot_receiveBinaryResult(fewer, 0);
    EXPECT_EQ(guiErrors, 3);
    EXPECT_FALSE(window.resultsShown);
    window.forwardMontageToSpikePlot({{QStringLiteral("T3"), QStringLiteral("T5"), QStringLiteral("EEG")},
                                      {QStringLiteral("C3"), QStringLiteral("P3"), QStringLiteral("EEG")}},
                                     {});
    for (int first = 0; first < 128; first += 64) {
        ublas_matrix_fc eeg(64, 2);
        for (int i = 0; i < 64; ++i) {
            eeg(size_t(i), 0) = float(40.0 * std::exp(-std::pow((first + i - 64) / 6.0, 2.0)));
            eeg(size_t(i), 1) = float(10.0 * std::sin((first + i) / 10.0));
        }
        window.slot_sendEEGDataForUI(2, 64, eeg);
        window.slot_receiveBinaryResult(block(64, 2421, dipole, voxels, 0.05, first, 128), 0);
        if (first == 0) {
            EXPECT_EQ(window.calculationProgressBar->maximum(), 0) << "busy until every step is there";
        }
    }
    EXPECT_TRUE(window.resultsShown);
    EXPECT_EQ(guiErrors, 3);
    EXPECT_EQ(window.calculationProgressBar->maximum(), 128);
    EXPECT_EQ(window.calculationProgressBar->value(), 128);
    EXPECT_EQ(window.slidertime->maximum(), 127);
    EXPECT_TRUE(requests.isEmpty()) << "the time line of spike mode asks for no EEG";
    QTest::qWait(300);

    window.btnShowMaxElectricDensity->click();
    QTest::qWait(300);
    const qint32 maximumStep = window.densityVisualizer->store->maximumStep;
    EXPECT_TRUE(maximumStep == 63 || maximumStep == 64) << maximumStep;
    EXPECT_EQ(window.slidertime->value(), maximumStep);
    EXPECT_EQ(window.slidercoronal->value(), 112);
    EXPECT_EQ(window.slideraxial->value(), 110);
    EXPECT_EQ(window.slidersagital->value(), 150);

    const QString folder = shotFolder() + QStringLiteral("/spike");
    QDir().mkpath(folder);
    exportInto(window, folder);
    window.grab().save(shotFolder() + QStringLiteral("/window_spike.png"));
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 5) << files.join(' ').toStdString();
    const QRegularExpression name(QStringLiteral("^(MRI3D|axial|coronal|sagittal|spikePlot)_\\d{8}-\\d{6}\\.png$"));
    for (const QString &file : files)
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
    const auto found = hottestVoxels(window, folder);
    for (const auto &voxel : found) {
        EXPECT_NEAR(voxel[0], 112, 1.5);
        EXPECT_NEAR(voxel[1], 110, 1.5);
        EXPECT_NEAR(voxel[2], 150, 1.5);
    }
    // scripts/source-window-shot.py takes the same pixels back through its own model of the
    // views' camera: the same voxels as the renderer's.
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/source-window-shot.py"),
                                       QStringLiteral("maximum"), folder, resources},
                                      QByteArray(), &out, &err),
              0)
        << err.toStdString();
    const QRegularExpressionMatch views =
        QRegularExpression(QStringLiteral("VIEWS sagittal x (\\S+) y (\\S+), coronal y (\\S+) z (\\S+), axial x (\\S+) z "
                                          "(\\S+)"))
            .match(QString::fromLatin1(out));
    ASSERT_TRUE(views.hasMatch() && found.size() == 3) << out.toStdString();
    const double pairs[6][2] = {{views.captured(1).toDouble(), found[0][0]}, {views.captured(2).toDouble(), found[0][1]},
                                {views.captured(3).toDouble(), found[1][1]}, {views.captured(4).toDouble(), found[1][2]},
                                {views.captured(5).toDouble(), found[2][0]}, {views.captured(6).toDouble(), found[2][2]}};
    for (const auto &pair : pairs)
        EXPECT_NEAR(pair[0], pair[1], 0.15) << out.toStdString();
    EXPECT_TRUE(out.contains(", left")) << out.toStdString();

    // One step is one sample: step 63 lies 63/256 s after the selection's begin. A second set-up
    // (the plug-in sets the window up again after a refused start) wires nothing twice: one
    // press, one request.
    ASSERT_EQ(window.init(), 0);
    window.slidertime->setValue(63);
    window.jumpToEEGBtn->click();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first(), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Tamrix\">"
                                               "<GoTo>2020-01-01 10:00:13.246093</GoTo><ComeToFront>true</ComeToFront>"
                                               "</getResult>"));

    // The threshold hides weaker density: fewer coloured pixels, the same strongest place.
    const QImage before = viewImage(window.sagital2D);
    window.slidertreshold->setValue(60);
    QTest::qWait(200);
    const QImage after = viewImage(window.sagital2D);
    double x0, y0, x1, y1;
    ASSERT_TRUE(hottest(before, x0, y0));
    ASSERT_TRUE(hottest(after, x1, y1));
    EXPECT_LT(colouredPixels(after), colouredPixels(before) / 2) << colouredPixels(after) << " of " << colouredPixels(before);
    EXPECT_GT(colouredPixels(after), 0);
    EXPECT_NEAR(x1, x0, 2.0);
    EXPECT_NEAR(y1, y0, 2.0);
    window.slidertreshold->setValue(0);

    // At the first step the source has a fifth of its peak: over time it stays low in the ramp,
    // normalised at the step it is the top.
    window.showMaxElectricDensityCheckbox->setChecked(false);
    window.slidertime->setValue(0);
    QTest::qWait(200);
    double overTime = -1.0, atStep = -1.0, x, y;
    hottest(viewImage(window.sagital2D), x, y, &overTime);
    window.normalizeColormapNowRadioBtn->setChecked(true);
    QTest::qWait(200);
    ASSERT_TRUE(hottest(viewImage(window.sagital2D), x, y, &atStep));
    EXPECT_LT(overTime, 200.0);
    EXPECT_GT(atStep, 240.0);
    window.grab().save(shotFolder() + QStringLiteral("/window_spike_step0_now.png"));
}

// A first block that holds more steps than the selection (a block is taken whole) shows the
// selection's steps only: the player ends at the last of them, the play button unchecks itself.
TEST_F(TamrixWindowOnScreen, PlayEndsAtTheLastStepOfAFirstBlockLongerThanTheSelection)
{
    struct Case
    {
        const char *mode;
        int milliseconds;
        qint32 expected;
        int blockSteps;
    };
    for (const Case c : {Case{"Spike", 100, 26, 27}, Case{"Seizure", 2000, 8, 10}}) {
        SCOPED_TRACE(c.mode);
        TamrixWindow window;
        start(window, c.mode, time_from_string("2020-01-01 10:00:13.000"), milliseconds(c.milliseconds));
        ASSERT_EQ(window.expectedFrames, c.expected);
        const bool seizure = std::strcmp(c.mode, "Seizure") == 0;
        window.slot_receiveBinaryResult(block(c.blockSteps, 2421, dipole, voxels, 0.05, 0, c.blockSteps, seizure ? 65 : 0),
                                        0);
        ASSERT_TRUE(window.resultsShown);
        EXPECT_EQ(window.slidertime->maximum(), c.expected - 1);
        EXPECT_EQ(window.framesAvailable, c.expected);
        window.slidertime->setValue(c.expected - 1);
        window.btnplaytime->setChecked(true);
        QTest::qWait(100);  // the player's first step comes at once
        EXPECT_FALSE(window.btnplaytime->isChecked());
        EXPECT_FALSE(window.playTimer->isActive());
        EXPECT_EQ(window.slidertime->value(), c.expected - 1);
    }
}

// In seizure mode every time step asks the client to show its EEG. A new marker resets the time
// line without asking for the time of the marker before it, whose request would move the
// client's indicator line and marker selection back to the old marker while the new one is
// calculated; the new marker's first result asks for its own begin.
TEST_F(TamrixWindowOnScreen, ANewSeizureMarkerAsksForNoTimeOfTheOldOne)
{
    QStringList requests;  // outlives the window
    TamrixWindow window;
    QObject::connect(&window, &TamrixWindow::sig_sendGoTo, [&requests](const QString &r) { requests << r; });
    start(window, "Seizure", time_from_string("2024-01-31 10:00:01.000"), milliseconds(2000));
    for (int step = 0; step < 8; ++step)
        window.slot_receiveBinaryResult(block(1, 2421, dipole, voxels, 0.05, step, 8, 65), 0);
    window.slidertime->setValue(5);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.last().contains(QStringLiteral("<GoTo>2024-01-31 10:00:02.250000</GoTo>")));

    requests.clear();
    window.slot_startTamrixWithGivenMarker(time_from_string("2024-01-31 11:30:00.000"),
                                           time_from_string("2024-01-31 11:30:02.000"), QStringLiteral("Seizure"));
    EXPECT_TRUE(requests.isEmpty()) << requests.join(QLatin1Char('\n')).toStdString();
    window.slot_receiveBinaryResult(block(1, 2421, dipole, voxels, 0.05, 0, 8, 65), 0);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().contains(QStringLiteral("<GoTo>2024-01-31 11:30:00</GoTo>")))
        << requests.first().toStdString();
}

// A second marker of the other mode shows only its own mode's plot: the plot of the marker
// before it is neither drawn beside it nor exported with its images.
TEST_F(TamrixWindowOnScreen, ASecondMarkerOfTheOtherModeShowsOnlyItsOwnPlot)
{
    struct Case
    {
        const char *first;
        const char *second;
        const char *prefix;
    };
    for (const Case c : {Case{"Spike", "Seizure", "timeFrequencyPlot_"}, Case{"Seizure", "Spike", "spikePlot_"}}) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        TamrixWindow window;
        start(window, c.first, time_from_string("2020-01-01 10:00:13.000"), milliseconds(2000));
        window.calculationMode = QLatin1String(c.second);
        window.slot_startTamrixWithGivenMarker(time_from_string("2020-01-01 10:00:20.000"),
                                               time_from_string("2020-01-01 10:00:22.000"), QLatin1String(c.second));
        QTest::qWait(200);
        const bool seizure = std::strcmp(c.second, "Seizure") == 0;
        QWidget *own = seizure ? static_cast<QWidget *>(window.timeFrequencyWidget) : window.spikePlotWidget;
        QWidget *other = seizure ? static_cast<QWidget *>(window.spikePlotWidget) : window.timeFrequencyWidget;
        ASSERT_TRUE(own);
        EXPECT_TRUE(own->isVisible());
        EXPECT_FALSE(other && other->isVisible()) << "the first marker's plot is still shown";
        const QString folder = QuorvexTest::newScratchDir("mode");
        exportInto(window, folder);
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        EXPECT_EQ(files.size(), 5) << files.join(' ').toStdString();
        EXPECT_EQ(QDir(folder).entryList({QLatin1String(c.prefix) + QStringLiteral("*.png")}).size(), 1);
        window.grab().save(shotFolder() + QStringLiteral("/window_then_") + QLatin1String(c.second) + QStringLiteral(".png"));
    }
}

// A seizure step is one processing cycle of the calculation core: a quarter of the rate's
// samples, rounded half up, over the rate; 0.25 s at 256 Hz, 0.252 s (63 samples) at 250 Hz.
// A 10 s marker at 250 Hz holds 39 steps, as many as the core sends; step 25 lies 6.3 s after
// its begin in the request to show the EEG and on the time-frequency plot's grid.
TEST_F(TamrixWindowOnScreen, SeizureStepsLastOneCycleOfTheRate)
{
    struct Case
    {
        double rate;
        qint32 steps;
        const char *step25;
        double gridAt25;
    };
    for (const Case c : {Case{256.0, 40, "2024-01-31 10:00:07.250000", 6.25}, Case{250.0, 39, "2024-01-31 10:00:07.300000", 6.3},
                         Case{512.0, 40, "2024-01-31 10:00:07.250000", 6.25}}) {
        SCOPED_TRACE(c.rate);
        TamrixWindow window;
        start(window, "Seizure", time_from_string("2024-01-31 10:00:01.000"), seconds(10), c.rate);
        EXPECT_EQ(window.expectedFrames, c.steps);
        EXPECT_EQ(window.calculationProgressBar->maximum(), c.steps);
        ASSERT_TRUE(window.timeFrequencyWidget);
        const TimeFrequencyPlot &plot = *window.timeFrequencyWidget->plot;
        EXPECT_EQ(plot.slotCount, c.steps);
        ASSERT_EQ(plot.timeGrid.size(), c.steps);
        EXPECT_NEAR(plot.timeGrid[25] - plot.axisStart, c.gridAt25, 1e-9);
        EXPECT_TRUE(window.goToRequest(25, false).contains(QStringLiteral("<GoTo>") + QLatin1String(c.step25)))
            << window.goToRequest(25, false).toStdString();
    }
}

// Pixels of an image that are not black: where a view shows the MRI (or anything else).
int litPixels(const QImage &image)
{
    int n = 0;
    for (int r = 0; r < image.height(); ++r)
        for (int c = 0; c < image.width(); ++c)
            n += qGray(image.pixel(c, r)) > 16 ? 1 : 0;
    return n;
}

// A second marker in the same window (the plug-in starts the window again after a refused start)
// shows the standard MRI and the brain model as the first did: the reset before it takes only
// the first result's density away, and the new result's density lies over the MRI again.
TEST_F(TamrixWindowOnScreen, ASecondMarkerKeepsTheMriInTheViews)
{
    TamrixWindow window;
    start(window, "Spike", time_from_string("2020-01-01 10:00:13.000"), milliseconds(250));
    ASSERT_TRUE(window.mriVisualizer);
    window.slot_receiveBinaryResult(block(64, 2421, dipole, voxels, 0.05, 0, 64), 0);
    ASSERT_TRUE(window.resultsShown);
    QTest::qWait(200);
    QVTKOpenGLNativeWidget *views[] = {window.sagital2D, window.coronal2D, window.axial2D, window.mri3D};
    int first[4];
    for (int v = 0; v < 4; ++v)
        first[v] = litPixels(viewImage(views[v]));

    window.slot_startTamrixWithGivenMarker(time_from_string("2020-01-01 10:00:20.000"),
                                           time_from_string("2020-01-01 10:00:20.250"), QStringLiteral("Spike"));
    QTest::qWait(200);
    EXPECT_FALSE(window.resultsShown);
    vtkRenderer *renderers[] = {window.rendererSagittal, window.rendererCoronal, window.rendererAxial};
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(renderers[v]->HasViewProp(window.mriVisualizer->sliceActor[v]));
        EXPECT_TRUE(window.renderer3D->HasViewProp(window.mriVisualizer->planeActor[v]));
    }
    EXPECT_TRUE(window.renderer3D->HasViewProp(window.brainActor));
    for (int v = 0; v < 4; ++v)
        EXPECT_GT(litPixels(viewImage(views[v])), first[v] / 2) << "view " << v << " of " << first[v];
    window.grab().save(shotFolder() + QStringLiteral("/window_second_marker.png"));

    window.slot_receiveBinaryResult(block(64, 2421, dipole, voxels, 0.05, 0, 64), 0);
    ASSERT_TRUE(window.resultsShown);
    window.btnShowMaxElectricDensity->click();
    QTest::qWait(200);
    EXPECT_GT(litPixels(viewImage(window.sagital2D)), first[0] / 2);
    double x, y;
    EXPECT_TRUE(hottest(viewImage(window.sagital2D), x, y)) << "the new density shows";
}

// The slices move by arrow button (stopping at the ends, the 3-D plane with them) and by a
// click into a 2-D view on the MRI; a click beside it changes nothing. Before any result.
// A spike marker of a whole number of samples expects a step for each, as many as the core
// sends (the marker's length times the rate, rounded half up): a length and rate whose product
// falls a few units in the last place short of the whole number must not lose the last step,
// whose strongest source the jump to the maximum then finds. The viewer writes the borders in
// microseconds, so a marker of whole samples is mostly a fraction of a sample short of them:
// the demo recording's spike marker of 18 samples at 256 Hz (70.312 ms, 17.9999 samples, for
// which the plug-in reports 18 rows), 4097 samples at 1024 Hz (4.000977 s) and 1023 samples
// at 1024 Hz (0.999023 s, 1022.9996 samples); a marker ending 0.6 samples past its whole
// samples (10 ms and 100 ms at 256 Hz) holds the step the core rounds up to.
TEST_F(TamrixWindowOnScreen, SpikeMarkerOfWholeSamplesExpectsEveryStep)
{
    struct Span
    {
        double rate;
        int microseconds;
        qint32 steps;
    };
    for (const Span span : {Span{200.0, 145000, 29}, Span{200.0, 575000, 115}, Span{256.0, 500000, 128},
                            Span{256.0, 10000, 3}, Span{256.0, 70312, 18}, Span{1024.0, 4000977, 4097},
                            Span{1024.0, 999023, 1023}, Span{256.0, 100000, 26}}) {
        SCOPED_TRACE(std::to_string(span.microseconds) + " us at " + std::to_string(span.rate) + " Hz");
        TamrixWindow window;
        start(window, "Spike", time_from_string("2020-01-01 10:00:03.191406"), microseconds(span.microseconds),
              span.rate);
        EXPECT_EQ(window.expectedFrames, span.steps);
        ASSERT_TRUE(window.spikePlotWidget);
        EXPECT_EQ(window.spikePlotWidget->plot->expectedSamples, span.steps);
        if (span.steps != 29)
            continue;
        // Every step weak but the last.
        window.slot_receiveBinaryResult(block(28, 2421, dipole, voxels, 0.01, 0, 28), 0);
        window.slot_receiveBinaryResult(block(1, 2421, dipole, voxels, 0.5, 0, 1), 0);
        ASSERT_TRUE(window.resultsShown);
        EXPECT_EQ(window.slidertime->maximum(), 28);
        EXPECT_EQ(window.calculationProgressBar->maximum(), 29);
        EXPECT_EQ(window.densityVisualizer->store->maximumStep, 28);
        window.btnShowMaxElectricDensity->click();
        EXPECT_EQ(window.slidertime->value(), 28);
    }
}

TEST_F(TamrixWindowOnScreen, SlicesMoveByButtonSliderAndClick)
{
    TamrixWindow window;
    start(window, "Spike", time_from_string("2020-01-01 10:00:13.000"), milliseconds(500));
    ASSERT_TRUE(window.dimensions);
    EXPECT_EQ(window.slidersagital->maximum(), 180);
    EXPECT_EQ(window.slidercoronal->maximum(), 216);
    EXPECT_EQ(window.slideraxial->maximum(), 180);
    EXPECT_EQ(window.slidersagital->value(), 89);
    EXPECT_EQ(window.slidercoronal->value(), 107);
    EXPECT_EQ(window.slideraxial->value(), 89);

    const double *planeZ = window.mriVisualizer->planeCorner[0][0];
    QTest::mouseClick(window.btnsagitalforward, Qt::LeftButton);
    EXPECT_EQ(window.slidersagital->value(), 90);
    EXPECT_NEAR(planeZ[2], (90 - 181 / 2.0) / 181.0 * (181.0 / 217.0), 1e-12);
    window.slidersagital->setValue(180);
    QTest::mouseClick(window.btnsagitalforward, Qt::LeftButton);
    EXPECT_EQ(window.slidersagital->value(), 180);
    QTest::mouseClick(window.btnaxialforward, Qt::LeftButton);
    EXPECT_EQ(window.slideraxial->value(), 90);
    QTest::mouseClick(window.btncoronalbackward, Qt::LeftButton);
    EXPECT_EQ(window.slidercoronal->value(), 106);
    EXPECT_NEAR(window.mriVisualizer->planeCorner[1][0][0], (106 - 217 / 2.0) / 217.0, 1e-12);

    // A click on the sagittal slice at voxel x 60, y 120 sets the coronal and axial slices.
    window.rendererSagittal->SetWorldPoint(60 - 108.0, 120 - 90.0, 0.0, 1.0);
    window.rendererSagittal->WorldToDisplay();
    double d[3];
    window.rendererSagittal->GetDisplayPoint(d);
    const int h = window.sagital2D->height();
    QTest::mouseClick(window.sagital2D, Qt::LeftButton, Qt::NoModifier, QPoint(int(d[0]), h - 1 - int(d[1])));
    QTest::qWait(100);
    EXPECT_NEAR(window.slidercoronal->value(), 60, 1);
    EXPECT_NEAR(window.slideraxial->value(), 120, 1);
    EXPECT_EQ(window.slidersagital->value(), 180);
    QTest::mouseClick(window.sagital2D, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::qWait(100);
    EXPECT_NEAR(window.slidercoronal->value(), 60, 1) << "beside the image nothing moves";
    EXPECT_NEAR(window.slideraxial->value(), 120, 1);
    window.grab().save(shotFolder() + QStringLiteral("/window_slices.png"));

    // The 2-D views' mouse: eleven wheel steps in at most (each nearer by VTK's wheel factor),
    // the twelfth is ignored; one step back counts again.
    auto *style = CustomInteractorStyleForZooming::SafeDownCast(window.axial2D->interactor()->GetInteractorStyle());
    ASSERT_TRUE(style);
    window.axial2D->interactor()->SetEventPosition(window.axial2D->width() / 2, window.axial2D->height() / 2);
    vtkCamera *camera = window.rendererAxial->GetActiveCamera();
    const double start = camera->GetDistance();
    for (int i = 0; i < 11; ++i)
        style->OnMouseWheelForward();
    const double in = camera->GetDistance();
    style->OnMouseWheelForward();
    EXPECT_EQ(style->zoomStep, 11);
    EXPECT_LT(in, start * 0.5);
    EXPECT_EQ(camera->GetDistance(), in) << "the twelfth step is ignored";
    style->OnMouseWheelBackward();
    EXPECT_EQ(style->zoomStep, 10);
    EXPECT_GT(camera->GetDistance(), in);
}

// A Resources folder of the installation's files with the small axial series of pydicom (9
// columns x 7 rows x 5 slices, whose sizes all differ) as its StandardMRI, its voxels spacing
// ("x,y,z" in mm) apart.
QString resourcesWithSmallSeries(const char *spacing)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("small_series"));
    QDir().mkpath(folder + QStringLiteral("/Resources"));
    for (const QString &entry : QDir(resources).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry != QLatin1String("StandardMRI"))
            EXPECT_TRUE(QFile::link(resources + entry, folder + QStringLiteral("/Resources/") + entry)) << entry.toStdString();
    QByteArray out, err;
    EXPECT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Tamrix/TamrixGUI/dicom_series.py"),
                                       folder + QStringLiteral("/Resources"), QStringLiteral("axial"),
                                       QLatin1String(spacing)},
                                      QByteArray(), &out, &err, 120000),
              0)
        << err.toStdString();
    return folder;
}

// A click on the MRI slice of a 2-D view sets the two other slices to the voxel under it, the
// clicked view's own slice staying: on the installed MRI, whose odd sizes put the pixels' centres
// half a voxel off the middles, and on a series whose rows and slices differ in number, its
// voxels 1 mm apart or not.
TEST_F(TamrixWindowOnScreen, AClickSetsTheOtherSlicesToTheVoxelUnderIt)
{
    struct Click
    {
        const char *view;
        int x, y, z;  // the voxel clicked; the clicked view's own axis is its current slice
    };
    struct Series
    {
        const char *name;
        const char *spacing;  // of the small series; null: the installed MRI (1 mm)
        int dims[3];
        std::vector<Click> clicks;
    };
    const Series series[] = {
        {"installed", nullptr, {217, 181, 181},
         {{"sagittal", 60, 120, -1}, {"sagittal", 150, 30, -1}, {"coronal", -1, 120, 100}, {"coronal", -1, 40, 20},
          {"axial", 60, -1, 100}, {"axial", 170, -1, 25}}},
        {"9 x 7 x 5", "1,1,1", {9, 7, 5},
         {{"sagittal", 2, 5, -1}, {"coronal", -1, 1, 3}, {"coronal", -1, 6, 0}, {"axial", 7, -1, 0},
          {"axial", 1, -1, 3}}},
        {"9 x 7 x 5 of 2 x 1.5 x 3 mm", "2,1.5,3", {9, 7, 5},
         {{"sagittal", 2, 5, -1}, {"sagittal", 8, 0, -1}, {"coronal", -1, 1, 3}, {"coronal", -1, 6, 0},
          {"axial", 7, -1, 0}, {"axial", 1, -1, 3}}},
    };
    for (const Series &m : series) {
        SCOPED_TRACE(m.name);
        if (m.spacing)
            QDir::setCurrent(resourcesWithSmallSeries(m.spacing));
        TamrixWindow window;
        start(window, "Spike", time_from_string("2020-01-01 10:00:13.000"), milliseconds(500));
        ASSERT_TRUE(window.dimensions);
        ASSERT_EQ(std::vector<int>(window.dimensions, window.dimensions + 3), std::vector<int>(m.dims, m.dims + 3));
        double mm[3] = {1.0, 1.0, 1.0};
        if (m.spacing) {
            const QStringList parts = QString::fromLatin1(m.spacing).split(QLatin1Char(','));
            for (int a = 0; a < 3; ++a)
                mm[a] = parts[a].toDouble();
        }
        for (int a = 0; a < 3; ++a)
            ASSERT_DOUBLE_EQ(window.spacing[a], mm[a]) << a;
        const double cx = (m.dims[0] - 1) / 2.0, cy = (m.dims[1] - 1) / 2.0, cz = (m.dims[2] - 1) / 2.0;
        const int middle[3] = {m.dims[2] / 2 - 1, m.dims[0] / 2 - 1, m.dims[1] / 2 - 1};
        for (const Click &c : m.clicks) {
            SCOPED_TRACE(std::string(c.view) + " " + std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                         std::to_string(c.z));
            window.slidersagital->setValue(middle[0]);
            window.slidercoronal->setValue(middle[1]);
            window.slideraxial->setValue(middle[2]);
            const int view = c.view[0] == 's' ? 0 : c.view[0] == 'c' ? 1 : 2;
            vtkRenderer *renderers[] = {window.rendererSagittal, window.rendererCoronal, window.rendererAxial};
            QVTKOpenGLNativeWidget *widgets[] = {window.sagital2D, window.coronal2D, window.axial2D};
            // The slice images lie centred on 0 in mm: sagittal across x and up y, coronal across z
            // and up y, axial across x and up the falling z.
            const double u = view == 1 ? (c.z - cz) * mm[2] : (c.x - cx) * mm[0];
            const double v = view == 2 ? (cz - c.z) * mm[2] : (c.y - cy) * mm[1];
            renderers[view]->SetWorldPoint(u, v, 0.0, 1.0);
            renderers[view]->WorldToDisplay();
            double d[3];
            renderers[view]->GetDisplayPoint(d);
            const int h = widgets[view]->height();
            QTest::mouseClick(widgets[view], Qt::LeftButton, Qt::NoModifier,
                              QPoint(int(std::lround(d[0])), h - 1 - int(std::lround(d[1]))));
            QTest::qWait(100);
            EXPECT_EQ(window.slidersagital->value(), view == 0 ? middle[0] : c.z);
            EXPECT_EQ(window.slidercoronal->value(), view == 1 ? middle[1] : c.x);
            EXPECT_EQ(window.slideraxial->value(), view == 2 ? middle[2] : c.y);
        }
    }
}

// Seizure mode over 10.6 s: 42 steps of a quarter second, one per block; a 43rd block is
// ignored. Every time step asks the client to show its time, the maximum too when the time line
// already stands there; the export adds the time-frequency plot.
TEST_F(TamrixWindowOnScreen, SeizureModeStepsInQuarterSecondsAndAsksForTheEEG)
{
    QStringList requests;  // outlives the window, whose reset at its end steps the time line again
    TamrixWindow window;
    QObject::connect(&window, &TamrixWindow::sig_sendGoTo, [&requests](const QString &r) { requests << r; });
    const ptime begin = time_from_string("2024-01-31 10:00:01.000");
    start(window, "Seizure", begin, milliseconds(10600));
    EXPECT_EQ(window.expectedFrames, 42);
    EXPECT_EQ(window.calculationProgressBar->maximum(), 42);
    ASSERT_TRUE(window.timeFrequencyWidget);
    for (int step = 0; step < 43; ++step)
        window.slot_receiveBinaryResult(block(1, 2421, dipole, voxels, 0.05, step, 42, 65), 0);
    EXPECT_EQ(window.densityVisualizer->store->steps(), 42);
    EXPECT_EQ(window.calculationProgressBar->value(), 42);
    EXPECT_EQ(window.slidertime->maximum(), 41);
    QTest::qWait(300);

    requests.clear();
    window.slidertime->setValue(6);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first(), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Tamrix\">"
                                               "<GoTo>2024-01-31 10:00:02.500000</GoTo><ComeToFront>false</ComeToFront>"
                                               "</getResult>"));
    window.slidertime->setValue(4);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.last().contains(QStringLiteral("<GoTo>2024-01-31 10:00:02</GoTo>"))) << requests.last().toStdString();

    window.btnShowMaxElectricDensity->click();
    const qint32 maximumStep = window.densityVisualizer->store->maximumStep;
    EXPECT_EQ(window.slidertime->value(), maximumStep);
    const int afterJump = requests.size();
    window.btnShowMaxElectricDensity->click();
    EXPECT_EQ(requests.size(), afterJump + 1) << "already at the maximum, the button still asks once";
    EXPECT_EQ(window.slidersagital->value(), 150);
    QTest::qWait(300);

    const QString folder = shotFolder() + QStringLiteral("/seizure");
    QDir().mkpath(folder);
    exportInto(window, folder);
    window.grab().save(shotFolder() + QStringLiteral("/window_seizure.png"));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("timeFrequencyPlot_*.png")}).size(), 1);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.png")}).size(), 5);
    for (const auto &voxel : hottestVoxels(window, folder)) {
        EXPECT_NEAR(voxel[0], 112, 1.5);
        EXPECT_NEAR(voxel[1], 110, 1.5);
        EXPECT_NEAR(voxel[2], 150, 1.5);
    }
}

// The geometry the window stored at its last exit comes back at the next start; one that lies
// off the screen (a display that has since become smaller, a monitor unplugged) is moved onto it,
// and an unreadable or missing one leaves the window at its default size with one warning.
TEST_F(TamrixWindowOnScreen, AStoredGeometryComesBackOnTheScreen)
{
    const QString warning =
        QStringLiteral("Warning: geometry of windows could not restored successfully. Default Values are used.");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1600, 1000));
    // A window shown where it was placed (nothing stored yet), and the geometry it saves.
    const auto stored = [](const QPoint &at, const QSize &size) {
        QFile::remove(TamrixWindow::settingsFilePath());
        TamrixWindow window;
        window.dotsPerCmX = window.dotsPerCmY = 40.0f;
        EXPECT_EQ(window.init(), 0);
        window.resize(size);
        window.move(at);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100);
        return QString::fromLatin1(window.saveGeometry().toBase64());
    };
    struct Case
    {
        const char *name;
        QString value;
        QRect expected;  // empty: the stored size or the default one, anywhere on the screen
        bool warns;
    };
    const Case cases[] = {
        {"on the screen", stored(QPoint(150, 40), QSize(1300, 900)), QRect(150, 40, 1300, 900), false},
        {"off the screen", stored(QPoint(2600, 1800), QSize(1300, 900)), QRect(), false},
        {"not geometry", QStringLiteral("bm90IGEgZ2VvbWV0cnk="), QRect(), true},
        {"missing", QString(), QRect(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(TamrixWindow::settingsFilePath());
        if (!c.value.isNull()) {
            EncryptedJsonSettings settings(TamrixWindow::settingsFilePath());
            ASSERT_TRUE(settings.setValue(QStringLiteral("Tamrix/Geometry"), c.value));
        }
        LogCapture log;
        TamrixWindow window;
        window.dotsPerCmX = window.dotsPerCmY = 40.0f;
        ASSERT_EQ(window.init(), 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100);
        EXPECT_EQ(LogCapture::count(QtWarningMsg, warning), c.warns ? 1 : 0) << LogCapture::all().toStdString();
        const QRect shown = window.frameGeometry();
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                            << shown.height();
        if (!c.expected.isEmpty())
            EXPECT_EQ(window.geometry(), c.expected);
        else if (c.warns)  // the form's size, or the least its views and controls need
            EXPECT_EQ(window.size(), QSize(983, 659).expandedTo(window.minimumSizeHint()));
        else
            EXPECT_EQ(window.size(), QSize(1300, 900));
        window.hide();
    }
    QFile::remove(TamrixWindow::settingsFilePath());
}

// Escape asks before the plug-in ends: No keeps the window, Yes sends the exit once and leaves a
// busy exit dialog. The options' play speed sets the player's interval.
TEST_F(TamrixWindowOnScreen, ClosingAsksAndThePlaySpeedComesFromTheOptions)
{
    TamrixWindow window;
    start(window, "Seizure", time_from_string("2024-01-31 10:00:01.000"), milliseconds(2000));
    for (int step = 0; step < 8; ++step)
        window.slot_receiveBinaryResult(block(1, 2421, dipole, voxels, 0.05, step, 8, 65), 0);
    int exits = 0;
    QObject::connect(&window, &TamrixWindow::sig_exitPluginTamrix, [&exits] { ++exits; });
    const auto answer = [](const char *button) {
        QTimer::singleShot(300, [button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != QLatin1String("Close Tamrix"))
                return;
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QLatin1String(button))
                    b->click();
        });
    };
    answer("No");
    QTest::keyClick(window.slidertime, Qt::Key_Escape);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(window.isVisible());

    window.actionOptions->trigger();
    ASSERT_TRUE(window.optionWindow);
    window.optionWindow->spinimagesperSecond->setValue(3);
    QTest::mouseClick(window.optionWindow->btnsaveoptions, Qt::LeftButton);
    window.btnplaytime->setChecked(true);
    EXPECT_EQ(window.playTimer->interval(), 3000);
    EXPECT_TRUE(window.playTimer->isActive());
    window.btnstoptime->click();
    EXPECT_FALSE(window.playTimer->isActive());
    EXPECT_EQ(window.slidertime->value(), 0);

    answer("Yes");
    QTest::keyClick(window.sagital2D, Qt::Key_Escape);
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(window.exitDialog);
    EXPECT_TRUE(window.exitDialog->isVisible());
    window.closeExitDialog();
}

// A plot's image that the file system takes only in part (a full disk, here a file size limit
// reached once the export has begun) is reported as not written, as a view's image is: the
// export ends with its error box instead of leaving a cut PNG behind as if it were written.
// The view images already there (from this second or the next ones) are kept by answering No.
TEST_F(TamrixWindowOnScreen, APlotImageCutByAFullDiskIsReportedAsNotWritten)
{
    struct Case
    {
        const char *mode;
        const char *prefix;
    };
    for (const Case c : {Case{"Spike", "spikePlot_"}, Case{"Seizure", "timeFrequencyPlot_"}}) {
        SCOPED_TRACE(c.mode);
        TamrixWindow window;
        start(window, c.mode, time_from_string("2020-01-01 10:00:13.000"), milliseconds(2000));
        const QString folder = QuorvexTest::newScratchDir("cut");
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = 0; second < 60; ++second)
            for (const char *view : {"/sagittal_", "/coronal_", "/axial_", "/MRI3D_"}) {
                QFile earlier(folder + QLatin1String(view) +
                              now.addSecs(second).toString(QStringLiteral("yyyyMMdd-hhmmss")) +
                              QStringLiteral(".png"));
                ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            }
        struct rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        bool limited = false;
        QStringList errorBoxes;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                dialog->setDirectory(folder);
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(folder);
                QMetaObject::invokeMethod(dialog, "accept");
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                if (box->windowTitle() == QLatin1String("Save File") && !limited) {
                    struct rlimit small = saved;
                    small.rlim_cur = 100;
                    limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
                }
                if (box->windowTitle() == QLatin1String("Export error")) {
                    errorBoxes << box->text();
                    box->buttons().first()->click();
                }
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == QLatin1String("&No"))
                        b->click();
            }
        });
        answerer.start(50);
        LogCapture log;
        window.actionExport_Views_as_PNG_Images->trigger();
        answerer.stop();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
        ASSERT_TRUE(limited);

        EXPECT_EQ(errorBoxes.join(QLatin1Char('|')).toStdString(), "File not successfully written.");
        EXPECT_TRUE(LogCapture::all().contains(QStringLiteral("Error writing file: ") + folder + QLatin1Char('/') +
                                               QLatin1String(c.prefix)))
            << LogCapture::all().toStdString();
        for (const QFileInfo &file : QDir(folder).entryInfoList({QLatin1String(c.prefix) + QStringLiteral("*")}))
            EXPECT_NE(file.size(), 100) << "a cut image is left as written: " << file.fileName().toStdString();
    }
}

// An export that fails while the player runs (here the name of the first image taken by a
// folder) ends with its error box and the player stopped: the play button shows it stopped too,
// instead of staying pressed over a time line that no longer moves.
TEST_F(TamrixWindowOnScreen, AFailedExportLeavesThePlayButtonUnpressed)
{
    TamrixWindow window;
    start(window, "Seizure", time_from_string("2024-01-31 10:00:01.000"), milliseconds(2000));
    for (int step = 0; step < 8; ++step)
        window.slot_receiveBinaryResult(block(1, 2421, dipole, voxels, 0.05, step, 8, 65), 0);
    const QString folder = QuorvexTest::newScratchDir("taken");
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = 0; second < 60; ++second)
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sagittal_") +
                                  now.addSecs(second).toString(QStringLiteral("yyyyMMdd-hhmmss")) +
                                  QStringLiteral(".png")));
    QStringList errorBoxes;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialog->setDirectory(folder);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(folder);
            QMetaObject::invokeMethod(dialog, "accept");
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (box->windowTitle() == QLatin1String("Export error"))
                errorBoxes << box->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QLatin1String("&Yes") || b->text() == QLatin1String("OK"))
                    b->click();
        }
    });
    window.btnplaytime->setChecked(true);
    ASSERT_TRUE(window.playTimer->isActive());
    answerer.start(50);
    window.actionExport_Views_as_PNG_Images->trigger();
    answerer.stop();
    EXPECT_EQ(errorBoxes.join(QLatin1Char('|')).toStdString(), "File not successfully written.");
    EXPECT_FALSE(window.playTimer->isActive());
    EXPECT_FALSE(window.btnplaytime->isChecked()) << "the play button stays pressed over a stopped player";
    const int stepAfter = window.slidertime->value();
    QTest::qWait(1300);
    EXPECT_EQ(window.slidertime->value(), stepAfter);
}

}  // namespace

TEST(TamrixWindowUnderXvfb, EveryCheckPassesOnTheScreen)
{
    if (!QuorvexTest::xvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    const QuorvexTest::XvfbChildRun run =
        QuorvexTest::runChildOnXvfb(kChildVariable, QStringLiteral("TamrixWindowOnScreen.*"), 240000, "1600x1000x24");
    ASSERT_TRUE(run.started && run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]") && !run.skipped) << run.output.toStdString();
}
