#pragma once
// VeltriCalcCore: the trend plug-in's calculation thread. This part of the class builds the
// marker messages of decoded results: one getResult document per batch, one Marker per record,
// which the plug-in writes to its parent as marker records.
#include "VeltriResultTypes.h"

#include <QString>
#include <QThread>

class VeltriCalcCore : public QThread
{
    Q_OBJECT

public:
    VeltriCalcCore() = default;

    // ACNS pattern and background-EEG results, checked against the marker schema; an empty text
    // (after the error is reported) when the check fails.
    QString buildICUMainTermPluginMarker(dorvikMarkerMap &markers);
    QString buildBGEEGPluginMarker(dorvikBGEEGMap &markers);
    // aEEG and heart-rate blocks; each record takes the next running marker number as its
    // result id and Id.
    QString buildAEEGPluginMarker(dorvikAEEGMap &markers);
    QString buildHRPluginMarker(dorvikHRMap &markers);
    static QString buildSeizurePluginMarker(dorvikSeizureMap &markers);

    // The time text of a marker message: "yyyy-MM-dd HH:mm:ss", "not-a-date-time" when unset.
    static QString markerTimeText(const boost::posix_time::ptime &time);

signals:
    void sig_SendError(QString error);

public:
    int markerCounter = -1;
    s_OutputConfig aeegOutputConfig;
    s_OutputConfig hrOutputConfig;

private:
    // The document checked against the marker schema; an empty text after reporting `error`.
    QString validated(const QString &document, const QString &error);
};
