#pragma once
// SourceSpaceLoader: reads the installation's source space (Resources/SourceSpace.xml, checked
// against SourceSpace.xsd beside it) into voxel positions of the standard MRI, one per source
// point in the order of the density results. The caller sets the MRI's dimensions before
// loading; a new loader starts with an empty list and loading appends to it.
#include <QString>

#include <array>
#include <vector>

class SourceSpaceLoader
{
public:
    // 0 on success, -1 on failure (logged); positions converted before a bad group stay.
    int loadSourceSpace();

    // The voxel index of one group (a, b, c) of the file in an MRI of the given dimensions.
    static std::array<float, 3> voxelOf(float a, float b, float c, const int dimensions[3]);

    // Voxel positions (x, y, z), whole numbers, in file order.
    std::vector<std::array<float, 3>> positions;
    // (nx, ny, nz) of the MRI, owned by the caller.
    const int *mriDimensions = nullptr;
    // The folder of SourceSpace.xml and SourceSpace.xsd, ending in a separator; empty: the
    // installation's Resources folder.
    QString resourcesFolder;
};
