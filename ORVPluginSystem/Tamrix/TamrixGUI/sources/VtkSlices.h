// What the MRI and the density views share: their reslice axes and lazy creation of VTK objects.
#pragma once

#include <vtkSmartPointer.h>

namespace VtkSlices {

// Creates the object on first use and keeps it afterwards.
template <class T>
void make(vtkSmartPointer<T> &p)
{
    if (!p)
        p = vtkSmartPointer<T>::New();
}

// Reslice axes (x axis, y axis, normal) per view, as the MRI's reslices have them.
constexpr double resliceAxes[3][9] = {
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {0, 0, -1, 0, 1, 0, 1, 0, 0},
    {1, 0, 0, 0, 0, -1, 0, -1, 0},
};

}  // namespace VtkSlices
