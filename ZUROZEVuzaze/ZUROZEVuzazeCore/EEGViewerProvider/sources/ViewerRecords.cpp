/*
 * Makes the payload types known to Qt by name, so that queued connections can copy them between
 * threads; Qt drops a queued call whose argument type it cannot find.
 */
#include "ViewerRecords.h"

void registerProviderMetaTypes()
{
    qRegisterMetaType<s_viewerparams>("s_viewerparams");
    qRegisterMetaType<ublas_matrix_fc>("ublas_matrix_fc");
    qRegisterMetaType<viewerMarkerVector>("viewerMarkerVector");
    qRegisterMetaType<impedanceMeasurementsVector>("impedanceMeasurementsVector");
    qRegisterMetaType<viewerVideoInfoVector>("viewerVideoInfoVector");
    qRegisterMetaType<FileMontagesMap>("FileMontagesMap");
    // The string must match the spelling in the signal and slot signatures, namespace included,
    // because Qt looks the type up by that text.
    qRegisterMetaType<Rational::Rational<int>>("Rational::Rational<int>");
    qRegisterMetaType<s_channelSetup>("s_channelSetup");
    qRegisterMetaType<s_marker>("s_marker");
    qRegisterMetaType<std::vector<ElecType>>("std::vector<ElecType>");
    qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    registerDBConnectionArgsMetaType();
}

// The viewer's running mode (ViewerRunningMode.h) lives with the viewer's shared records.
int runningMode = 0;
