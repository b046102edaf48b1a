#pragma once
// ArtefactSeparation: the decomposition behind the artefact-separation switch. A stretch of
// recording (the EEG channels with standard electrode labels) is whitened and split into
// independent components by FastICA (symmetric, log-cosh contrast); each component is classified
// from its spectrum, its time course and its field over the named electrodes, and two cleaning
// matrices are formed once: "Active" removes muscle and electrode components, "Ocular+" also the
// ocular ones. Serving a page of the stretch is then one matrix product. The method is described
// in the module folder's README.md.
//
// Rows whose fitted channels are all exactly zero (the provider's filler for samples without
// reliability) or not finite take no part in the fit and pass through cleaning unchanged.
#include "ViewerCommonRecords.h"

#include <QString>

#include <vector>

class ArtefactSeparation
{
public:
    enum class ComponentClass { Cerebral, Muscle, Electrode, OcularVertical, OcularHorizontal };

    // What the classification saw of one component (kept for the log and the tests).
    struct ComponentFeatures
    {
        ComponentClass kind = ComponentClass::Cerebral;
        double lowFraction = 0;    // power 0.5-4 Hz over 0.5 Hz-cap
        double highFraction = 0;   // power 20 Hz-cap over 0.5 Hz-cap
        double highSlope = 0;      // log-log slope of the spectrum from 20 Hz to the cap
        double maxShare = 0;       // largest share of the field's energy on one electrode
        double kurtosis = 0;       // excess kurtosis of the time course
        double diffKurtosis = 0;   // excess kurtosis of its first difference
        int peakChannel = -1;      // index (into the fitted channels) of the field's maximum
    };

    // Fewest fitted channels the method works with.
    static constexpr int minimumChannels = 4;

    // Decomposes the rows of block (samples x channels, column-major) over the given columns;
    // electrodes holds the electrode name of each column (any case). False with a reason when
    // the stretch cannot be decomposed (too few channels or usable samples, singular data).
    bool fit(const ublas_matrix_fc &block, const std::vector<int> &columns, const std::vector<QString> &electrodes,
             double samplingRate, QString &reason);

    bool isFitted() const { return fitted; }
    const std::vector<int> &fittedColumns() const { return columns; }
    const std::vector<ComponentFeatures> &components() const { return features; }
    int componentCount() const { return int(features.size()); }
    int iterations() const { return iterationsRun; }

    // Writes rows first .. first + count - 1 of block, cleaned, into out (count x block's columns;
    // columns that were not fitted are copied). False with a reason, out then holding the rows
    // unchanged, when the result would not be finite or block does not fit the decomposition.
    bool apply(const ublas_matrix_fc &block, size_t first, size_t count, bool removeOcular, ublas_matrix_fc &out,
               QString &reason) const;

private:
    void classify(const std::vector<double> &sources, size_t rows, double samplingRate);

    bool fitted = false;
    std::vector<int> columns;
    std::vector<QString> names;  // upper case
    size_t channels = 0;
    std::vector<double> mean;
    std::vector<double> mixingMatrix;    // channels x k, column-major
    std::vector<double> unmixingMatrix;  // k x channels, column-major
    std::vector<ComponentFeatures> features;
    // Cleaning of each mode: x' = x - R x, R = A_removed U_removed (channels x channels).
    std::vector<double> removeActive;
    std::vector<double> removeOcular;
    bool activeRemovesAny = false;
    bool ocularRemovesAny = false;
    int iterationsRun = 0;
    // Scratch of apply, kept so that paging does not allocate.
    mutable std::vector<double> pageIn;
    mutable std::vector<double> pageOut;
};
