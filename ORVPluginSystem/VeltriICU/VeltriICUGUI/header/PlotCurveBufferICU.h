#pragma once
// The values behind the continuous curves of the ICU trend display: aEEG (two values per output
// sample), seizure probability and burden, heart rate. The trend display's curve buffer with the
// ICU display's block interface: a block is a matrix with one column per curve placed at its
// time index, and whole result maps are handed over as they arrive. A block with more columns
// than the buffer has curves is refused; nothing is ever written outside the arrays.
#include "PlotCurveBuffer.h"
#include "VeltriICUResultTypes.h"

#include <map>

class PlotCurveBufferICU : public PlotCurveBuffer
{
public:
    PlotCurveBufferICU() = default;

    // 0 also for an empty block; -1 when the block is refused or the buffer cannot grow. The
    // block is empty afterwards.
    int insertData(ublas_matrix_dc &block, int startIndex);
    int insertResults(std::map<int, s_AEEGMarker> &results);
    int insertResults(std::map<int, s_SeizureICUResult> &results);
    int insertResults(std::map<int, s_heartRateResults> &results);

    // The names the ICU display reads the buffer by.
    int &fillLevel = fillCount;
    double &beginX = startX;
    Rational::Rational<int> &referenceRate = stepRatio;
};
