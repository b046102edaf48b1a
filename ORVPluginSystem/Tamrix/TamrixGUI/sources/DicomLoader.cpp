#include "DicomLoader.h"

#include "ApplicationSubPath.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>

#include <vtkGDCMImageReader.h>
#include <vtkImageData.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

int halfAway(double value)
{
    return int(std::trunc(value >= 0.0 ? value + 0.5 : value - 0.5));
}

// A slice whose pixel data ends before its image does, or whose image is of another size than
// the series' first, has no place in the volume: the reader would take it as it is and read or
// write its image past the slice's buffer.
bool sliceFits(const char *path, std::vector<unsigned int> &size)
{
    gdcm::ImageReader slice;
    slice.SetFileName(path);
    if (!slice.Read())
        return false;
    const gdcm::Image &image = slice.GetImage();
    const unsigned int *dims = image.GetDimensions();
    const std::vector<unsigned int> own(dims, dims + image.GetNumberOfDimensions());
    if (size.empty())
        size = own;
    else if (own != size)
        return false;
    const unsigned long length = image.GetBufferLength();
    // The reader fills what a cut file lacks of its pixel data; the file's length tells. A deflated
    // file holds its data set compressed: its length says nothing of where the inflated data ends.
    const bool deflated = slice.GetFile().GetHeader().GetDataSetTransferSyntax() ==
                          gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian;
    if (image.GetDataElement().GetByteValue() && !deflated) {
        // Read up to the pixel data's value, which is skipped: the stream then stands where
        // the value begins.
        const gdcm::Tag pixelData(0x7fe0, 0x0010);
        gdcm::Reader head;
        head.SetFileName(path);
        if (!head.ReadUpToTag(pixelData, std::set<gdcm::Tag>{pixelData}))
            return false;
        const qint64 end = qint64(head.GetStreamCurrentPosition()) + qint64(length);
        if (QFileInfo(QString::fromLocal8Bit(path)).size() < end)
            return false;
    }
    std::vector<char> pixels(length);
    return image.GetBuffer(pixels.data());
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
    std::vector<unsigned int> size;
    for (vtkIdType i = 0; i < files->GetNumberOfValues(); ++i) {
        const std::string &path = files->GetValue(i);
        if (!sliceFits(path.c_str(), size)) {
            qCritical().noquote() << QStringLiteral("DicomLoader::loadFiles() - MRI loading failed as ")
                                         + QString::fromLocal8Bit(path.c_str())
                                         + QStringLiteral(" is cut short or holds an image of another size.");
            return -1;
        }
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
