#include "DicomLoader.h"

#include "ApplicationSubPath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <vtkGDCMImageReader.h>
#include <vtkImageData.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int halfAway(double value)
{
    return int(std::trunc(value >= 0.0 ? value + 0.5 : value - 0.5));
}

}  // namespace

DicomLoader::~DicomLoader()
{
    if (reader)
        reader->Delete();
}

int DicomLoader::loadFiles()
{
    if (!reader)
        reader = vtkGDCMImageReader::New();
    const QDir folder(resolveApplicationSubPath(QStringLiteral("/Resources/")) + QStringLiteral("/StandardMRI"));
    std::vector<QByteArray> paths;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        paths.push_back(entry.absoluteFilePath().toLocal8Bit());
    // Byte order, whatever the locale's collation says.
    std::sort(paths.begin(), paths.end());
    vtkSmartPointer<vtkStringArray> files = vtkSmartPointer<vtkStringArray>::New();
    for (const QByteArray &path : paths)
        if (reader->CanReadFile(path.constData()) == 3)
            files->InsertNextValue(path.constData());
    if (files->GetNumberOfValues() == 0) {
        qCritical().noquote() << QStringLiteral("DicomLoader::loadFiles() - MRI loading failed as list of files to "
                                                "load is empty. ");
        return -1;
    }
    reader->SetFileNames(files);
    reader->UpdateWholeExtent();
    const double *orientation = reader->GetImageOrientationPatient();
    if (halfAway(orientation[0]) == 1 && halfAway(orientation[4]) == 1)
        reader->FileLowerLeftOn();
    else
        reader->FileLowerLeftOff();
    reader->UpdateWholeExtent();
    reader->Modified();
    reader->Update();
    reader->GetOutput()->SetOrigin(0.0, 0.0, 0.0);
    return 0;
}
