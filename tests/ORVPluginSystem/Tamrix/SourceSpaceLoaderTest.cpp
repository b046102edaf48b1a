// The source-space loader on files of a scratch Resources folder (with the installation's
// schema) and on the installation's own SourceSpace.xml, whose every position must be the voxel
// that standard_mri_check.py computes with numpy in single precision; the refusals with their
// log texts, and the conversion's rounding at halves.
#include "QuorvexTest.h"
#include "SourceSpaceLoader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

namespace {

// The dimensions of the loader's own cases; the installation's MRI has its own.
const int caseMri[3] = {181, 217, 181};
const int installedMri[3] = {217, 181, 181};

QStringList &criticals()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg) criticals() << text;
}

// A Resources folder holding the installation's schema and, unless null, the given file.
QString folderWith(const char *sourceSpace)
{
    const QString folder = QuorvexTest::newScratchDir(QStringLiteral("source-space")) + QLatin1Char('/');
    EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEX_APP_DIR "/Resources/SourceSpace.xsd"),
                            folder + QStringLiteral("SourceSpace.xsd")));
    if (sourceSpace) {
        EXPECT_TRUE(QuorvexTest::writeFile(folder + QStringLiteral("SourceSpace.xml"),
                                           QByteArray("<?xml version=\"1.0\"?>\n") + sourceSpace));
    }
    return folder;
}

struct Loaded
{
    int result;
    std::vector<std::array<float, 3>> positions;
    QStringList log;
};

Loaded load(const QString &folder, const int *dimensions = caseMri)
{
    criticals().clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    SourceSpaceLoader loader;
    loader.resourcesFolder = folder;
    loader.mriDimensions = dimensions;
    const int result = loader.loadSourceSpace();
    qInstallMessageHandler(previous);
    return {result, loader.positions, criticals()};
}

}  // namespace

TEST(SourceSpaceLoader, TheInstallationsSourceSpaceGivesNumpysVoxels)
{
    const Loaded loaded = load(QStringLiteral(QUORVEX_APP_DIR "/Resources/"), installedMri);
    ASSERT_EQ(loaded.result, 0) << loaded.log.join('\n').toStdString();
    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/ORVPluginSystem/Tamrix/standard_mri_check.py"),
                                       QStringLiteral("--source-voxels"),
                                       QStringLiteral(QUORVEX_APP_DIR "/Resources/SourceSpace.xml")},
                                      QByteArray(), &out, &err),
              0)
        << err.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(loaded.positions.size(), size_t(lines.size()));
    ASSERT_EQ(lines.size(), 2421);
    for (int i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> v = lines[i].split(' ');
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(loaded.positions[size_t(i)][size_t(k)], v[k].toFloat()) << "source " << i << " axis " << k;
    }
}

TEST(SourceSpaceLoader, FilesAndTheirPositions)
{
    struct Case
    {
        const char *what, *file;
        int result;
        std::vector<std::array<float, 3>> positions;
        const char *log;  // the loader's critical line (the last; the validator logs its own before), or null
    };
    const Case cases[] = {
        {"tabs and line breaks", "<SourceSpace><Voxels>\n\t0 0 0\t1\n2 3\n\n 10 20 30 </Voxels></SourceSpace>", 0,
         {{181, 0, 181}, {179, 3, 180}, {161, 30, 171}}, nullptr},
        {"empty text", "<SourceSpace><Voxels>  </Voxels></SourceSpace>", -1, {},
         "Invalid content in xml file  : data could not be interpreted as double"},
        {"an incomplete last group", "<SourceSpace><Voxels>1 2 3 4 5</Voxels></SourceSpace>", -1, {{179, 3, 180}},
         "Invalid content in xml file  : data could not be interpreted as double"},
        {"no number", "<SourceSpace><Voxels>1 2 3 1-2 0 0</Voxels></SourceSpace>", -1, {{179, 3, 180}},
         "Invalid content in xml file  : data could not be interpreted as double"},
        {"against the schema", "<SourceSpace><Voxels>1.5 2 3</Voxels></SourceSpace>", -1, {},
         "SourceSpaceLoader::loadSourceSpace() - XML validation against SourceSpace.xsd failed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded loaded = load(folderWith(c.file));
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.positions, c.positions);
        if (c.log)
            EXPECT_EQ(loaded.log.value(loaded.log.size() - 1), QLatin1String(c.log));
        else
            EXPECT_TRUE(loaded.log.isEmpty()) << loaded.log.join('\n').toStdString();
    }
    const QString missing = folderWith(nullptr);
    const Loaded loaded = load(missing);
    EXPECT_EQ(loaded.result, -1);
    EXPECT_EQ(loaded.log, QStringList{QStringLiteral("SourceSpaceLoader::loadSourceSpace() -> Failed to open "
                                                     "sourcespace file ") + missing + QStringLiteral("SourceSpace.xml.")});
}

// x = nx - b rounded half away from zero: 10.5 gives 11 and -10.5 gives -11.
TEST(SourceSpaceLoader, HalvesRoundAwayFromZero)
{
    EXPECT_EQ(SourceSpaceLoader::voxelOf(0.0f, 170.5f, 0.0f, caseMri)[0], 11.0f);
    EXPECT_EQ(SourceSpaceLoader::voxelOf(0.0f, 191.5f, 0.0f, caseMri)[0], -11.0f);
    EXPECT_EQ(SourceSpaceLoader::voxelOf(0.0f, 171.4f, 0.0f, caseMri)[0], 10.0f);
}
