#pragma once
// The viewer's shared records that travel between the plot, its data-object chain, the viewer
// processing modules, the montage editor and the marker list. The records that the recording
// data provider carries itself (s_viewerparams, s_channelSetup, s_marker, ...) live beside the
// provider in ViewerRecords.h and are included here, so every record has one definition.
#include "ViewerRecords.h"

#include <QMetaType>
#include <QString>

#include <map>

// One montage as the montage reader hands it out, keyed by its name in a viewerMontageMap.
// montageXml holds the montage's XML description (root element "Montage").
struct s_montage
{
    QString montageName;
    qint32 montageId = -1;
    qint32 montageOrder = -1;
    QString montageXml;
    QString montageRemark;
};

// Signal signatures spell these aliases; a connection only matches when both sides do.
using viewerMontageMap = std::map<QString, s_montage>;
using viewerFileAssoc = std::map<int, QString>;
using viewerapplyableMontages = std::map<QString, bool>;
using viewerprocessedRanges = std::map<QString, QString>;

// Qt declares std::map of declared types itself, so the maps need no declaration of their own.
Q_DECLARE_METATYPE(s_montage)

// Registers the records of this header under the names the signal signatures spell. Calling it
// again is harmless (Qt hands back the same type id).
inline void registerViewerCommonMetaTypes()
{
    registerProviderMetaTypes();
    qRegisterMetaType<s_montage>("s_montage");
    qRegisterMetaType<viewerMontageMap>("viewerMontageMap");
    qRegisterMetaType<viewerFileAssoc>("viewerFileAssoc");
    qRegisterMetaType<viewerapplyableMontages>("viewerapplyableMontages");
    qRegisterMetaType<viewerprocessedRanges>("viewerprocessedRanges");
    // The artefact-separation module's opaque handles cross threads in queued signals too.
    qRegisterMetaType<const void *>("const void*");
}
