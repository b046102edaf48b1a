// The installation's standard MRI (Resources/StandardMRI), source space and brain surface as the
// source-localisation window takes them, checked by standard_mri_check.py (DICOM read from the
// standard's encoding rules and again by pydicom and gdcminfo, the loaders' conversions and the
// window's surface transform, in numpy): the build's own files pass; a series with a slice missing
// and a surface moved by 10 mm are refused.
#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

const QString resources = QStringLiteral(QUORVEX_APP_DIR "/Resources");

QByteArray check(const QString &folder, int &code)
{
    QByteArray out, err;
    code = QuorvexTest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Tamrix/standard_mri_check.py"), folder}, QByteArray(),
        &out, &err, 120000);
    return out + err;
}

// A copy of the resources the check reads, in a scratch folder.
QString copyResources()
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("standard-mri"));
    QDir().mkpath(folder + QStringLiteral("/StandardMRI"));
    QDir().mkpath(folder + QStringLiteral("/3DResources"));
    const QDir series(resources + QStringLiteral("/StandardMRI"));
    for (const QString &name : series.entryList(QDir::Files))
        EXPECT_TRUE(QFile::copy(series.filePath(name), folder + QStringLiteral("/StandardMRI/") + name));
    for (const char *name : {"SourceSpace.xml", "3DResources/braingerade.obj"})
        EXPECT_TRUE(QFile::copy(resources + QLatin1Char('/') + QLatin1String(name),
                                folder + QLatin1Char('/') + QLatin1String(name)));
    return folder;
}

}  // namespace

TEST(StandardMRI, TheInstallationsSeriesSourcesAndSurfaceAgree)
{
    int code = -1;
    const QByteArray report = check(resources, code);
    EXPECT_EQ(code, 0) << report.toStdString();
    for (const char *line : {"SERIES 181 files, 217 x 181 of 1 mm, orientation 0 1 0 0 0 -1", "READERS pydicom and gdcminfo agree",
                             "VOLUME 217 x 181 x 181, lower left False, head origin at voxel 122 50 90",
                             "SOURCES 2421 in the brain", "SURFACE 2562 vertices 5120 faces, closed", "OK"})
        EXPECT_TRUE(report.contains(line)) << report.toStdString();
}

TEST(StandardMRI, AMissingSliceAndAMovedSurfaceAreRefused)
{
    {
        const QString folder = copyResources();
        ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/StandardMRI/IM090.dcm")));
        int code = -1;
        const QByteArray report = check(folder, code);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(report.contains("FAIL: 180 files in StandardMRI")) << report.toStdString();
    }
    {
        const QString folder = copyResources();
        const QString obj = folder + QStringLiteral("/3DResources/braingerade.obj");
        QFile in(obj);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray moved;
        for (const QByteArray &line : in.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 4 && parts[0] == "v")
                // 10 mm in the window's frame: 4.6 units of the file are 217 mm.
                moved += "v " + parts[1] + ' ' + QByteArray::number(parts[2].toDouble() + 10.0 / 217.0 / 4.6, 'f', 6) +
                         ' ' + parts[3] + '\n';
            else
                moved += line + '\n';
        }
        in.close();
        ASSERT_TRUE(QuorvexTest::writeFile(obj, moved));
        int code = -1;
        const QByteArray report = check(folder, code);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(report.contains("FAIL: surface vertices with")) << report.toStdString();
    }
}
