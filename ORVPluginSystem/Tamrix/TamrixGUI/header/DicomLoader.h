#pragma once
// DicomLoader: reads the installation's standard MRI (Resources/StandardMRI, a DICOM series)
// through GDCM's VTK reader. The files are taken in byte order of their absolute paths, only
// those the reader is certain it can read; the rows are turned upside down unless the series
// is a plain axial one. The reader's output, with its origin at (0, 0, 0), is the MRI volume.
class vtkGDCMImageReader;

class DicomLoader
{
public:
    DicomLoader() = default;
    ~DicomLoader();
    DicomLoader(const DicomLoader &) = delete;
    DicomLoader &operator=(const DicomLoader &) = delete;

    // 0 on success, -1 (logged) when the folder holds no readable file.
    int loadFiles();

    vtkGDCMImageReader *reader = nullptr;
};
