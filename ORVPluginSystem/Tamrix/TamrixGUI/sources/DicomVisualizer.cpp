/*
 * Turns the loaded MRI series into three orthogonal grey slices, each built twice: as a textured
 * plane and as a centred image actor. The calls build on each other: loadFiles fetches the volume,
 * initPreCalcs takes its geometry, createVisualization builds the filters and planes, and
 * createSliceViews hangs the image actors on their output. After that updateSlice moves one view
 * to its current slice index, and updateGreyScaleRange fits the shared grey range to the slices
 * shown. The brain surface actor and the zoom-limiting interactor style stand apart from this
 * chain.
 */
#include "DicomVisualizer.h"

#include "ApplicationSubPath.h"
#include "VtkSlices.h"

#include <QDebug>

#include <vtkActor.h>
#include <vtkGDCMImageReader.h>
#include <vtkImageActor.h>
#include <vtkImageChangeInformation.h>
#include <vtkImageData.h>
#include <vtkImageFlip.h>
#include <vtkImageMapToColors.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReslice.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkLookupTable.h>
#include <vtkOBJReader.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLTexture.h>
#include <vtkPlaneSource.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <new>

using VtkSlices::make;
using VtkSlices::resliceAxes;

DicomVisualizer::DicomVisualizer() = default;

// The filters let go of their inputs first, then the volume pointer is dropped, and the loader
// goes last, because deleting it deletes the reader whose output the filters were fed with.
DicomVisualizer::~DicomVisualizer()
{
    delete[] centre;
    for (int v = 0; v < 3; ++v)
        for (vtkAlgorithm *a :
             {static_cast<vtkAlgorithm *>(reslice[v].Get()), static_cast<vtkAlgorithm *>(mapToColors[v].Get()),
              static_cast<vtkAlgorithm *>(texture[v].Get()), static_cast<vtkAlgorithm *>(changeInformation[v].Get())})
            if (a)
                a->RemoveAllInputs();
    if (coronalFlip)
        coronalFlip->RemoveAllInputs();
    volume = nullptr;
    delete loader;
}

// The loader is created on the first call and reused later. Both failures emit the error signal
// and return -1 before volume is assigned, so a failed call leaves that pointer as it was.
int DicomVisualizer::loadFiles()
{
    if (!loader) {
        loader = new (std::nothrow) DicomLoader;
        if (!loader) {
            qCritical().noquote() << QStringLiteral("DicomVisualizer::DicomVisualizer - dynamic allocation failed.");
            emit sig_sendGUIError();
            return -1;
        }
    }
    if (loader->loadFiles() == -1) {
        qCritical().noquote() << QStringLiteral("DicomVisualizer::DicomVisualizer - dicomloader->loadFiles() returned "
                                                "-1.");
        emit sig_sendGUIError();
        return -1;
    }
    // This is the reader's own output and not a copy, so it depends on the loader staying alive.
    volume = loader->reader->GetOutput();
    return 0;
}

// Has to run after loadFiles and before createVisualization, which returns at once without spacing
// and origin. The geometry members are pointers into the volume's own data, not copies.
void DicomVisualizer::initPreCalcs()
{
    if (!volume)
        return;
    extent = volume->GetExtent();
    spacing = volume->GetSpacing();
    origin = volume->GetOrigin();
    dimensions = volume->GetDimensions();
    double *c = new (std::nothrow) double[4];
    if (!c) {
        qCritical().noquote() << QStringLiteral("DicomVisualizer::initPreCalcs - dynamic allocation failed.");
        emit sig_sendGUIError();
        return;
    }
    // Middle of the volume per axis: an extent of 0 to 255 with spacing 1 and origin 0 gives 255 *
    // 0.5 + 0 = 127.5.
    for (int a = 0; a < 3; ++a)
        c[a] = (extent[2 * a] + extent[2 * a + 1]) * (spacing[a] * 0.5) + origin[a];
    c[3] = 0.0;
    // The old array goes only once the new one is filled, so a failed allocation above leaves the
    // previous centre in place.
    delete[] centre;
    centre = c;
}

// Sagittal cuts at constant z, coronal at constant x and axial at constant y. The slice index
// becomes a position on that axis: index 40 with spacing 1.5 and origin 0 cuts at 60.
void DicomVisualizer::placeReslice(View view)
{
    double at[3] = {0.0, 0.0, 0.0};
    const int axis = view == Sagittal ? 2 : view == Coronal ? 0 : 1;
    at[axis] = sliceIndex[view] * spacing[axis] + origin[axis];
    reslice[view]->SetResliceAxesDirectionCosines(resliceAxes[view]);
    reslice[view]->SetResliceAxesOrigin(at);
}

void DicomVisualizer::createVisualization()
{
    if (!volume || !spacing || !origin)
        return;
    for (int v = 0; v < 3; ++v) {
        make(reslice[v]);
        reslice[v]->SetInputData(volume);
        reslice[v]->SetOutputDimensionality(2);
        reslice[v]->InterpolateOn();
        reslice[v]->SetInterpolationModeToLinear();
        placeReslice(View(v));
        reslice[v]->Update();

        make(greyTable[v]);
        greyTable[v]->SetTableRange(greyLow, greyHigh);
        greyTable[v]->SetNumberOfColors(greyColours);
        // No hue and no saturation with a value from 0 to 1 makes a ramp from black to white.
        greyTable[v]->SetHueRange(0, 0);
        greyTable[v]->SetSaturationRange(0, 0);
        greyTable[v]->SetValueRange(0, 1);
        greyTable[v]->Build();

        make(mapToColors[v]);
        mapToColors[v]->SetLookupTable(greyTable[v]);
        mapToColors[v]->SetInputConnection(reslice[v]->GetOutputPort());
        mapToColors[v]->Update();
        // Zeroed after the update, since a run of the filter sets the origin again from its input;
        // updateSlice repeats this for the same reason.
        mapToColors[v]->GetOutput()->SetOrigin(0.0, 0.0, 0.0);

        make(plane[v]);
        // Without all three corners the plane keeps the corners it already has.
        if (planeCorner[v][0] && planeCorner[v][1] && planeCorner[v][2]) {
            plane[v]->SetOrigin(planeCorner[v][0]);
            plane[v]->SetPoint1(planeCorner[v][1]);
            plane[v]->SetPoint2(planeCorner[v][2]);
        }
        plane[v]->Update();
        make(planeMapper[v]);
        planeMapper[v]->SetInputData(plane[v]->GetOutput());
        planeMapper[v]->Update();

        if (!texture[v])
            texture[v] = vtkSmartPointer<vtkOpenGLTexture>::New();
        // The texture gets the image itself and no pipeline connection, so rendering does not run
        // the filters before it; updateSlice has to do that.
        texture[v]->SetInputData(mapToColors[v]->GetOutput());
        texture[v]->SetLookupTable(greyTable[v]);
        texture[v]->Update();

        make(planeActor[v]);
        planeActor[v]->SetTexture(texture[v]);
        planeActor[v]->SetMapper(planeMapper[v]);
    }
    // The tables above were built with the range held so far; this replaces it with the range of
    // the slices now shown.
    updateGreyScaleRange();
}

// Needs the colour filters of createVisualization and stops at the first view that lacks one.
void DicomVisualizer::createSliceViews()
{
    for (int v = 0; v < 3; ++v) {
        if (!mapToColors[v])
            return;
        mapToColors[v]->UpdateWholeExtent();
        mapToColors[v]->Update();
        sliceActor[v] = vtkSmartPointer<vtkImageActor>::New();
        changeInformation[v] = vtkSmartPointer<vtkImageChangeInformation>::New();
        // The coronal image alone is mirrored, along its x axis, before it is centred.
        if (v == Coronal) {
            make(coronalFlip);
            coronalFlip->SetInputData(mapToColors[v]->GetOutput());
            coronalFlip->SetFilteredAxis(0);
            coronalFlip->Update();
            changeInformation[v]->SetInputData(coronalFlip->GetOutput());
        } else {
            changeInformation[v]->SetInputData(mapToColors[v]->GetOutput());
        }
        changeInformation[v]->CenterImageOn();
        changeInformation[v]->SetOriginScale(1, 1, 1);
        changeInformation[v]->Update();
        sliceActor[v]->GetMapper()->SetInputData(changeInformation[v]->GetOutput());
        sliceActor[v]->Update();
    }
}

// The stages are linked partly by image and not by connection, so a change does not travel by
// itself. They are updated by hand from the reslice to the actor, and another order would show the
// previous slice.
void DicomVisualizer::updateSlice(View v)
{
    if (!reslice[v] || !spacing || !origin)
        return;
    if (loader && loader->reader)
        loader->reader->Update();
    reslice[v]->SetInputData(volume);
    placeReslice(v);
    reslice[v]->Update();
    mapToColors[v]->Update();
    mapToColors[v]->GetOutput()->SetOrigin(0.0, 0.0, 0.0);
    if (v == Coronal && coronalFlip) {
        coronalFlip->Modified();
        coronalFlip->Update();
    }
    if (changeInformation[v]) {
        changeInformation[v]->Modified();
        changeInformation[v]->Update();
    }
    if (sliceActor[v])
        sliceActor[v]->Update();
    // Marks the texture as changed so that the next rendering takes up the new image.
    if (texture[v])
        texture[v]->Modified();
    if (plane[v] && planeCorner[v][0] && planeCorner[v][1] && planeCorner[v][2]) {
        plane[v]->SetOrigin(planeCorner[v][0]);
        plane[v]->SetPoint1(planeCorner[v][1]);
        plane[v]->SetPoint2(planeCorner[v][2]);
        plane[v]->Update();
        if (planeMapper[v])
            planeMapper[v]->Update();
    }
}

// Measures the three slices shown and not the whole volume, so the contrast depends on the slice
// indices. Voxels from 12 to 840 give a table from 12 to 840 with 828 colours, one per grey unit;
// with a largest value of 1500 the table ends at 300 and has 288.
void DicomVisualizer::updateGreyScaleRange()
{
    if (!loader || !loader->reader || !dimensions)
        return;
    volume = loader->reader->GetOutput();
    volume->Modified();
    const int nx = dimensions[0], ny = dimensions[1], nz = dimensions[2];
    // Starts above the largest 16-bit value, 65535, so the first voxel read replaces it.
    float smallest = 99999.0f;
    float largest = 0.0f;
    // Unsigned 16-bit voxels are read straight from memory, x running fastest, then y, then z;
    // other types take the slower call per voxel.
    const bool unsigned16 = volume->GetScalarType() == VTK_UNSIGNED_SHORT;
    const auto *voxels = unsigned16 ? static_cast<const quint16 *>(volume->GetScalarPointer()) : nullptr;
    const auto take = [&](int x, int y, int z) {
        const float v = voxels ? float(voxels[(qint64(z) * ny + y) * nx + x])
                               : float(quint16(volume->GetScalarComponentAsDouble(x, y, z, 0)));
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
    };
    if (sliceIndex[Sagittal] < nz)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                take(x, y, sliceIndex[Sagittal]);
    if (sliceIndex[Coronal] < nx)
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                take(sliceIndex[Coronal], y, z);
    if (sliceIndex[Axial] < ny)
        for (int z = 0; z < nz; ++z)
            for (int x = 0; x < nx; ++x)
                take(x, sliceIndex[Axial], z);
    greyLow = qint32(std::trunc(smallest));
    greyHigh = qint32(std::trunc(largest));
    // A bright series (above 1000) shows its lower 300 units.
    if (greyHigh > 1000)
        greyHigh = 300;
    greyWidth = greyHigh - greyLow;
    greyColours = greyWidth;
    for (int v = 0; v < 3; ++v) {
        if (!greyTable[v])
            continue;
        greyTable[v]->SetTableRange(greyLow, greyHigh);
        greyTable[v]->SetNumberOfColors(greyColours);
        greyTable[v]->SetHueRange(0, 0);
        greyTable[v]->SetSaturationRange(0, 0);
        greyTable[v]->SetValueRange(0, 1);
        greyTable[v]->Build();
        greyTable[v]->ForceBuild();
        // Must follow ForceBuild, which computes the entries anew and would overwrite it. Values
        // at or below greyLow fall on this entry and become transparent.
        greyTable[v]->SetTableValue(0, 0, 0, 0, 0);
    }
    volume->Modified();
}

// VTK applies the last transform named first: the mesh is shifted, scaled by 4.6, turned 5 degrees
// about z and then 180 degrees about y. The shift of -0.075 is therefore scaled too and ends as
// -0.345.
vtkSmartPointer<vtkActor> createBrainSurfaceActor()
{
    const QString folder = resolveApplicationSubPath(QStringLiteral("/Resources/"));
    auto reader = vtkSmartPointer<vtkOBJReader>::New();
    reader->SetFileName((folder + QStringLiteral("/3DResources/braingerade.obj")).toUtf8().constData());
    reader->Update();
    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->Identity();
    transform->RotateWXYZ(180, 0, 1, 0);
    transform->RotateWXYZ(5, 0, 0, 1);
    transform->Scale(4.6, 4.6, 4.6);
    transform->Translate(0, -0.075, 0);
    transform->Update();
    auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    filter->SetTransform(transform);
    filter->SetInputConnection(reader->GetOutputPort());
    filter->Update();
    reader->GetOutput()->Modified();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(filter->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->SetOpacity(0.25);
    return actor;
}

vtkStandardNewMacro(CustomInteractorStyleForZooming);

// The right button acts as the middle one, which pans in VTK's image style. Press and release have
// to be mapped alike, or the pan begun here would not end.
void CustomInteractorStyleForZooming::OnRightButtonDown()
{
    vtkInteractorStyleImage::OnMiddleButtonDown();
}

void CustomInteractorStyleForZooming::OnRightButtonUp()
{
    vtkInteractorStyleImage::OnMiddleButtonUp();
}

// The limit is tested before the step is counted, so the last accepted turn leaves zoomStep at
// zoomMaximum + 1. Backward turns mirror this at zoomMinimum.
void CustomInteractorStyleForZooming::OnMouseWheelForward()
{
    if (zoomMaximum < zoomStep)
        return;
    ++zoomStep;
    vtkInteractorStyleTrackballCamera::OnMouseWheelForward();
}

void CustomInteractorStyleForZooming::OnMouseWheelBackward()
{
    if (zoomStep < zoomMinimum)
        return;
    --zoomStep;
    vtkInteractorStyleTrackballCamera::OnMouseWheelBackward();
}
