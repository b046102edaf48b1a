/*
 * Guards the inherited insertBlock: empty blocks are dropped and blocks too wide for the rows are
 * refused, both being emptied. The insertResults overloads feed it the blocks of a whole map in
 * key order.
 */
#include "PlotCurveBufferICU.h"

#include <QtGlobal>

int PlotCurveBufferICU::insertData(ublas_matrix_dc &block, int startIndex)
{
    if (block.size1() == 0 || block.size2() == 0) {
        block.resize(0, 0, false);
        return 0;
    }
    if (block.size2() > rows.size()) {
        qCritical("PlotAEEGLRBuffer::insertData - block with more columns than curves refused.");
        block.resize(0, 0, false);
        return -1;
    }
    return insertBlock(startIndex, block);
}

int PlotCurveBufferICU::insertResults(std::map<int, s_AEEGMarker> &results)
{
    // A refused block does not stop the loop; the ones after it are still tried.
    for (auto &entry : results)
        insertData(entry.second.result, entry.second.timeIdx);
    return 0;
}

int PlotCurveBufferICU::insertResults(std::map<int, s_SeizureICUResult> &results)
{
    for (auto &entry : results)
        insertData(entry.second.result, entry.second.timeIdx);
    return 0;
}

int PlotCurveBufferICU::insertResults(std::map<int, s_heartRateResults> &results)
{
    for (auto &entry : results)
        insertData(entry.second.heartRateResult, entry.second.timeIdx);
    return 0;
}
