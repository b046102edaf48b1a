#pragma once
// DicomVisualizer: the standard MRI of the source-localisation window. It loads the series
// (DicomLoader), keeps its geometry, builds the three slice pipelines (reslice, grey table,
// colour map) with their textured planes for the 3-D view and their image actors for the 2-D
// views, and sets the grey window from the current slices. The window writes the slice indices
// and the plane corners and drives the slice stages when a slice moves. GUI thread only.
//
// createBrainSurfaceActor builds the translucent brain surface of the 3-D view from
// Resources/3DResources/braingerade.obj; CustomInteractorStyleForZooming is the mouse of the
// 2-D views: a bounded number of wheel zoom steps, the right button pans.
#include "DicomLoader.h"

#include <QObject>
#include <QString>

#include <vtkInteractorStyleImage.h>
#include <vtkSmartPointer.h>

class vtkActor;
class vtkImageActor;
class vtkImageChangeInformation;
class vtkImageData;
class vtkImageFlip;
class vtkImageMapToColors;
class vtkImageReslice;
class vtkLookupTable;
class vtkPlaneSource;
class vtkPolyDataMapper;
class vtkTexture;

class DicomVisualizer : public QObject
{
    Q_OBJECT

public:
    enum View { Sagittal = 0, Coronal = 1, Axial = 2 };

    DicomVisualizer();
    ~DicomVisualizer() override;

    // 0 when the series loaded; -1 (logged, sig_sendGUIError) otherwise.
    int loadFiles();
    void initPreCalcs();
    void createVisualization();
    void createSliceViews();
    void updateGreyScaleRange();
    // Brings one view's reslice and colour map up to date at the current slice, feeds its 2-D
    // actor and moves its 3-D plane to the window's corners.
    void updateSlice(View view);

    DicomLoader *loader = nullptr;
    vtkSmartPointer<vtkImageData> volume;
    int *extent = nullptr;
    double *spacing = nullptr;
    double *origin = nullptr;
    int *dimensions = nullptr;
    double *centre = nullptr;
    qint32 greyLow = 0;
    qint32 greyHigh = 600;
    qint32 greyWidth = 600;
    qint32 greyColours = 600;
    quint16 sliceIndex[3] = {0, 0, 0};
    double *planeCorner[3][3] = {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};

    vtkSmartPointer<vtkImageReslice> reslice[3];
    vtkSmartPointer<vtkLookupTable> greyTable[3];
    vtkSmartPointer<vtkImageMapToColors> mapToColors[3];
    vtkSmartPointer<vtkPlaneSource> plane[3];
    vtkSmartPointer<vtkPolyDataMapper> planeMapper[3];
    vtkSmartPointer<vtkTexture> texture[3];
    vtkSmartPointer<vtkActor> planeActor[3];
    vtkSmartPointer<vtkImageChangeInformation> changeInformation[3];
    vtkSmartPointer<vtkImageActor> sliceActor[3];
    vtkSmartPointer<vtkImageFlip> coronalFlip;

signals:
    void sig_sendGUIError();

private:
    void placeReslice(View view);
};

// The brain surface of the 3-D view, translucent; empty when the file cannot be read.
vtkSmartPointer<vtkActor> createBrainSurfaceActor();

class CustomInteractorStyleForZooming : public vtkInteractorStyleImage
{
public:
    static CustomInteractorStyleForZooming *New();
    vtkTypeMacro(CustomInteractorStyleForZooming, vtkInteractorStyleImage);

    void OnRightButtonDown() override;
    void OnRightButtonUp() override;
    void OnMouseWheelForward() override;
    void OnMouseWheelBackward() override;

    int zoomStep = 0;
    int zoomMinimum = -10;
    int zoomMaximum = 10;

protected:
    CustomInteractorStyleForZooming() = default;
    ~CustomInteractorStyleForZooming() override = default;
};
