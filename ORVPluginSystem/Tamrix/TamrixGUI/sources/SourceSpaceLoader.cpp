/*
 * Reads source points from an XML file, checks it against its schema and turns each group of three
 * numbers into a voxel position. loadSourceSpace stops at the first failure with a logged message
 * and -1. Complete groups go through voxelOf, which applies a quarter turn, shifts by the MRI's
 * dimensions and rounds with halfAway.
 */
#include "SourceSpaceLoader.h"

#include "ApplicationSubPath.h"
#include "ORVXMLValidator.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace {

// Half away from zero, in double precision, toward zero after.
float halfAway(float value)
{
    // 2.5 gives 3 and -2.5 gives -3. The sum needs double: in float, 0.49999997 + 0.5 already
    // rounds to 1, while in double it stays below 1 and gives 0.
    const double v = double(value);
    return float(std::trunc(v >= 0.0 ? v + 0.5 : v - 0.5));
}

}  // namespace

// With nx = nz = 256, the group (10, 20, 30) gives (256 - 20, 30, 256 - 10) = (236, 30, 246).
std::array<float, 3> SourceSpaceLoader::voxelOf(float a, float b, float c, const int dimensions[3])
{
    // A quarter turn taken in single precision: its cosine is -4.371139e-8, not 0.
    const float s = std::sin(-1.5707964f);
    const float t = std::cos(-1.5707964f);
    const float nx = float(dimensions[0]);
    const float nz = float(dimensions[2]);
    return {halfAway(nx - b), halfAway(c + t * a), halfAway(nz + s * a + t * c)};
}

int SourceSpaceLoader::loadSourceSpace()
{
    const QString folder = resourcesFolder.isEmpty() ? resolveApplicationSubPath(QStringLiteral("/Resources/"))
                                                     : resourcesFolder;
    const QString path = folder + QStringLiteral("SourceSpace.xml");
    if (!mriDimensions) {
        qCritical().noquote() << QStringLiteral("SourceSpaceLoader::loadSourceSpace() - the MRI's dimensions are not "
                                                "set.");
        return -1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("SourceSpaceLoader::loadSourceSpace() -> Failed to open sourcespace "
                                                "file ") + path + QStringLiteral(".");
        return -1;
    }
    // Read once, so that the bytes validated are also the bytes parsed.
    const QByteArray bytes = file.readAll();
    file.close();
    if (ORVXMLValidator().validateXMLfile(bytes, folder + QStringLiteral("SourceSpace.xsd")) != 0) {
        qCritical().noquote() << QStringLiteral("SourceSpaceLoader::loadSourceSpace() - XML validation against "
                                                "SourceSpace.xsd failed.");
        return -1;
    }
    QDomDocument document;
    QString error;
    if (!document.setContent(bytes, false, &error)) {
        qCritical().noquote() << QStringLiteral("SourceSpaceLoader::loadSourceSpace() -> Failed to parse sourcespace "
                                                "file ") + path + QStringLiteral(" :") + error + QStringLiteral(".");
        return -1;
    }
    // Trimming keeps white space at either end from producing empty items. Wholly blank text still
    // yields one empty item, which fails as an incomplete group below.
    const QStringList items = document.documentElement().firstChildElement().text().trimmed().split(
        QRegularExpression(QStringLiteral("\\s+")));
    for (int i = 0; i < items.size(); i += 3) {
        float abc[3];
        // An incomplete last group is an error: with 7 numbers the third group starts at 6, and 6
        // + 2 < 7 is false.
        bool ok = i + 2 < items.size();
        for (int k = 0; k < 3 && ok; ++k)
            abc[k] = items[i + k].toFloat(&ok);
        if (!ok) {
            qCritical().noquote() << QStringLiteral("Invalid content in xml file  : data could not be interpreted as "
                                                    "double");
            return -1;
        }
        positions.push_back(voxelOf(abc[0], abc[1], abc[2], mriDimensions));
    }
    return 0;
}
