// What the source-localisation views are made of, without a display: the MRI loader on series
// written by pydicom (plain axial, and sagittal whose rows the loader turns) and on the
// installation's own, against pydicom's pixels and gdcminfo's direction cosines; the result
// store's statistics; the density volume's cubes and its smoothing against scipy; the colour
// ramp.
#include "DicomLoader.h"
#include "ElectricDensityVisualizer.h"
#include "QuorvexTest.h"
#include "SourceResultStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <vtkFloatArray.h>
#include <vtkGDCMImageReader.h>
#include <vtkImageData.h>
#include <vtkImageGaussianSmooth.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

const QString here = QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Tamrix/TamrixGUI/");

QStringList &criticals()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg)
        criticals() << text;
}

QByteArray python(const QStringList &arguments)
{
    QByteArray out, err;
    const int code = QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), arguments, QByteArray(), &out, &err, 120000);
    EXPECT_EQ(code, 0) << err.toStdString();
    return out;
}

// Loads the series of <folder>/Resources/StandardMRI as the window does (its Resources folder is
// found from the working folder) and compares it with pydicom's expected.raw.
void expectLoadedAsPydicomReadsIt(const QString &folder, bool lowerLeft, const int dims[3])
{
    QDir::setCurrent(folder);
    DicomLoader loader;
    ASSERT_EQ(loader.loadFiles(), 0);
    EXPECT_EQ(bool(loader.reader->GetFileLowerLeft()), lowerLeft);
    vtkImageData *image = loader.reader->GetOutput();
    int d[3];
    image->GetDimensions(d);
    EXPECT_EQ(std::vector<int>(d, d + 3), std::vector<int>(dims, dims + 3));
    const double *origin = image->GetOrigin();
    EXPECT_EQ(origin[0], 0.0);
    EXPECT_EQ(origin[1], 0.0);
    EXPECT_EQ(origin[2], 0.0);
    ASSERT_EQ(image->GetScalarType(), VTK_UNSIGNED_SHORT);
    const QByteArray expected = QuorvexTest::readFile(folder + QStringLiteral("/Resources/expected.raw"));
    ASSERT_EQ(expected.size(), qint64(dims[0]) * dims[1] * dims[2] * 2);
    const auto *voxels = static_cast<const quint16 *>(image->GetScalarPointer());
    EXPECT_EQ(std::memcmp(voxels, expected.constData(), size_t(expected.size())), 0);
}

}  // namespace

TEST(DicomLoader, SeriesAsPydicomReadsThemAndGdcminfoOrientsThem)
{
    struct Case
    {
        const char *orientation;
        bool lowerLeft;
        const char *cosines;  // gdcminfo's
    };
    const Case cases[] = {
        {"axial", true, "DirectionCosines: (1,0,0,0,1,0)"},
        {"sagittal", false, "DirectionCosines: (0,1,0,0,0,-1)"},
    };
    const int dims[3] = {9, 7, 5};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("series"));
        const QByteArray report = python({here + QStringLiteral("dicom_series.py"), folder + QStringLiteral("/Resources"),
                                          QLatin1String(c.orientation)});
        EXPECT_TRUE(report.contains(c.cosines)) << report.toStdString();
        expectLoadedAsPydicomReadsIt(folder, c.lowerLeft, dims);
    }
}

TEST(DicomLoader, TheInstallationsSeriesTurnsItsRows)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("installed"));
    QDir().mkpath(folder + QStringLiteral("/Resources"));
    ASSERT_TRUE(QFile::link(QStringLiteral(QUORVEX_APP_DIR "/Resources/StandardMRI"),
                            folder + QStringLiteral("/Resources/StandardMRI")));
    const QByteArray report = python({here + QStringLiteral("dicom_series.py"), folder + QStringLiteral("/Resources"),
                                      QStringLiteral("--expected")});
    EXPECT_TRUE(report.contains("DirectionCosines: (0,1,0,0,0,-1)")) << report.toStdString();
    const int dims[3] = {217, 181, 181};
    expectLoadedAsPydicomReadsIt(folder, false, dims);
}

// A series stored with a deflated transfer syntax (the whole data set compressed, the pixel data
// a plain value once inflated) is a whole series: its files are shorter than their inflated data.
TEST(DicomLoader, ADeflatedSeriesIsLoadedAsPydicomReadsIt)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("deflated"));
    python({here + QStringLiteral("dicom_series.py"), folder + QStringLiteral("/Resources"), QStringLiteral("axial")});
    python({QStringLiteral("-c"),
            QStringLiteral("import glob, os, sys, pydicom\n"
                           "from pydicom.uid import DeflatedExplicitVRLittleEndian\n"
                           "for p in glob.glob(os.path.join(sys.argv[1], '*.dcm')):\n"
                           "    if os.path.islink(p): continue\n"
                           "    d = pydicom.dcmread(p)\n"
                           "    d.file_meta.TransferSyntaxUID = DeflatedExplicitVRLittleEndian\n"
                           "    d.save_as(p, write_like_original=False)\n"),
            folder + QStringLiteral("/Resources/StandardMRI")});
    ASSERT_TRUE(QuorvexTest::readFile(folder + QStringLiteral("/Resources/StandardMRI/IM_A.dcm"))
                    .contains("1.2.840.10008.1.2.1.99"));
    const int dims[3] = {9, 7, 5};
    expectLoadedAsPydicomReadsIt(folder, true, dims);
}

TEST(DicomLoader, AFolderWithoutReadableImagesFails)
{
    for (const bool withText : {false, true}) {
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("empty"));
        QDir().mkpath(folder + QStringLiteral("/Resources/StandardMRI"));
        if (withText) {
            ASSERT_TRUE(QuorvexTest::writeFile(folder + QStringLiteral("/Resources/StandardMRI/IM000.dcm"), "no image\n"));
        }
        QDir::setCurrent(folder);
        criticals().clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        DicomLoader loader;
        const int result = loader.loadFiles();
        qInstallMessageHandler(previous);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(criticals(), QStringList{QStringLiteral("DicomLoader::loadFiles() - MRI loading failed as list of files "
                                                          "to load is empty. ")});
    }
}

// A series whose slice is cut short (its pixel data ends early) or whose slice holds another
// size of image cannot give the volume: the loader reports it instead of handing the views a
// volume with a slice that was never read.
TEST(DicomLoader, ASeriesWithASliceThatCannotBeReadFails)
{
    struct Case
    {
        const char *what;
        const char *file;
        int cut;  // bytes cut off the slice's end, 0 for a slice of another image size
    };
    const Case cases[] = {
        {"last slice cut in its pixel data", "IM_b.dcm", 60},
        {"first slice cut in its pixel data", "IM_A.dcm", 60},
        {"middle slice short of its last byte", "IM_C.dcm", 1},
        {"slice of another image size", "IM_C.dcm", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QuorvexTest::newScratchDir(QStringLiteral("broken"));
        python({here + QStringLiteral("dicom_series.py"), folder + QStringLiteral("/Resources"), QStringLiteral("axial")});
        const QString slice = folder + QStringLiteral("/Resources/StandardMRI/") + QLatin1String(c.file);
        if (c.cut > 0) {
            QByteArray bytes = QuorvexTest::readFile(slice);
            bytes.chop(c.cut);
            ASSERT_TRUE(QuorvexTest::writeFile(slice, bytes));
        } else {
            // The slice of a series with one row more, in place of this one.
            const QString other = QuorvexTest::newScratchDir(QStringLiteral("other"));
            python({here + QStringLiteral("dicom_series.py"), other + QStringLiteral("/Resources"), QStringLiteral("axial"),
                    QStringLiteral("1,1,1"), QStringLiteral("8")});
            ASSERT_TRUE(QFile::remove(slice));
            ASSERT_TRUE(QFile::copy(other + QStringLiteral("/Resources/StandardMRI/IM_A.dcm"), slice));
        }
        QDir::setCurrent(folder);
        criticals().clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        DicomLoader loader;
        const int result = loader.loadFiles();
        qInstallMessageHandler(previous);
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(criticals().isEmpty());
    }
}

// The statistics over the expected steps: smallest and largest value with its point and step,
// and per step the first point of the largest positive value (point 0 when none is positive).
TEST(SourceResultStore, StatisticsOfTheDensityBlocks)
{
    const auto matrix = [](std::initializer_list<std::initializer_list<float>> columns) {
        const size_t steps = columns.size(), points = columns.begin()->size();
        ublas_matrix_fc m(points, steps);
        size_t t = 0;
        for (const auto &column : columns) {
            size_t s = 0;
            for (float v : column)
                m(s++, t) = v;
            ++t;
        }
        return m;
    };
    struct Case
    {
        const char *what;
        std::vector<ublas_matrix_fc> blocks;
        int expectedSteps;
        double minimum, maximum;
        int maximumPoint, maximumStep;
        QList<qint32> stepMaxima;
    };
    const Case cases[] = {
        {"one block", {matrix({{0.001f, 0.003f, 0.002f}, {0.004f, 0.0f, 0.004f}})}, 2, 0.0, 4.0, 0, 1, {1, 0}},
        {"a later block", {matrix({{0.001f, 0.002f}}), matrix({{0.0f, 0.005f}, {0.001f, 0.0f}})}, 3, 0.0, 5.0, 1, 1,
         {1, 1, 0}},
        {"steps beyond the expected ones do not count", {matrix({{0.001f, 0.002f}, {0.009f, 0.0f}})}, 1, 1.0, 2.0, 1, 0, {1}},
        {"nothing positive", {matrix({{0.0f, -0.001f}})}, 1, -1.0, 0.0, 0, 0, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SourceResultStore store;
        store.expectedSteps = c.expectedSteps;
        store.setDensity(c.blocks.front());
        for (size_t i = 1; i < c.blocks.size(); ++i)
            store.appendDensity(c.blocks[i]);
        EXPECT_NEAR(store.minimum, c.minimum, 1e-4);
        EXPECT_NEAR(store.maximum, c.maximum, 1e-4);
        EXPECT_EQ(store.maximumPoint, c.maximumPoint);
        EXPECT_EQ(store.maximumStep, c.maximumStep);
        EXPECT_EQ(store.stepMaxima, c.stepMaxima);
    }
    // A block of other points is no part of the result.
    SourceResultStore store;
    store.expectedSteps = 5;
    store.setDensity(matrix({{0.001f, 0.002f}}));
    store.appendDensity(matrix({{0.001f, 0.002f, 0.003f}}));
    EXPECT_EQ(store.steps(), 1);
}

// The cubes of 11 voxels (later sources over earlier ones, clipped at the border) and their
// smoothing, against numpy and scipy; the ramp's anchors and bands.
TEST(ElectricDensityVisualizer, TheDensityVolumeAgainstScipy)
{
    int dims[3] = {40, 36, 30};
    double spacing[3] = {1, 1, 1}, origin[3] = {0, 0, 0};
    ElectricDensityVisualizer visualizer;
    visualizer.mriDimensions = dims;
    visualizer.mriSpacing = spacing;
    visualizer.mriOrigin = origin;
    visualizer.store = new SourceResultStore;
    visualizer.loader = new SourceSpaceLoader;
    visualizer.loader->positions = {{20, 18, 15}, {26, 18, 15}, {1, 30, 28}};
    visualizer.store->expectedSteps = 2;
    ublas_matrix_fc density(3, 2);
    density(0, 0) = 0.01f, density(1, 0) = 0.02f, density(2, 0) = 0.005f;
    density(0, 1) = density(1, 1) = density(2, 1) = 0.0f;
    visualizer.store->setDensity(density);
    visualizer.createVisualization();
    const float *v = visualizer.scalars->GetPointer(0);
    const auto at = [&](int x, int y, int z) { return v[(z * dims[1] + y) * dims[0] + x]; };
    EXPECT_EQ(at(15, 18, 15), 10.0f);
    EXPECT_EQ(at(20, 18, 15), 10.0f);
    EXPECT_EQ(at(21, 18, 15), 20.0f) << "the later source's cube lies over the earlier one";
    EXPECT_EQ(at(31, 18, 15), 20.0f);
    EXPECT_EQ(at(32, 18, 15), 0.0f);
    EXPECT_EQ(at(0, 29, 29), 5.0f) << "clipped at the border";
    EXPECT_EQ(at(6, 25, 23), 5.0f);
    EXPECT_EQ(at(7, 25, 23), 0.0f);

    // The smoothing away from the border: the third source moved inside.
    visualizer.loader->positions[2] = {12, 14, 14};
    visualizer.createVisualization();
    vtkImageData *smoothed = visualizer.smooth->GetOutput();
    const QString raw = QuorvexTest::newScratchDir(QStringLiteral("density")) + QStringLiteral("/smoothed.raw");
    ASSERT_TRUE(QuorvexTest::writeFile(
        raw, QByteArray(static_cast<const char *>(smoothed->GetScalarPointer()), dims[0] * dims[1] * dims[2] * 4)));
    const QByteArray report = python({here + QStringLiteral("density_reference.py"), QStringLiteral("40,36,30"),
                                      QStringLiteral("20,18,15,10;26,18,15,20;12,14,14,5"), raw});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("MAXDIFF (\\S+) PEAK (\\S+)")).match(QString::fromLatin1(report));
    ASSERT_TRUE(m.hasMatch()) << report.toStdString();
    EXPECT_GT(m.captured(2).toDouble(), 10.0);
    EXPECT_LT(m.captured(1).toDouble(), 1e-4) << report.toStdString();

    // A step of zeros: nothing but zeros, and no points.
    visualizer.timeIndex = 1;
    visualizer.updateTimePoint();
    const float *zeros = visualizer.scalars->GetPointer(0);
    for (int i = 0; i < dims[0] * dims[1] * dims[2]; ++i)
        ASSERT_EQ(zeros[i], 0.0f);

    vtkSmartPointer<vtkLookupTable> table = vtkSmartPointer<vtkLookupTable>::New();
    ElectricDensityVisualizer::fillRamp(table);
    ASSERT_EQ(table->GetNumberOfTableValues(), 255);
    struct Entry
    {
        int index;
        double r, g, b;
    };
    const Entry entries[] = {{0, 0, 0, 1},
                             {31, 0, 0, 1},
                             {32, 0, 0, 1},
                             {94, 0, 62 * 3.984375 / 255, 1},
                             {95, 0, 1, 1},
                             {100, 4 * 4.25 / 255, 1, (255 - 4 * 4.25) / 255},
                             {155, 1, 1, 0},
                             {204, 1, (255 - 48 * 4.180328) / 255, 0},
                             {205, 1, 0, 0},
                             {254, (255 - 48 * 2.56) / 255, 0, 0}};
    // The table keeps bytes: within half a step of 1/255.
    for (const Entry &e : entries) {
        double rgba[4];
        table->GetTableValue(e.index, rgba);
        EXPECT_NEAR(rgba[0], e.r, 0.5 / 255 + 1e-9) << e.index;
        EXPECT_NEAR(rgba[1], e.g, 0.5 / 255 + 1e-9) << e.index;
        EXPECT_NEAR(rgba[2], e.b, 0.5 / 255 + 1e-9) << e.index;
        EXPECT_EQ(rgba[3], 1.0) << e.index;
    }
}


// The sources' points in the 3-D view lie where the slice planes put their voxels: a slice s
// along an axis of D voxels lies at (s - D / 2) / (largest D) of the volume centred on 0.
TEST(ElectricDensityVisualizer, ThePointsLieOnTheSlicePlanesOfTheirVoxels)
{
    struct Case
    {
        int dims[3];
        std::array<float, 3> voxel;
    };
    const Case cases[] = {
        {{40, 36, 30}, {20, 18, 15}},
        {{40, 36, 30}, {3, 30, 27}},
        {{24, 48, 20}, {10, 40, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dims[0]) + "x" + std::to_string(c.dims[1]) + "x" + std::to_string(c.dims[2]));
        int dims[3] = {c.dims[0], c.dims[1], c.dims[2]};
        const double largest = std::max({dims[0], dims[1], dims[2]});
        double spacing[3] = {1, 1, 1}, origin[3] = {0, 0, 0};
        double size[3] = {dims[0] / largest, dims[1] / largest, dims[2] / largest};
        ElectricDensityVisualizer visualizer;
        visualizer.mriDimensions = dims;
        visualizer.mriSpacing = spacing;
        visualizer.mriOrigin = origin;
        visualizer.sizeFactors = size;
        visualizer.store = new SourceResultStore;
        visualizer.loader = new SourceSpaceLoader;
        visualizer.loader->positions = {c.voxel};
        visualizer.store->expectedSteps = 1;
        ublas_matrix_fc density(1, 1);
        density(0, 0) = 0.01f;
        visualizer.store->setDensity(density);
        visualizer.createVisualization();
        vtkPolyData *shown = visualizer.pointTransformFilter->GetOutput();
        ASSERT_EQ(shown->GetNumberOfPoints(), 1);
        double p[3];
        shown->GetPoint(0, p);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(p[a], (c.voxel[a] - dims[a] / 2.0) / largest, 1e-6) << "axis " << a;
    }
}
