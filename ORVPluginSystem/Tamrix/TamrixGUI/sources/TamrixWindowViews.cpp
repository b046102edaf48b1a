// The source-localisation window's views: the four VTK views built once over the standard MRI,
// the slice geometry both visualizers share, the slices moved by slider, arrow button or click,
// the density overlays kept at the slices, and the reset before a new selection.
#include "TamrixWindow.h"

#include <QDebug>

#include <QVTKInteractor.h>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkActor.h>
#include <vtkGDCMImageReader.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageReslice.h>
#include <vtkPointPicker.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cmath>
#include <new>

namespace {

// Maps a view number to its 2D widget. Every value other than Sagittal and Coronal ends at the
// axial widget, so callers must pass one of the three view numbers.
QVTKOpenGLNativeWidget *viewOf(Ui::TamrixWindow &ui, int view)
{
    return view == DicomVisualizer::Sagittal ? ui.sagital2D : view == DicomVisualizer::Coronal ? ui.coronal2D : ui.axial2D;
}

// Keeps an array that already exists, so calling initPreCalcs again reuses the memory. A new array
// starts zeroed, and a failed allocation gives false with the pointer still null instead of
// throwing.
template <typename T>
bool allocate(T *&array, int n)
{
    if (!array)
        array = new (std::nothrow) T[n]();
    return array != nullptr;
}

}  // namespace

// Copies the geometry of mriImage into plain arrays and derives the plane corners from them.
// mriImage must be set before the call, since it is read without a check.
void TamrixWindow::initPreCalcs()
{
    mriVisualizer->initPreCalcs();
    // The && chain stops at the first failed allocation, and the arrays after it are not
    // attempted. The image is read into the arrays further down, so that has to wait until ok is
    // known.
    bool ok = allocate(extent, 6) && allocate(spacing, 3) && allocate(origin, 3) && allocate(dimensions, 3) &&
              allocate(centre, 4) && allocate(relativeExtent, 3);
    for (auto &view : planeCorner)
        for (double *&corner : view)
            ok = ok && allocate(corner, 3);
    if (!ok) {
        qCritical().noquote() << QStringLiteral("TamrixWindow::initPreCalcs - dynamic allocation failed.");
        emit sig_sendGUIError();
        return;
    }
    mriImage->GetExtent(extent);
    mriImage->GetSpacing(spacing);
    mriImage->GetOrigin(origin);
    mriImage->GetDimensions(dimensions);
    // The trailing 1 keeps the division below from being one by zero for an image without voxels.
    const int largest = std::max({dimensions[0], dimensions[1], dimensions[2], 1});
    for (int a = 0; a < 3; ++a) {
        // Middle of the volume in image coordinates. An extent of 0 to 255 with spacing 1 and
        // origin 0 gives 127.5. relativeExtent scales each axis by the longest one: 256 x 256 x
        // 128 voxels become 1, 1 and 0.5.
        centre[a] = (extent[2 * a] + extent[2 * a + 1]) * spacing[a] / 2.0 + origin[a];
        relativeExtent[a] = double(dimensions[a]) / double(largest);
    }
    centre[3] = 0.0;
    sagittalSlice = quint16(slidersagital->value());
    coronalSlice = quint16(slidercoronal->value());
    axialSlice = quint16(slideraxial->value());
    // The corners depend on the three slice numbers, dimensions and relativeExtent, so they are
    // computed last and then handed to the MRI visualizer.
    for (int v = 0; v < 3; ++v) {
        computePlaneCorners(v);
        for (int c = 0; c < 3; ++c)
            mriVisualizer->planeCorner[v][c] = planeCorner[v][c];
    }
}

// Writes three corners of the view's slice plane in the volume scaled by relativeExtent and
// centred on 0. Corners 1 and 2 each differ from corner 0 along one axis, so the three together
// span the plane. Returns without a change while initPreCalcs has not allocated the arrays.
void TamrixWindow::computePlaneCorners(int view)
{
    if (!dimensions || !relativeExtent || !planeCorner[view][0])
        return;
    const double rx = relativeExtent[0] / 2.0, ry = relativeExtent[1] / 2.0, rz = relativeExtent[2] / 2.0;
    // A slice s along axis k lies at (s - Dk / 2) / Dk x Rk of the volume centred on 0.
    const auto normalised = [this](int s, int k) {
        // With 256 voxels and a relative extent of 1, slice 64 gives (64 - 128) / 256 = -0.25 and
        // slice 128 gives 0. An axis without voxels gives 0 instead of a division by zero.
        return dimensions[k] > 0 ? (s - dimensions[k] / 2.0) / dimensions[k] * relativeExtent[k] : 0.0;
    };
    const auto set = [this, view](int c, double x, double y, double z) {
        planeCorner[view][c][0] = x;
        planeCorner[view][c][1] = y;
        planeCorner[view][c][2] = z;
    };
    // The sagittal plane is fixed along axis 2, the coronal along axis 0 and the axial along axis
    // 1. The slider ranges in initViews and the click slots use the same assignment, so a change
    // here has to be made there too.
    if (view == DicomVisualizer::Sagittal) {
        const double z = normalised(sagittalSlice, 2);
        set(0, -rx, -ry, z);
        set(1, +rx, -ry, z);
        set(2, -rx, +ry, z);
    } else if (view == DicomVisualizer::Coronal) {
        const double x = normalised(coronalSlice, 0);
        set(0, x, -ry, +rz);
        set(1, x, -ry, -rz);
        set(2, x, +ry, +rz);
    } else {
        const double y = normalised(axialSlice, 1);
        set(0, -rx, y, +rz);
        set(1, +rx, y, +rz);
        set(2, -rx, y, -rz);
    }
}

// Builds the views in a fixed order: 3D renderer, MRI files, geometry, slider ranges, slice
// actors, 2D renderers, start positions. If the files do not load, it returns with an empty black
// 3D view and leaves the sliders as they were.
void TamrixWindow::initViews()
{
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window3D = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    mri3D->setRenderWindow(window3D);
    renderer3D = vtkSmartPointer<vtkRenderer>::New();
    renderer3D->SetBackground(0, 0, 0);
    mri3D->renderWindow()->AddRenderer(renderer3D);

    if (mriVisualizer->loadFiles() != 0)
        return;
    // initPreCalcs reads mriImage, so the loaded volume has to be stored first.
    mriImage = mriVisualizer->volume;
    initPreCalcs();
    if (!dimensions)
        return;

    // A new maximum can clamp a slider's value and emit valueChanged. The signals are blocked so
    // that no slice is moved before the slice views exist.
    for (QSlider *s : {slidersagital, slidercoronal, slideraxial})
        s->blockSignals(true);
    // Slices count from 0, so the last valid one is the dimension minus 1.
    slidersagital->setMaximum(dimensions[2] - 1);
    slidercoronal->setMaximum(dimensions[0] - 1);
    slideraxial->setMaximum(dimensions[1] - 1);
    for (QSlider *s : {slidersagital, slidercoronal, slideraxial})
        s->blockSignals(false);
    // Read once more because setMaximum may have clamped the values that initPreCalcs took from
    // the sliders.
    sagittalSlice = quint16(slidersagital->value());
    coronalSlice = quint16(slidercoronal->value());
    axialSlice = quint16(slideraxial->value());
    mriVisualizer->sliceIndex[DicomVisualizer::Sagittal] = sagittalSlice;
    mriVisualizer->sliceIndex[DicomVisualizer::Coronal] = coronalSlice;
    mriVisualizer->sliceIndex[DicomVisualizer::Axial] = axialSlice;
    for (QWidget *w : std::initializer_list<QWidget *>{slidersagital, slidercoronal, slideraxial, slidertreshold,
                                                       btnsagitalbackward, btnsagitalforward, btncoronalbackward,
                                                       btncoronalforward, btnaxialbackward, btnaxialforward, brain3dOn})
        w->setEnabled(true);
    // The time line has no steps until there is a result, so it stays disabled with an empty
    // range.
    slidertime->setEnabled(false);
    slidertime->setRange(0, 0);

    brainActor = createBrainSurfaceActor();
    // These calls come before the loop and the 3D part below, which add the visualizer's
    // sliceActor and planeActor entries to the renderers.
    mriVisualizer->createVisualization();
    mriVisualizer->createSliceViews();

    vtkSmartPointer<vtkRenderer> *renderers[3] = {&rendererSagittal, &rendererCoronal, &rendererAxial};
    for (int v = 0; v < 3; ++v) {
        QVTKOpenGLNativeWidget *widget = viewOf(*this, v);
        vtkSmartPointer<CustomInteractorStyleForZooming> style = vtkSmartPointer<CustomInteractorStyleForZooming>::New();
        widget->interactor()->SetInteractorStyle(style);
        // A reference to the member pointer, so the assignment on the next line fills
        // rendererSagittal, rendererCoronal or rendererAxial and not a local copy.
        vtkSmartPointer<vtkRenderer> &renderer = *renderers[v];
        renderer = vtkSmartPointer<vtkRenderer>::New();
        renderer->SetBackground(0, 0, 0);
        renderer->AddActor(mriVisualizer->sliceActor[v]);
        // ResetCamera frames the actors already in the renderer, so it has to follow AddActor.
        renderer->ResetCamera();
        widget->renderWindow()->AddRenderer(renderer);
    }

    // Starts in the middle: 180 slices give 180 / 2 - 1 = 89. The signals are active again here,
    // so a changed value is reported like a move by the user. For a dimension of 1 the result is
    // -1, which the slider limits to its minimum.
    slidersagital->setValue(dimensions[2] / 2 - 1);
    slidercoronal->setValue(dimensions[0] / 2 - 1);
    slideraxial->setValue(dimensions[1] / 2 - 1);

    renderer3D->AddActor(brainActor);
    for (int v = 0; v < 3; ++v)
        renderer3D->AddActor(mriVisualizer->planeActor[v]);
    // A fixed box around the centre instead of the actors' bounds, so the 3D view has the same
    // zoom whatever is shown. resetViews uses the same numbers to return to this view.
    renderer3D->ResetCamera(-0.4, 0.4, -0.4, 0.4, -0.4, 0.4);
    renderViews();
}

// Adds the density overlays to the renderers that initViews built. densityVisualizer must exist;
// its actors are created first and then added to the same renderers as the MRI slices. resetViews
// removes them again.
void TamrixWindow::addDensityActors()
{
    densityVisualizer->createVisualization();
    densityVisualizer->createSliceViews();
    vtkRenderer *renderers[3] = {rendererSagittal, rendererCoronal, rendererAxial};
    for (int v = 0; v < 3; ++v) {
        // A view without a renderer or without a density slice is passed over, and the others
        // still get their overlay.
        if (!renderers[v] || !densityVisualizer->sliceActor[v])
            continue;
        renderers[v]->AddActor(densityVisualizer->sliceActor[v]);
        renderers[v]->ResetCamera();
    }
    if (!renderer3D)
        return;
    for (int v = 0; v < 3; ++v)
        if (densityVisualizer->planeActor[v])
            renderer3D->AddActor(densityVisualizer->planeActor[v]);
    if (densityVisualizer->pointActor)
        renderer3D->AddActor(densityVisualizer->pointActor);
}

void TamrixWindow::renderViews()
{
    for (QVTKOpenGLNativeWidget *w : {sagital2D, coronal2D, axial2D, mri3D})
        w->renderWindow()->Render();
}

// Common path of the three slice slots: store the slice, tell both visualizers, recompute the
// plane, update the images and draw. The slice number is kept even when there is nothing to draw
// yet.
void TamrixWindow::moveSlice(int view, int slice)
{
    // A reference to the member, so the assignment below changes the slice that
    // computePlaneCorners reads.
    quint16 &current = view == DicomVisualizer::Sagittal ? sagittalSlice
                       : view == DicomVisualizer::Coronal ? coronalSlice
                                                          : axialSlice;
    current = quint16(slice);
    if (!mriVisualizer)
        return;
    mriVisualizer->sliceIndex[view] = current;
    if (densityVisualizer)
        densityVisualizer->sliceIndex[view] = current;
    // Before the reslice of this view exists there is no image to update. The index stored above
    // stays in place for later.
    if (!viewsInitialised && !mriVisualizer->reslice[view])
        return;
    computePlaneCorners(view);
    for (int c = 0; c < 3; ++c)
        mriVisualizer->planeCorner[view][c] = planeCorner[view][c];
    mriVisualizer->updateSlice(DicomVisualizer::View(view));
    // Follows computePlaneCorners because updateDensitySlices passes the window's corners on to
    // the density planes. Without a result there is no overlay to move.
    if (resultsShown)
        updateDensitySlices();
    // The other two 2D views do not change with this slice, so this view and the 3D view with its
    // planes are enough.
    viewOf(*this, view)->renderWindow()->Render();
    mri3D->renderWindow()->Render();
}

void TamrixWindow::slot_moveSagitalSlice(int slice)
{
    moveSlice(DicomVisualizer::Sagittal, slice);
}

void TamrixWindow::slot_moveCoronalSlice(int slice)
{
    moveSlice(DicomVisualizer::Coronal, slice);
}

void TamrixWindow::slot_moveAxialSlice(int slice)
{
    moveSlice(DicomVisualizer::Axial, slice);
}

void TamrixWindow::slot_sagitalForwardPressed()
{
    // The arrows go through the slider instead of calling moveSlice, which keeps its handle and
    // the slice in step. At either end the slider limits the value, and an unchanged value emits
    // no signal.
    slidersagital->setValue(slidersagital->value() + 1);
}

void TamrixWindow::slot_sagitalBackwardPressed()
{
    slidersagital->setValue(slidersagital->value() - 1);
}

void TamrixWindow::slot_coronalForwardPressed()
{
    slidercoronal->setValue(slidercoronal->value() + 1);
}

void TamrixWindow::slot_coronalBackwardPressed()
{
    slidercoronal->setValue(slidercoronal->value() - 1);
}

void TamrixWindow::slot_axialForwardPressed()
{
    slideraxial->setValue(slideraxial->value() + 1);
}

void TamrixWindow::slot_axialBackwardPressed()
{
    slideraxial->setValue(slideraxial->value() - 1);
}

// Turns the last mouse position into a point on the view's MRI slice. point is written when the
// result is true, so callers must check the result before using it.
bool TamrixWindow::pickedPoint(vtkObject *object, int view, double point[3])
{
    auto *interactor = vtkRenderWindowInteractor::SafeDownCast(object);
    vtkRenderer *renderer = view == DicomVisualizer::Sagittal ? rendererSagittal.Get()
                            : view == DicomVisualizer::Coronal ? rendererCoronal.Get()
                                                               : rendererAxial.Get();
    if (!interactor || !renderer || !mriVisualizer || !mriVisualizer->sliceActor[view] || !dimensions)
        return false;
    const int *position = interactor->GetEventPosition();
    vtkSmartPointer<vtkPointPicker> picker = vtkSmartPointer<vtkPointPicker>::New();
    picker->Pick(position[0], position[1], 0, renderer);
    // A click on the background or on another actor is rejected. sliceActor was checked above, so
    // an empty pick cannot match it.
    if (picker->GetViewProp() != mriVisualizer->sliceActor[view].Get())
        return false;
    picker->GetPickPosition(point);
    return true;
}

// A click in the sagittal image sets the other two slices: across is axis 0 (coronal), up is axis
// 1 (axial). With 256 voxels, spacing 1 and origin 0, a point at -28 gives 128 - 28 = slice 100.
void TamrixWindow::slot_updateSlicePositionSagital(vtkObject *obj)
{
    double p[3];
    if (!pickedPoint(obj, DicomVisualizer::Sagittal, p))
        return;
    // The picked point is in mm of the image centred on 0; a voxel is spacing mm wide.
    slidercoronal->setValue(int(std::trunc(dimensions[0] / 2.0 + (p[0] - origin[0]) / spacing[0])));
    slideraxial->setValue(int(std::trunc(dimensions[1] / 2.0 + (p[1] - origin[1]) / spacing[1])));
}

void TamrixWindow::slot_updateSlicePositionCoronal(vtkObject *obj)
{
    double p[3];
    if (!pickedPoint(obj, DicomVisualizer::Coronal, p))
        return;
    // Across the coronal image z rises, centred on 0 as in the sagittal view: the picked pixel's
    // centre lies half a voxel off the middle, and truncating the non-negative sum rounds it to
    // its voxel (one truncated below zero landed on the next slice up).
    slidersagital->setValue(int(std::trunc(dimensions[2] / 2.0 + (p[0] - origin[2]) / spacing[2])));
    slideraxial->setValue(int(std::trunc(dimensions[1] / 2.0 + (p[1] - origin[1]) / spacing[1])));
}

// A click in the axial image sets the sagittal slice from its height and the coronal slice from
// its position across. With 100 sagittal slices, spacing 2 and origin 0, a height of 30 gives 15 +
// 50 - 100 = -35 and so slice 35. The top edge at 100 gives slice 0.
void TamrixWindow::slot_updateSlicePositionAxial(vtkObject *obj)
{
    double p[3];
    if (!pickedPoint(obj, DicomVisualizer::Axial, p))
        return;
    // Up the axial image z falls, the image centred on 0 over the sagittal size (not the axial
    // one, which put every click of a series with more rows than slices on another slice).
    slidersagital->setValue(-int(std::trunc((p[1] - origin[2]) / spacing[2] + dimensions[2] / 2.0 - dimensions[2])));
    slidercoronal->setValue(int(std::trunc(dimensions[0] / 2.0 + (p[0] - origin[0]) / spacing[0])));
}

// Gives the density planes the same corners as the MRI planes, so that both lie at the same place.
// All four views are drawn at the end, also when there is no density visualizer.
void TamrixWindow::updateDensitySlices()
{
    if (densityVisualizer) {
        for (int v = 0; v < 3; ++v) {
            for (int c = 0; c < 3; ++c)
                densityVisualizer->planeCorner[v][c] = planeCorner[v][c];
            densityVisualizer->updateSlice(ElectricDensityVisualizer::View(v));
        }
    }
    renderViews();
}

// isSwitchOn is a Qt check state, not a bool: Checked is 2, and the partial state is ignored. The
// actor stays in the renderer and is merely hidden.
void TamrixWindow::slot_brainOnSwitch(int isSwitchOn)
{
    if (isSwitchOn == Qt::PartiallyChecked || !brainActor)
        return;
    brainActor->SetVisibility(isSwitchOn == Qt::Checked);
    mri3D->renderWindow()->Render();
}

void TamrixWindow::slot_pointCloudOnSwitch(int isSwitchOn)
{
    if (isSwitchOn == Qt::PartiallyChecked || !densityVisualizer || !densityVisualizer->pointActor)
        return;
    densityVisualizer->pointActor->SetVisibility(isSwitchOn == Qt::Checked);
    mri3D->renderWindow()->Render();
}

// Returns the window to the state before a calculation. It does nothing unless one was started,
// and clearing the flag first makes a second call in a row end at once.
void TamrixWindow::resetViews()
{
    if (!calculationStarted)
        return;
    calculationStarted = false;
    if (renderer3D)
        renderer3D->ResetCamera(-0.4, 0.4, -0.4, 0.4, -0.4, 0.4);
    for (vtkRenderer *r : {rendererSagittal.Get(), rendererCoronal.Get(), rendererAxial.Get()})
        if (r)
            r->ResetCamera();
    if (dimensions) {
        // The same middle positions that initViews sets.
        slidersagital->setValue(dimensions[2] / 2 - 1);
        slidercoronal->setValue(dimensions[0] / 2 - 1);
        slideraxial->setValue(dimensions[1] / 2 - 1);
    }
    // The result goes before the time line returns to 0: a step of the old selection would ask
    // the client to show that selection's EEG again.
    resultsShown = false;
    slot_timeChanged(0);
    calculationProgressBar->setValue(0);
    // Only the result's density goes: the MRI, its planes and the brain model are built once per
    // window and stay for the next selection.
    if (renderer3D && densityVisualizer) {
        for (int v = 0; v < 3; ++v)
            renderer3D->RemoveActor(densityVisualizer->planeActor[v]);
        renderer3D->RemoveActor(densityVisualizer->pointActor);
    }
    vtkRenderer *renderers[3] = {rendererSagittal, rendererCoronal, rendererAxial};
    for (int v = 0; v < 3; ++v)
        if (renderers[v] && densityVisualizer)
            renderers[v]->RemoveActor(densityVisualizer->sliceActor[v]);
    if (densityVisualizer) {
        for (quint16 &s : densityVisualizer->sliceIndex)
            s = 0;
        densityVisualizer->clearElectricDensity();
    }
    // These controls act on a result, so they go off with it. The slice controls below work on the
    // MRI alone and stay usable.
    for (QWidget *w : std::initializer_list<QWidget *>{
             normalizeColormapAllRadioBtn, normalizeColormapNowRadioBtn, showMaxElectricDensityCheckbox, btnplaytime,
             btnrecordtime, btnstoptime, btntimebackward, btntimeforward, btnShowMaxElectricDensity, pointCloudOn})
        w->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{slidersagital, slidercoronal, slideraxial, slidertreshold,
                                                       btnsagitalbackward, btnsagitalforward, btncoronalbackward,
                                                       btncoronalforward, btnaxialbackward, btnaxialforward, brain3dOn})
        w->setEnabled(true);
    slidertime->setEnabled(false);
    slidertime->setRange(0, 0);
    // The threshold returns to 0 silently, because the density it applies to has just been
    // cleared.
    slidertreshold->blockSignals(true);
    slidertreshold->setValue(0);
    slidertreshold->blockSignals(false);
    if (isVisible())
        renderViews();
    expectedFrames = 0;
    framesAvailable = 1;
}
