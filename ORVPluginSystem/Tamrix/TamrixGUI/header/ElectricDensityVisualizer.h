#pragma once
// ElectricDensityVisualizer: the source density of one time step laid over the standard MRI.
// Every source's value fills a cube of 11 voxels a side of a volume with the MRI's geometry; the
// volume is smoothed (Gaussian, 4 voxels), cut along the three current slices and shown twice:
// as half-transparent overlays of the 2-D slice views and as textures of three half-transparent
// planes of the 3-D view, beside the sources as coloured points. Colours come from one
// blue-cyan-yellow-red ramp over the current colour range; a threshold in percent of its top
// hides weaker values. The window fills the geometry and slice members, calls the operations and
// adds the actors to its renderers. GUI thread only.
#include "SourceResultStore.h"
#include "SourceSpaceLoader.h"

#include <QObject>

#include <vtkSmartPointer.h>

class vtkActor;
class vtkFloatArray;
class vtkImageActor;
class vtkImageChangeInformation;
class vtkImageData;
class vtkImageFlip;
class vtkImageGaussianSmooth;
class vtkImageMapToColors;
class vtkImageReslice;
class vtkImageThreshold;
class vtkLookupTable;
class vtkPlaneSource;
class vtkPoints;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkTexture;
class vtkTransform;
class vtkTransformPolyDataFilter;
class vtkUnsignedCharArray;
class vtkVertexGlyphFilter;

class ElectricDensityVisualizer : public QObject
{
    Q_OBJECT

public:
    enum View { Sagittal = 0, Coronal = 1, Axial = 2 };

    ElectricDensityVisualizer();
    ~ElectricDensityVisualizer() override;

    // A new store and source-space loader (replacing earlier ones); the loader gets the MRI's
    // dimensions and loads. Its result is the window's to judge by the number of positions.
    void loadElectricDensityValues();
    void createVisualization();
    void createSliceViews();
    void normalizeColor();
    void updateThreshold();
    void updateTimePoint();
    void clearElectricDensity();
    void fillSliceLookupTable();
    void fillPointLookupTable();

    // The ramp's 255 colours (red, green, blue, alpha), entry 0 opaque blue.
    static void fillRamp(vtkLookupTable *table);
    // Brings one view's reslice, threshold and colours up to date at the current slice and
    // feeds its 2-D overlay; moves its 3-D plane to the window's corners.
    void updateSlice(View view);
    // The density volume of the current time index: zeros, then the sources' cubes.
    void fillVolume();

    // Inputs written by the window.
    int *mriExtent = nullptr;
    double *mriSpacing = nullptr;
    double *mriOrigin = nullptr;
    int *mriDimensions = nullptr;
    double *mriCentre = nullptr;
    double *planeCorner[3][3] = {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    double *sizeFactors = nullptr;
    quint16 sliceIndex[3] = {0, 0, 0};
    qint32 threshold = 0;
    qint32 timeIndex = 0;
    bool wholeResultNormalisation = true;

    SourceResultStore *store = nullptr;
    SourceSpaceLoader *loader = nullptr;

    float currentMinimum = 1.0f;
    float currentMaximum = 100.0f;
    qint32 lowerBound = 0;
    qint32 upperBound = 0;
    qint32 rangeWidth = 0;

    vtkSmartPointer<vtkImageData> volume;
    vtkSmartPointer<vtkFloatArray> scalars;
    vtkSmartPointer<vtkImageGaussianSmooth> smooth;
    vtkSmartPointer<vtkImageReslice> reslice[3];
    vtkSmartPointer<vtkImageThreshold> thresholdFilter[3];
    vtkSmartPointer<vtkImageMapToColors> mapToColors[3];
    vtkSmartPointer<vtkTexture> texture[3];
    vtkSmartPointer<vtkPlaneSource> plane[3];
    vtkSmartPointer<vtkPolyDataMapper> planeMapper[3];
    vtkSmartPointer<vtkActor> planeActor[3];
    vtkSmartPointer<vtkImageChangeInformation> changeInformation[3];
    vtkSmartPointer<vtkImageActor> sliceActor[3];
    vtkSmartPointer<vtkImageFlip> coronalFlip;
    vtkSmartPointer<vtkLookupTable> sliceTable;
    vtkSmartPointer<vtkLookupTable> pointTable;
    vtkSmartPointer<vtkPoints> points;
    vtkSmartPointer<vtkPolyData> pointData;
    vtkSmartPointer<vtkUnsignedCharArray> colours;
    vtkSmartPointer<vtkVertexGlyphFilter> glyphs;
    vtkSmartPointer<vtkTransform> pointTransform;
    vtkSmartPointer<vtkTransformPolyDataFilter> pointTransformFilter;
    vtkSmartPointer<vtkPolyDataMapper> pointMapper;
    vtkSmartPointer<vtkActor> pointActor;

signals:
    void sig_sendGUIError();

private:
    // The reslice of a view at the current slice, in world coordinates.
    void placeReslice(View view);
    // Table range (lower, upper), or (0, 100) without width; the ramp; entry 0 transparent for
    // the slices.
    void setTableRange(vtkLookupTable *table, bool transparentZero);
    // The point list and its colours for the sources the threshold lets through.
    void rebuildPoints(bool everySource);
    float valueOf(qint64 source) const;
};
