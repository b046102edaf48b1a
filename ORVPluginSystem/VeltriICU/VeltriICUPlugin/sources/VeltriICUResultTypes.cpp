/*
 * Registers the plug-in's result records, and the maps and vectors that hold them, with Qt's meta
 * type system, after the shared types, so that signals can carry them between threads.
 */
#include "VeltriICUResultTypes.h"

#include <QVector>

void registerICUResultMetaTypes()
{
    registerProviderMetaTypes();
    qRegisterMetaType<s_OutputConfig>("s_OutputConfig");
    qRegisterMetaType<s_DorvikMarker>("s_DorvikMarker");
    qRegisterMetaType<s_BGEEGMarker>("s_BGEEGMarker");
    qRegisterMetaType<s_SeizureMarker>("s_SeizureMarker");
    qRegisterMetaType<s_SeizureICUResult>("s_SeizureICUResult");
    qRegisterMetaType<dorvikMarkerMap>("dorvikMarkerMap");
    qRegisterMetaType<dorvikBGEEGMap>("dorvikBGEEGMap");
    qRegisterMetaType<dorvikAEEGMap>("dorvikAEEGMap");
    qRegisterMetaType<dorvikHRMap>("dorvikHRMap");
    qRegisterMetaType<seizuresICUMap>("seizuresICUMap");
    qRegisterMetaType<dorvikSeizureMap>("dorvikSeizureMap");
    // Qt normalises the names it is given, so the spaces inside the brackets make no difference to
    // the lookup. A type that a new queued signal carries belongs in this list too, beside its
    // Q_DECLARE_METATYPE.
    qRegisterMetaType<std::vector<s_DorvikMarker>>("std::vector< s_DorvikMarker >");
    qRegisterMetaType<std::vector<s_BGEEGMarker>>("std::vector< s_BGEEGMarker >");
    qRegisterMetaType<std::vector<s_AEEGMarker>>("std::vector< s_AEEGMarker >");
    qRegisterMetaType<std::vector<s_heartRateResults>>("std::vector< s_heartRateResults >");
    qRegisterMetaType<std::vector<s_SeizureMarker>>("std::vector< s_SeizureMarker >");
    qRegisterMetaType<std::vector<s_SeizureICUResult>>("std::vector< s_SeizureICUResult >");
    qRegisterMetaType<QVector<int>>("QVector<int>");
}
