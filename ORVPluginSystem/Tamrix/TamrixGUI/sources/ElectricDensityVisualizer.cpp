/*
 * Shows the source densities of one time step over the MRI, as half-transparent colour slices and
 * as a cloud of coloured points. The densities are painted into a float volume with the MRI's
 * dimensions, smoothed, cut into three slices, thresholded and coloured; the points take their
 * colours from the unsmoothed values. The MRI geometry pointers must be set before
 * loadElectricDensityValues and createVisualization, and createSliceViews follows those. Later
 * changes go through updateTimePoint, normalizeColor and updateThreshold, which share the bounds,
 * the current maximum and the two colour tables, while updateSlice brings one view up to date.
 */
#include "ElectricDensityVisualizer.h"

#include "VtkSlices.h"

#include <QDebug>

#include <vtkActor.h>
#include <vtkFloatArray.h>
#include <vtkImageActor.h>
#include <vtkImageChangeInformation.h>
#include <vtkImageData.h>
#include <vtkImageFlip.h>
#include <vtkImageGaussianSmooth.h>
#include <vtkImageMapToColors.h>
#include <vtkImageMapper3D.h>
#include <vtkImageReslice.h>
#include <vtkImageThreshold.h>
#include <vtkLookupTable.h>
#include <vtkOpenGLTexture.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkUnsignedCharArray.h>
#include <vtkVertexGlyphFilter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using VtkSlices::make;
using VtkSlices::resliceAxes;

ElectricDensityVisualizer::ElectricDensityVisualizer() = default;

// The filters release their inputs before the members go. The store and the loader belong to this
// object; the MRI geometry does not and is left alone.
ElectricDensityVisualizer::~ElectricDensityVisualizer()
{
    for (vtkAlgorithm *a : {static_cast<vtkAlgorithm *>(smooth.Get()), static_cast<vtkAlgorithm *>(glyphs.Get()),
                            static_cast<vtkAlgorithm *>(pointTransformFilter.Get()),
                            static_cast<vtkAlgorithm *>(coronalFlip.Get())})
        if (a)
            a->RemoveAllInputs();
    for (int v = 0; v < 3; ++v)
        for (vtkAlgorithm *a : {static_cast<vtkAlgorithm *>(reslice[v].Get()),
                                static_cast<vtkAlgorithm *>(thresholdFilter[v].Get()),
                                static_cast<vtkAlgorithm *>(mapToColors[v].Get()),
                                static_cast<vtkAlgorithm *>(texture[v].Get()),
                                static_cast<vtkAlgorithm *>(changeInformation[v].Get())})
            if (a)
                a->RemoveAllInputs();
    delete store;
    delete loader;
}

// Both objects are allocated before the old pair is deleted, so a failed allocation keeps the
// previous data usable. Deleting a null pointer does nothing, which covers the case where one of
// the two was allocated.
void ElectricDensityVisualizer::loadElectricDensityValues()
{
    SourceResultStore *newStore = new (std::nothrow) SourceResultStore;
    SourceSpaceLoader *newLoader = new (std::nothrow) SourceSpaceLoader;
    if (!newStore || !newLoader) {
        delete newStore;
        delete newLoader;
        qCritical().noquote() << QStringLiteral("ElectricDensityVisualizer::loadElectricDensityValues - dynamic "
                                                "allocation failed.");
        emit sig_sendGUIError();
        return;
    }
    delete store;
    delete loader;
    store = newStore;
    loader = newLoader;
    // Handed over before loadSourceSpace runs, so mriDimensions has to be set by the time this
    // method is called.
    loader->mriDimensions = mriDimensions;
    loader->loadSourceSpace();
}

// Writes 255 opaque entries in five bands: blue, blue to cyan, cyan to yellow, yellow to red, and
// red to dark red. Within a band one or two channels move by a fixed step: entry 63 is n = 31 of
// the second band, so its green is 31 * 3.984375 / 255, about 0.48.
void ElectricDensityVisualizer::fillRamp(vtkLookupTable *table)
{
    table->SetNumberOfTableValues(255);
    for (int i = 0; i <= 30; ++i)
        table->SetTableValue(i, 0, 0, 1, 1);
    for (int i = 32, n = 0; i <= 94; ++i, ++n)
        table->SetTableValue(i, 0, float(n) * 3.984375f / 255.0f, 1, 1);
    for (int i = 96, n = 0; i <= 154; ++i, ++n)
        table->SetTableValue(i, float(n) * 4.25f / 255.0f, 1, (255.0f - float(n) * 4.25f) / 255.0f, 1);
    for (int i = 156, n = 0; i <= 204; ++i, ++n)
        table->SetTableValue(i, 1, (255.0f - float(n) * 4.180328f) / 255.0f, 0, 1);
    for (int i = 206, n = 0; i <= 254; ++i, ++n)
        table->SetTableValue(i, (255.0f - float(n) * 2.56f) / 255.0f, 0, 0, 1);
    // The loops leave out the joints between the bands; these four entries fill them with pure
    // blue, cyan, yellow and red.
    table->SetTableValue(31, 0, 0, 1, 1);
    table->SetTableValue(95, 0, 1, 1, 1);
    table->SetTableValue(155, 1, 1, 0, 1);
    table->SetTableValue(205, 1, 0, 0, 1);
}

// Bounds that coincide would give a table without width, so 0 to 100 stands in for them. The
// transparent entry has to come after fillRamp, which writes entry 0 as opaque blue. It covers the
// lowest 255th of the range: with 0 to 510, values below 2 let the MRI show through.
void ElectricDensityVisualizer::setTableRange(vtkLookupTable *table, bool transparentZero)
{
    table->SetNumberOfTableValues(255);
    if (rangeWidth != 0)
        table->SetTableRange(lowerBound, upperBound);
    else
        table->SetTableRange(0, 100);
    fillRamp(table);
    if (transparentZero)
        table->SetTableValue(0, 0, 0, 0, 0);
}

// The slices' table has a transparent first entry, so that empty regions do not cover the MRI.
void ElectricDensityVisualizer::fillSliceLookupTable()
{
    make(sliceTable);
    fillRamp(sliceTable);
    sliceTable->SetTableValue(0, 0, 0, 0, 0);
}

// The points' table stays opaque throughout: a point of the lowest density is still drawn, in
// blue.
void ElectricDensityVisualizer::fillPointLookupTable()
{
    make(pointTable);
    fillRamp(pointTable);
}

// A missing store, a time index outside the stored steps or a source beyond the store's count
// reads as 0, so callers need no checks of their own for these.
float ElectricDensityVisualizer::valueOf(qint64 source) const
{
    if (!store || timeIndex < 0 || timeIndex >= store->steps() || source >= store->sourceCount)
        return 0.0f;
    return store->densityAt(source, timeIndex);
}

// Paints each source as a cube of up to 11 voxels a side around its position, which is taken in
// voxel units. Where cubes overlap, the later source wins; values are not added. The volume is
// cleared first, so without a store or loader it stays all zero. VTK does not notice these writes,
// so a caller with a finished pipeline must mark the scalars as modified.
void ElectricDensityVisualizer::fillVolume()
{
    if (!scalars || !mriDimensions)
        return;
    const qint64 nx = mriDimensions[0], ny = mriDimensions[1], nz = mriDimensions[2];
    float *voxels = scalars->GetPointer(0);
    std::memset(voxels, 0, size_t(nx * ny * nz) * sizeof(float));
    if (!store || !loader)
        return;
    // Positions and densities come from different objects; the smaller count keeps the index valid
    // in both.
    const qint64 count = std::min<qint64>(qint64(loader->positions.size()), store->sourceCount);
    const auto indices = [](float p, qint64 n, qint64 *out) {
        int k = 0;
        // Indices outside the volume are dropped, so a cube at the border is cut off. Truncation
        // goes towards zero, so position 3.4 gives -1, which is dropped, then 0, 0, 1 and so on up
        // to 8; the repeated 0 merely writes the same value twice.
        for (int d = -5; d <= 5; ++d) {
            const qint64 i = qint64(std::trunc(p + float(d)));
            if (i >= 0 && i < n)
                out[k++] = i;
        }
        return k;
    };
    qint64 xs[11], ys[11], zs[11];
    for (qint64 s = 0; s < count; ++s) {
        const float v = valueOf(s);
        const auto &p = loader->positions[size_t(s)];
        const int kx = indices(p[0], nx, xs), ky = indices(p[1], ny, ys), kz = indices(p[2], nz, zs);
        for (int c = 0; c < kz; ++c)
            for (int b = 0; b < ky; ++b) {
                // The volume is stored with x running fastest, then y, then z.
                float *row = voxels + (zs[c] * ny + ys[b]) * nx;
                for (int a = 0; a < kx; ++a)
                    row[xs[a]] = v;
            }
    }
}

// The index is turned into a position as for the MRI slices, so equal indices cut both volumes at
// the same place. Index 10 with spacing 0.9 and origin -5 cuts at 4.
void ElectricDensityVisualizer::placeReslice(View view)
{
    const int k = sliceIndex[view];
    double origin[3] = {0.0, 0.0, 0.0};
    // Sagittal cuts at constant z, coronal at constant x, axial at constant y.
    const int axis = view == Sagittal ? 2 : view == Coronal ? 0 : 1;
    origin[axis] = k * mriSpacing[axis] + mriOrigin[axis];
    reslice[view]->SetResliceAxesDirectionCosines(resliceAxes[view]);
    reslice[view]->SetResliceAxesOrigin(origin);
}

// Fills points and colours in step, so that entry i of one belongs to entry i of the other. It
// needs pointTable with its range already set, and it does not touch pointData: the callers attach
// the two arrays and mark it as changed.
void ElectricDensityVisualizer::rebuildPoints(bool everySource)
{
    make(points);
    make(colours);
    points->Initialize();
    colours->Initialize();
    colours->SetName("Colors");
    colours->SetNumberOfComponents(3);
    if (!store || !loader)
        return;
    const qint64 count = std::min<qint64>(qint64(loader->positions.size()), store->sourceCount);
    // The threshold is a percentage of the current maximum, cut to a whole number: 30 percent of
    // 55 is 16.5, so points from 16 upwards stay. The slices use the uncut 16.5 in
    // updateThreshold.
    const float floorValue = everySource ? 0.0f : std::trunc(float(threshold) * currentMaximum / 100.0f);
    for (qint64 s = 0; s < count; ++s) {
        const float v = valueOf(s);
        // Written as a negation so that a value that is not a number is left out too.
        if (!everySource && !(v >= floorValue))
            continue;
        const auto &p = loader->positions[size_t(s)];
        points->InsertNextPoint(p[0], p[1], p[2]);
        double rgb[3];
        pointTable->GetColor(v, rgb);
        // The mapper takes three-byte colours as they are, so the table is applied here and not
        // during rendering. A channel of 0.5 becomes 127.
        const unsigned char c[3] = {static_cast<unsigned char>(std::trunc(rgb[0] * 255.0)),
                                    static_cast<unsigned char>(std::trunc(rgb[1] * 255.0)),
                                    static_cast<unsigned char>(std::trunc(rgb[2] * 255.0))};
        colours->InsertNextTypedTuple(c);
    }
}

// Builds the whole chain for the current time step and does nothing until the MRI geometry, the
// store and the loader are all there. The volume must be painted before the smoothing first runs,
// and the table ranges must be set before colours are looked up.
void ElectricDensityVisualizer::createVisualization()
{
    if (!mriDimensions || !mriSpacing || !mriOrigin || !store || !loader)
        return;
    const int nx = mriDimensions[0], ny = mriDimensions[1], nz = mriDimensions[2];
    if (volume)
        volume->Initialize();
    make(volume);
    volume->SetExtent(0, nx - 1, 0, ny - 1, 0, nz - 1);
    volume->SetSpacing(mriSpacing);
    volume->SetOrigin(mriOrigin);
    scalars = vtkSmartPointer<vtkFloatArray>::New();
    scalars->SetNumberOfComponents(1);
    // The cast comes first so that the product is computed in VTK's index type and not in int.
    scalars->SetNumberOfTuples(vtkIdType(nx) * ny * nz);
    volume->GetPointData()->SetScalars(scalars);
    fillVolume();
    scalars->SetName("ImageScalars");

    make(smooth);
    smooth->SetInputData(volume);
    smooth->SetDimensionality(3);
    // The deviation is given in voxels; it blends the hard-edged cubes into soft spots.
    smooth->SetStandardDeviations(4.0, 4.0, 4.0);
    smooth->Update();

    for (int v = 0; v < 3; ++v) {
        make(reslice[v]);
        reslice[v]->SetInputConnection(smooth->GetOutputPort());
        reslice[v]->SetOutputDimensionality(2);
        reslice[v]->InterpolateOn();
        reslice[v]->SetInterpolationModeToLinear();
        placeReslice(View(v));
        reslice[v]->Update();
        make(thresholdFilter[v]);
        thresholdFilter[v]->SetInputConnection(reslice[v]->GetOutputPort());
        // Values below the cut become 0, the others pass unchanged. The cut starts at 0 and is
        // raised by updateThreshold.
        thresholdFilter[v]->ReplaceOutOn();
        thresholdFilter[v]->SetOutValue(0);
        thresholdFilter[v]->ThresholdByUpper(0);
        thresholdFilter[v]->Update();
    }

    // The first range spans the whole result and not this time step: a minimum of 0.4 and a
    // maximum of 87.9 give 0 to 87.
    lowerBound = qint32(std::trunc(store->minimum));
    upperBound = qint32(std::trunc(store->maximum));
    rangeWidth = upperBound - lowerBound;
    make(sliceTable);
    setTableRange(sliceTable, true);

    make(pointData);
    make(pointTable);
    setTableRange(pointTable, false);
    make(points);
    make(colours);
    points->Initialize();
    colours->Initialize();
    colours->SetName("Colors");
    colours->SetNumberOfComponents(3);
    const qint64 count = std::min<qint64>(qint64(loader->positions.size()), store->sourceCount);
    for (qint64 s = 0; s < count; ++s) {
        const float value = valueOf(s);
        // This first cloud shows sources with a density of at least 1; from the next rebuildPoints
        // on, the threshold decides.
        if (!(value >= 1.0f))
            continue;
        const auto &p = loader->positions[size_t(s)];
        points->InsertNextPoint(p[0], p[1], p[2]);
        double rgb[3];
        pointTable->GetColor(value, rgb);
        const unsigned char c[3] = {static_cast<unsigned char>(std::trunc(rgb[0] * 255.0)),
                                    static_cast<unsigned char>(std::trunc(rgb[1] * 255.0)),
                                    static_cast<unsigned char>(std::trunc(rgb[2] * 255.0))};
        colours->InsertNextTypedTuple(c);
    }
    pointData->Initialize();
    pointData->SetPoints(points);
    pointData->GetPointData()->SetScalars(colours);
    pointData->Modified();

    make(glyphs);
    glyphs->SetInputData(pointData);
    glyphs->Update();
    make(pointTransform);
    pointTransform->Identity();
    const double fx = sizeFactors ? sizeFactors[0] : 1.0, fy = sizeFactors ? sizeFactors[1] : 1.0,
                 fz = sizeFactors ? sizeFactors[2] : 1.0;
    // VTK applies the scaling below first and this shift second. With 256 x 256 x 128 voxels and
    // factors 1, 1 and 0.5, the point (128, 128, 64) scales to (0.5, 0.5, 0.25) and lands on the
    // origin.
    pointTransform->Translate(-0.5 * fx, -0.5 * fy, -0.5 * fz);
    // One voxel is one over the largest size, as on the slice planes: the volume's largest side
    // spans 1, so a point lies on the planes of its voxel's slices.
    const double voxel = 1.0 / std::max({nx, ny, nz, 1});
    pointTransform->Scale(voxel, voxel, voxel);
    make(pointTransformFilter);
    pointTransformFilter->SetTransform(pointTransform);
    pointTransformFilter->SetInputConnection(glyphs->GetOutputPort());
    pointTransformFilter->Update();
    make(pointMapper);
    pointMapper->SetLookupTable(pointTable);
    pointMapper->SetInputConnection(pointTransformFilter->GetOutputPort());
    make(pointActor);
    pointActor->SetMapper(pointMapper);
    pointActor->GetProperty()->SetPointSize(5);

    for (int v = 0; v < 3; ++v) {
        make(mapToColors[v]);
        mapToColors[v]->SetLookupTable(sliceTable);
        mapToColors[v]->SetInputConnection(thresholdFilter[v]->GetOutputPort());
        mapToColors[v]->Update();
        mapToColors[v]->GetOutput()->SetOrigin(0.0, 0.0, 0.0);
        if (!texture[v])
            texture[v] = vtkSmartPointer<vtkOpenGLTexture>::New();
        texture[v]->SetInputConnection(mapToColors[v]->GetOutputPort());
        texture[v]->InterpolateOn();
        texture[v]->SetLookupTable(sliceTable);
        texture[v]->Update();
        make(plane[v]);
        if (planeCorner[v][0] && planeCorner[v][1] && planeCorner[v][2]) {
            plane[v]->SetOrigin(planeCorner[v][0]);
            plane[v]->SetPoint1(planeCorner[v][1]);
            plane[v]->SetPoint2(planeCorner[v][2]);
        }
        plane[v]->Update();
        make(planeMapper[v]);
        planeMapper[v]->SetInputConnection(plane[v]->GetOutputPort());
        planeMapper[v]->Update();
        make(planeActor[v]);
        planeActor[v]->SetTexture(texture[v]);
        planeActor[v]->SetMapper(planeMapper[v]);
        // Half opacity keeps an MRI plane in the same place visible.
        planeActor[v]->GetProperty()->SetOpacity(0.5);
        if (v == Sagittal)
            planeActor[v]->GetProperty()->SetInterpolationToGouraud();
    }
}

// Mirrors the coronal image and centres each one just as the MRI's slice views do; otherwise the
// overlay would not line up with them. The actors hold images and no connections, so updateSlice
// has to refresh them.
void ElectricDensityVisualizer::createSliceViews()
{
    for (int v = 0; v < 3; ++v) {
        if (!mapToColors[v])
            return;
        make(sliceActor[v]);
        make(changeInformation[v]);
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
        sliceActor[v]->SetOpacity(0.5);
        sliceActor[v]->Update();
    }
}

// Runs the stages by hand in pipeline order. If updateTimePoint has marked the volume as changed,
// the first update here also triggers the smoothing.
void ElectricDensityVisualizer::updateSlice(View v)
{
    if (!reslice[v] || !mriSpacing || !mriOrigin)
        return;
    placeReslice(v);
    reslice[v]->Update();
    thresholdFilter[v]->Update();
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
    if (plane[v] && planeCorner[v][0] && planeCorner[v][1] && planeCorner[v][2]) {
        plane[v]->SetOrigin(planeCorner[v][0]);
        plane[v]->SetPoint1(planeCorner[v][1]);
        plane[v]->SetPoint2(planeCorner[v][2]);
        plane[v]->Update();
    }
}

// Sets the colour range to run from 0 to a maximum, then recolours slices and points. A smoothed
// peak of 42.7 gives a table from 0 to 42; a peak of 0.6 truncates to width 0, and setTableRange
// falls back to 0 to 100.
void ElectricDensityVisualizer::normalizeColor()
{
    if (!store || !smooth || !sliceTable || !pointTable)
        return;
    currentMinimum = 0.0f;
    double largest;
    // The maximum is measured on the smoothed volume, except when the whole result sets the scale
    // and another step than its strongest is shown; then the stored, unsmoothed maximum counts.
    if (!wholeResultNormalisation || timeIndex == store->maximumStep) {
        // The slices ask the pipeline for their slabs only; the range is the whole volume's.
        smooth->UpdateWholeExtent();
        largest = smooth->GetOutput()->GetScalarRange()[1];
    } else {
        largest = store->maximum;
    }
    currentMaximum = float(largest);
    upperBound = qint32(std::trunc(currentMaximum));
    // Without a positive maximum there is nothing to scale by, so the tables and points stay as
    // they are.
    if (!(currentMaximum > currentMinimum))
        return;
    lowerBound = 0;
    rangeWidth = upperBound;
    setTableRange(sliceTable, true);
    setTableRange(pointTable, false);
    rebuildPoints(threshold == 0);
    // The volume itself is unchanged: marking it would only smooth it again.
    if (pointData) {
        pointData->SetPoints(points);
        pointData->GetPointData()->SetScalars(colours);
        pointData->Modified();
    }
}

// The slices are cut on smoothed values and the points on raw densities, so the two can differ for
// the same source. A threshold of 25 with a maximum of 80 cuts the slices at 20. This sets the
// filters' limit without running them; updateSlice does that.
void ElectricDensityVisualizer::updateThreshold()
{
    if (!store || !pointTable)
        return;
    const float cut = threshold == 0 ? 0.0f : float(double(float(threshold) * currentMaximum) / 100.0);
    for (int v = 0; v < 3; ++v)
        if (thresholdFilter[v])
            thresholdFilter[v]->ThresholdByUpper(cut);
    setTableRange(pointTable, false);
    rebuildPoints(threshold == 0);
    if (pointData) {
        pointData->SetPoints(points);
        pointData->GetPointData()->SetScalars(colours);
        pointData->GetPointData()->Modified();
        pointData->Modified();
    }
}

// Repaints the volume and points for the current timeIndex with the range held so far. The new
// step's own maximum is not measured here: normalizeColor does that and needs the repainted
// volume, so it belongs after this call.
void ElectricDensityVisualizer::updateTimePoint()
{
    if (!store || !sliceTable || !pointTable)
        return;
    setTableRange(sliceTable, true);
    fillVolume();
    setTableRange(pointTable, false);
    rebuildPoints(threshold == 0);
    if (pointData) {
        pointData->SetPoints(points);
        pointData->GetPointData()->SetScalars(colours);
        pointData->Modified();
    }
    if (volume) {
        // fillVolume writes through a raw pointer, which leaves the modification time as it was;
        // without these marks the smoothing would keep its old output.
        scalars->Modified();
        volume->Modified();
    }
}

// Empties the store and loader but keeps both objects. The geometry pointers are borrowed, so they
// are set to null and not freed; until they are set again, createVisualization and updateSlice
// return at once.
void ElectricDensityVisualizer::clearElectricDensity()
{
    if (store)
        store->clear();
    if (loader)
        loader->positions.clear();
    mriExtent = nullptr;
    mriSpacing = nullptr;
    mriOrigin = nullptr;
    mriDimensions = nullptr;
    mriCentre = nullptr;
    sizeFactors = nullptr;
    threshold = 0;
    timeIndex = 0;
    currentMinimum = 0.0f;
    currentMaximum = 0.0f;
    lowerBound = upperBound = rangeWidth = 0;
}
