// The default values the viewer makes sure of at every start. A key that is present is never
// changed, whatever it holds; the store writes its file back only when a key was added.
#include "ORVViewerApp.h"

#include "EncryptedJsonSettings.h"
#include "SettingsPaths.h"

#include <QLocale>

namespace {

// A settings path and its default, both kept as plain literals that setDefaults and the marker
// loop turn into QString when they hand them to the store. Values are text throughout, numbers and
// switches included: "150,195,205" for a colour, "true", "on" or "1" for a switch.
struct DefaultEntry
{
    const char *key;
    const char *value;
};

// The key is a marker group and a type name joined by a slash, and the value is the text stored
// under the type's Color key. Position matters: entry i here is paired with entry i of the
// selection table below, so an entry that is inserted, removed or moved needs the same change
// there.
const DefaultEntry markerTypeDefaults[] = {
    {"PluginMarkerTypes/Spike-Kalvo", "150,195,205"},
    {"PluginMarkerTypes/Seizure-rhythmic", "255,120,0"},
    {"PluginMarkerTypes/Seizure-rhythmic +", "255,170,0"},
    {"PluginMarkerTypes/Seizure-tachycardia", "100,100,100"},
    {"PluginMarkerTypes/Seizure-tonic", "150,0,0"},
    {"PluginMarkerTypes/Tovrane-rhythmic", "255,120,0"},
    {"PluginMarkerTypes/Tovrane-rhythmic +", "255,170,0"},
    {"PluginMarkerTypes/Tovrane-tachycardia", "100,100,100"},
    {"PluginMarkerTypes/Tovrane-tonic", "150,0,0"},
    {"PluginMarkerTypes/Seizure-highSens", "255,120,0"},
    {"PluginMarkerTypes/Seizure AC", "255,232,115"},
    {"PluginMarkerTypes/Seizure ESE", "255,157,115"},
    {"PreDefinedMarker/Undefined", "90,90,90"},
    {"PreDefinedMarker/Impedance", "88,205,255"},
    {"UserMarkerTypes/Sources", "200,125,125"},
    {"ITMed/annotation", "90,90,90"},
    {"ITMed/external marker", "90,90,90"},
    {"EMS/FreeText", "90,90,90"},
    {"Micromed/Note", "90,90,90"},
    {"Micromed/Flag", "90,90,90"},
    {"Micromed/DVideo", "90,90,90"},
    {"Micromed/EventA", "90,90,90"},
    {"Micromed/EventB", "90,90,90"},
    {"Micromed/Trigger", "90,90,90"},
    {"Micromed/Unknown", "90,90,90"},
    {"XLTEK/Custom note", "90,90,90"},
    {"EDF/EDF Annotation", "90,90,90"},
    {"DICOM/DICOM note", "90,90,90"},
    {"NihonKohden/Events", "90,90,90"},
};

// The selection type of each marker type above, in the same order.
const char *const markerSelectionDefaults[] = {
    "allChannels", "allChannels", "allChannels", "allChannels", "allChannels", "allChannels",
    "allChannels", "allChannels", "allChannels", "allChannels", "allChannels", "allChannels",
    "allChannels", "allChannels", "allChannels__;__S", "allChannels__;__a", "allChannels__;__e",
    "allChannels__;__F", "allChannels__;__N", "allChannels__;__F", "allChannels__;__V",
    "allChannels__;__A", "allChannels__;__B", "allChannels__;__T", "allChannels__;__U",
    "allChannels__;__C", "allChannels__;__E", "allChannels__;__D", "allChannels__;__E",
};
// The lengths are compared, not the pairing: two swapped entries still compile and give each type
// the other's selection.
static_assert(sizeof(markerTypeDefaults) / sizeof(markerTypeDefaults[0])
                  == sizeof(markerSelectionDefaults) / sizeof(markerSelectionDefaults[0]),
              "every marker type has its selection type");

// The filter limits carry their unit in the text ("0.5 Hz"), while the player steps are bare
// numbers. An empty value is handed to the store like any other default.
const DefaultEntry userSettingDefaults[] = {
    {"UserSettings/geometry", ""},
    {"UserSettings/windowState", ""},
    {"UserSettings/LastOpenPath", ""},
    {"UserSettings/DefaultPlotSettings/DefaultColorsOn", ""},
    {"UserSettings/DefaultPlotSettings/DefaultFilters/HighPassFilter", "0.5 Hz"},
    {"UserSettings/DefaultPlotSettings/DefaultFilters/LowPassFilter", "70.0 Hz"},
    {"UserSettings/DefaultPlotSettings/DefaultFilters/NotchFilter", "on"},
    {"UserSettings/DefaultPlotSettings/DefaultMontage", "Longitudinal L-R"},
    {"UserSettings/TypeFilters", "All types"},
    {"UserSettings/EEGPlayerSettings/EEGPlayerBtnInSeconds", "1"},
    {"UserSettings/EEGPlayerSettings/EEGPlayerFastBackwardBtnInSeconds", "3"},
    {"UserSettings/EEGPlayerSettings/EEGPlayerFastForwardBtnInSeconds", "3"},
    {"UserSettings/EEGPlayerSettings/EEGPlayerSlowBackwardBtnInSeconds", "5"},
    {"UserSettings/EEGPlayerSettings/EEGPlayerSlowForwardBtnInSeconds", "5"},
};

// The common defaults are split into two tables because the stored database profiles, one of which
// needs a folder known only at run time, are written between them.
const DefaultEntry commonHeadDefaults[] = {
    {"Dorirazedud/autoStartUp", "true"},
    {"Dorirazedud/isLocal", "true"},
    {"Dorirazedud/hostname", "127.0.0.1"},
    {"Dorirazedud/port", "7000"},
    {"DatabaseConfig/connectionName", "GUI"},
    {"DatabaseConfig/storageMode", ""},
    {"DatabaseConfig/DatabaseDriver", "QIBASE"},
    {"DatabaseConfig/DatabaseHostname", ""},
    {"DatabaseConfig/DatabasePort", ""},
    {"DatabaseConfig/DatabaseName", "quorvex_V2_1.FDB"},
    {"DatabaseConfig/DatabaseUser", ""},
    {"DatabaseConfig/DatabasePassword", ""},
    {"DatabaseConfig/DatabaseLocation", ""},
    {"DatabaseConfig/TrustServerCertificate", "false"},
};

const DefaultEntry commonTailDefaults[] = {
    {"PlotConfig/DownSamplingEnabled", "1"},
    {"PlotConfig/DefaultElectrodeType/ElectrodeType", "EEG"},
    {"PlotConfig/DefaultElectrodeType/yscaleVal", "70"},
    {"PlotConfig/MaximumChannelAllocation", "260"},
    {"PlotConfig/MarkerAlphaValues/DefaultMarkerState", "160"},
    {"PlotConfig/MarkerAlphaValues/SpecialMarkerState", "60"},
};

// The last part of each stored profile's key. writeCommonConfigDefaults matches this list by index
// with its values array, so the order, the length of both arrays and the loop bound of 10 have to
// change together.
const char *const storedMembers[] = {"connectionName", "storageMode", "DatabaseDriver", "DatabaseHostname",
                                     "DatabasePort", "DatabaseName", "DatabaseUser", "DatabasePassword",
                                     "DatabaseLocation", "TrustServerCertificate"};

// The table arrives as a bare pointer, so count has to be its true number of entries. Keys are
// offered to the store in table order.
void setDefaults(EncryptedJsonSettings &settings, const DefaultEntry *entries, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        settings.setDefaultValue(QString::fromUtf8(entries[i].key), QString::fromUtf8(entries[i].value));
}

}  // namespace

void ORVViewerApp::writeViewerUserDefaults()
{
    // A file that does not decipher with the current keys is moved aside by the store when the
    // defaults are written (EncryptedJsonSettings), never overwritten.
    EncryptedJsonSettings settings(userConfigFilePath(QStringLiteral("ORVViewer_V2_1")));
    // One count serves both marker tables; the assertion above is what allows the loop to index
    // the selection table with it.
    const size_t types = sizeof(markerTypeDefaults) / sizeof(markerTypeDefaults[0]);
    for (size_t i = 0; i < types; ++i) {
        // Each marker type becomes two keys. For i = 14 they are
        // "MarkerTypes/UserMarkerTypes/Sources/Color" with "200,125,125" and
        // "MarkerTypes/UserMarkerTypes/Sources/SelectionType" with "allChannels__;__S".
        const QString base = QStringLiteral("MarkerTypes/") + QString::fromUtf8(markerTypeDefaults[i].key);
        settings.setDefaultValue(base + QStringLiteral("/Color"), QString::fromUtf8(markerTypeDefaults[i].value));
        settings.setDefaultValue(base + QStringLiteral("/SelectionType"),
                                 QString::fromUtf8(markerSelectionDefaults[i]));
    }
    setDefaults(settings, userSettingDefaults, sizeof(userSettingDefaults) / sizeof(userSettingDefaults[0]));
}

// Offers the defaults in the order language, head table, stored database profiles, tail table. The
// result is true on every path.
bool ORVViewerApp::writeCommonConfigDefaults()
{
    EncryptedJsonSettings settings(machineSettingsFilePath(QStringLiteral("CommonConfig_V2_1")));
    const QString english = QStringLiteral("Localisation/isEnglish");
    const QString german = QStringLiteral("Localisation/isGerman");
    // The system language counts only while neither flag exists. German gives isEnglish "false"
    // and isGerman "true"; every other language is treated as English.
    if (!settings.contains(english) && !settings.contains(german)) {
        const bool isGermanSystem = QLocale::system().language() == QLocale::German;
        settings.setDefaultValue(english, isGermanSystem ? QStringLiteral("false") : QStringLiteral("true"));
        settings.setDefaultValue(german, isGermanSystem ? QStringLiteral("true") : QStringLiteral("false"));
    } else {
        // At least one flag is present and stays as it is. These calls can only add the missing
        // one, with a fixed value that does not depend on the system language.
        settings.setDefaultValue(english, QStringLiteral("true"));
        settings.setDefaultValue(german, QStringLiteral("false"));
    }
    setDefaults(settings, commonHeadDefaults, sizeof(commonHeadDefaults) / sizeof(commonHeadDefaults[0]));

    const QString orvFolder = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1"));
    // Holds what differs between the stored profiles. The remaining members get the same value in
    // each of them.
    struct Profile
    {
        const char *name;
        const char *driver;
        const char *port;
        const char *databaseName;
        bool withLocation;
    };
    const Profile profiles[] = {{"StoredConfigFirebird", "QIBASE", "", "quorvex_V2_1.FDB", true},
                                {"StoredConfigMySQL", "QMYSQL", "3306", "", false},
                                {"StoredConfigMSSQL", "ODBC", "", "", false}};
    for (const Profile &profile : profiles) {
        // The order is that of storedMembers: index 2 is the driver, 4 the port, 5 the database
        // name and 8 the location. For the MySQL profile, m = 4 therefore writes "3306" to
        // "DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort".
        const QString values[] = {QStringLiteral("GUI"),
                                  QString(),
                                  QString::fromUtf8(profile.driver),
                                  QString(),
                                  QString::fromUtf8(profile.port),
                                  QString::fromUtf8(profile.databaseName),
                                  QString(),
                                  QString(),
                                  profile.withLocation ? orvFolder : QString(),
                                  QStringLiteral("false")};
        // QString() is null and not merely empty, so it is exchanged for an empty literal here and
        // the store receives non-null text for each member.
        for (int m = 0; m < 10; ++m)
            settings.setDefaultValue(QStringLiteral("DatabaseStoredConfigs/") + QString::fromUtf8(profile.name)
                                         + QLatin1Char('/') + QString::fromUtf8(storedMembers[m]),
                                     values[m].isNull() ? QStringLiteral("") : values[m]);
    }
    setDefaults(settings, commonTailDefaults, sizeof(commonTailDefaults) / sizeof(commonTailDefaults[0]));
    return true;
}
