#include "Lomvar.h"

#include "LomvarObject.h"

#include "AESKeys.h"
#include "AES_Encrypt.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A label longer than this is no electrode name; reading stops there even without a NUL.
constexpr size_t kMaxLabelBytes = 256;
constexpr int kMaxChannels = 1024;

// The installation's Resources folder: beside this library, never the host's current folder.
// The loader keeps the path the host loaded the library by, which may be relative; it is made
// absolute once, while the library is loaded, so that a host changing its working folder later
// still reads this installation's files.
QString libraryResourcesFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&seizureICUCreateLomvarObj), &info) != 0 && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(QStringLiteral("Resources"));
    return QString();
}

const QString kResourcesFolder = libraryResourcesFolder();

// Boost reads the time of day as a duration, so a field out of its range runs over into the one
// before it (25:00:00 becomes 01:00 of the next day, 08:75 09:15, -01:00 23:00 of the day
// before). The hours, minutes and seconds present must each be digits within their range; what
// follows the seconds (a fraction) is Boost's to read.
bool timeOfDayInRange(const std::string &time)
{
    static const int kLimits[] = {24, 60, 60};
    size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        size_t end = at;
        int value = 0;
        for (; end < time.size() && time[end] >= '0' && time[end] <= '9'; ++end)
            value = std::min(value * 10 + (time[end] - '0'), 1000);
        if (end == at || value >= kLimits[field]) return false;
        if (end == time.size() || time[end] != ':') return true;
        at = end + 1;
    }
    return true;
}

}  // namespace

unsigned char AES_Encrypt_Lib::keyByte(int i) const { return AESKeys::keyByte(AESKeys::Role::Result, i); }

Lomvar::Lomvar() : cavrelAlg(kResourcesFolder) {}

int Lomvar::initializeWrapper(const char **channelLabels, int channelCount, int samplesPerCycle, const char *startTime)
{
    initialised = false;
    if (!startTime || !channelLabels || channelCount <= 0 || channelCount > kMaxChannels) return -1;
    std::string text(startTime, strnlen(startTime, kMaxLabelBytes));
    if (text.size() <= 11) return -1;  // no time part after position 10
    text[10] = ' ';
    if (!timeOfDayInRange(text.substr(11))) return -1;
    boost::posix_time::ptime parsed;
    try {
        parsed = boost::posix_time::time_from_string(text);
    } catch (...) {
        return -1;
    }
    if (parsed.is_special()) return -1;
    startTimeValue = parsed;

    std::vector<std::string> labels;
    for (int i = 0; i < channelCount; ++i) {
        if (!channelLabels[i]) return -1;
        labels.emplace_back(channelLabels[i], strnlen(channelLabels[i], kMaxLabelBytes));
    }
    if (cavrelAlg.initialize(labels, samplesPerCycle, 0) != 0) return -1;
    blockStep = cavrelAlg.outputUnits();
    firstUnit = cavrelAlg.units_per_window() - cavrelAlg.delay_units();
    initialised = true;
    return 0;
}

QString Lomvar::timeText(const s_Cyple &position) const
{
    const double s = 0.5 * double(position.cycleNum)
                     + 0.5 * position.sampleOffset / double(position.samplesPerCycle ? position.samplesPerCycle : 1);
    const double whole = std::floor(s);
    const long long micro = static_cast<long long>((s - whole) * 1000000.0);
    const boost::posix_time::ptime t = startTimeValue + boost::posix_time::seconds(static_cast<long>(whole))
                                       + boost::posix_time::microseconds(micro);
    std::string iso = boost::posix_time::to_iso_extended_string(t);
    for (char &ch : iso)
        if (ch == 'T') ch = ' ';
        else if (ch == ',') ch = '.';
    return QString::fromStdString(iso);
}

QString Lomvar::writeResultXml(const CavrelAlgResult &result)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("getResult"));
    xml.writeAttribute(QStringLiteral("plugin"), QStringLiteral("Lomvar"));
    ++resultCounter;
    xml.writeStartElement(QStringLiteral("Marker"));
    xml.writeAttribute(QStringLiteral("Id"), QString::number(resultCounter));
    xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("SeizureICUResults-VeltriICU"));
    xml.writeEmptyElement(QStringLiteral("TimeIDx"));
    const qint64 blocksBefore = qint64(resultCounter - 1) + failedBlocks;
    xml.writeAttribute(QStringLiteral("idx"), QString::number(blocksBefore * blockStep + firstUnit));
    static const char *const kNames[] = {"SeizureProbability", "SeizureBurdenShortTime", "SeizureBurdenHourly"};
    for (size_t k = 0; k < 3 && k < result.series.size(); ++k) {
        QStringList values;
        for (float v : result.series[k]) values << QString::number(double(v), 'g', 6);
        xml.writeStartElement(QStringLiteral("Attribute"));
        xml.writeAttribute(QStringLiteral("name"), QLatin1String(kNames[k]));
        xml.writeCharacters(values.join(QLatin1Char(';')));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    for (const CavrelAlgEvent &e : result.events) {
        xml.writeStartElement(QStringLiteral("Marker"));
        xml.writeAttribute(QStringLiteral("Id"), QString::number(e.id));
        xml.writeAttribute(QStringLiteral("Type"), e.type == 1 ? QStringLiteral("Seizure ESE") : QStringLiteral("Seizure AC"));
        xml.writeEmptyElement(QStringLiteral("Period"));
        xml.writeAttribute(QStringLiteral("Begin"), timeText(e.begin));
        xml.writeAttribute(QStringLiteral("End"), timeText(e.end));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

int Lomvar::calculateWrapper(float *samples, int sampleCount, char **result, int *resultLength)
{
    if (resultLength) *resultLength = 0;
    if (result) *result = nullptr;
    if (!initialised) return -2;
    if (!result || !resultLength) return -1;
    const qint64 runsBefore = cavrelAlg.runCount();
    const CavrelAlgResult answer = cavrelAlg.calculate(samples, sampleCount);
    if (answer.status != 0) {
        failedBlocks += cavrelAlg.runCount() - runsBefore;
        return -1;
    }
    if (answer.series.empty() || answer.series.front().empty()) return 0;
    const QString xml = writeResultXml(answer);
    // Without a usable result key the text cannot be enciphered; an empty result would read as
    // "nothing new" to the host, so the block is reported as failed.
    if (!AESKeys::isUsable()) return -1;
    const QByteArray base64 = AES_Encrypt_Lib().encryptToBase64(xml).toUtf8();
    if (base64.isEmpty()) return -1;
    char *buffer = static_cast<char *>(std::malloc(size_t(base64.size())));
    if (!buffer) return -1;
    std::memcpy(buffer, base64.constData(), size_t(base64.size()));
    *result = buffer;
    *resultLength = base64.size();
    return 0;
}

QByteArray Lomvar::deviceIdentification()
{
    return QByteArrayLiteral("UDI-DI\n(01)\nUDI-PI\nSoftware Version (8012)") + QByteArrayLiteral("2.1.2") + "-"
           + QByteArrayLiteral("61927");
}

// No exception may reach the host: each export catches everything and answers with its
// failure code.
extern "C" {

void *seizureICUCreateLomvarObj(void)
{
    try {
        return new Lomvar();
    } catch (...) {
        return nullptr;
    }
}

void seizureICUDestroyLomvarObj(void *object)
{
    try {
        delete static_cast<Lomvar *>(object);
    } catch (...) {
    }
}

int seizureICUInitialize(void *object, const char **channelLabels, int channelCount, int samplesPerCycle,
                         const char *startTime)
{
    if (!object) return -1;
    try {
        return static_cast<Lomvar *>(object)->initializeWrapper(channelLabels, channelCount, samplesPerCycle, startTime);
    } catch (...) {
        return -1;
    }
}

int seizureICUCalculate(void *object, float *samples, int sampleCount, char **result, int *resultLength)
{
    if (!object) return -1;
    try {
        return static_cast<Lomvar *>(object)->calculateWrapper(samples, sampleCount, result, resultLength);
    } catch (...) {
        if (result) {
            std::free(*result);
            *result = nullptr;
        }
        if (resultLength) *resultLength = 0;
        return -1;
    }
}

int seizureICUReadUDI(char **text)
{
    if (!text) return -1;
    *text = nullptr;
    try {
        const QByteArray udi = Lomvar::deviceIdentification();
        char *buffer = static_cast<char *>(std::malloc(size_t(udi.size()) + 1));
        if (!buffer) return -1;
        std::memcpy(buffer, udi.constData(), size_t(udi.size()));
        buffer[udi.size()] = '\0';
        *text = buffer;
        return 0;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
