/*
 * Reads an XML list of studies into nested study, series and object records, and along the way
 * sorts the usable file paths by modality into four maps keyed by study UID. parseXML() empties
 * and refills those maps, and the getters then answer from them through filesOfStudy(), so their
 * results belong to the latest parse. A path that fails isUsableStudyPath() is kept out of the
 * maps with a warning, but stays in its object record and does not fail the parse.
 */
#include "ZELXMLParser.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QtDebug>

namespace {

// Used when the root element is absent or has another name; errors found further inside are logged
// with the reader's own text.
const char kParseError[] = "ZELXMLParser::parseXML : error while parsing ZEL XML message.";

// Where a text element's value goes, by the element's name at its level.
QString *studyField(s_ZEL_StudyInfo &s, const QStringRef &name)
{
    // Names are compared case-sensitively. A null result tells the caller that the element is none
    // of these, so that it can try others or skip it.
    if (name == QLatin1String("StudyInstanceUID")) return &s.StudyInstanceUID;
    if (name == QLatin1String("StudyCreationDate")) return &s.StudyCreationDate;
    if (name == QLatin1String("StudyProcedure")) return &s.StudyProcedure;
    if (name == QLatin1String("StudyPhysician")) return &s.StudyPhysician;
    if (name == QLatin1String("StudyComment")) return &s.StudyComment;
    return nullptr;
}

// Kept apart from studyField() because these names count only inside Patient-data; directly under
// Study they are skipped.
QString *patientField(s_ZEL_StudyInfo &s, const QStringRef &name)
{
    if (name == QLatin1String("SAPPatientID")) return &s.SAPPatientID;
    if (name == QLatin1String("KISAID")) return &s.KISAID;
    if (name == QLatin1String("LastName")) return &s.LastName;
    if (name == QLatin1String("FirstName")) return &s.FirstName;
    if (name == QLatin1String("Sex")) return &s.Sex;
    if (name == QLatin1String("BirthDate")) return &s.BirthDate;
    if (name == QLatin1String("SVNR")) return &s.SVNR;
    return nullptr;
}

// Walks the children of the current element; handle() is called for every child start element
// and must consume it (read its text, recurse, or skip it).
template <typename Handler>
void eachChild(QXmlStreamReader &reader, Handler handle)
{
    // The loop ends at the parent's end tag or on a reader error. If handle() left an element
    // unread, that element's children would arrive here as if they were siblings, and its end tag
    // would end the loop too early.
    while (reader.readNextStartElement())
        handle();
}

}  // namespace

ZELXMLParser::ZELXMLParser() = default;

ZELXMLParser::~ZELXMLParser() = default;

// On false, reason says which check failed; on true it is empty. The text checks come first, so
// the file system is asked only about absolute, clean paths without control characters.
bool ZELXMLParser::isUsableStudyPath(const QString &path, QString &reason)
{
    reason.clear();
    if (path.isEmpty()) {
        reason = QStringLiteral("empty path");
        return false;
    }
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control) {
            reason = QStringLiteral("control character in path");
            return false;
        }
    }
    if (!QDir::isAbsolutePath(path)) {
        reason = QStringLiteral("path is not absolute");
        return false;
    }
    // cleanPath() resolves the path as text only: "/data/a/../b" becomes "/data/b", differs from
    // the input and is refused rather than silently corrected.
    if (QDir::cleanPath(path) != path) {
        reason = QStringLiteral("path is not in its clean form (\".\", \"..\" or repeated separators)");
        return false;
    }
    const QFileInfo info(path);
    // A directory exists but is no file, so it is refused with the same reason.
    if (!info.exists() || !info.isFile()) {
        reason = QStringLiteral("no such file");
        return false;
    }
    return true;
}

// Appends to studies without clearing it. When false is returned for an error inside the list,
// studies and the maps may already hold what was read up to that point, so the caller has to go by
// the result.
bool ZELXMLParser::parseXML(QString xmlText, std::vector<s_ZEL_StudyInfo> &studies)
{
    // The text is already decoded from the file: read from the text itself, the reader keeps its
    // characters and ignores the encoding the declaration names (read from bytes, it would decode
    // them a second time by that name, "Müller" becoming "MÃ¼ller" and a path no file).
    QXmlStreamReader reader(xmlText);
    // Cleared before the first check, so that even a text refused at its root leaves no lists from
    // an earlier parse.
    eegFilesByStudy.clear();
    ecgFilesByStudy.clear();
    emgFilesByStudy.clear();
    xcFilesByStudy.clear();

    if (!reader.readNextStartElement() || reader.name() != QLatin1String("ZelStudyList")) {
        qCritical().noquote() << kParseError;
        return false;
    }

    // Files a path under the study's UID as read so far, in the map of the serie's modality; "eeg"
    // and "EEG" count alike. Any other modality is passed over without a warning. Paths keep the
    // order of the text, and one given twice is listed twice.
    auto fileUnder = [&](const s_ZEL_StudyInfo &study, const s_ZEL_SeriesInfo &serie, const QString &path) {
        std::map<QString, QStringList> *map = nullptr;
        if (serie.Modality.compare(QLatin1String("EEG"), Qt::CaseInsensitive) == 0)
            map = &eegFilesByStudy;
        else if (serie.Modality.compare(QLatin1String("ECG"), Qt::CaseInsensitive) == 0)
            map = &ecgFilesByStudy;
        else if (serie.Modality.compare(QLatin1String("EMG"), Qt::CaseInsensitive) == 0)
            map = &emgFilesByStudy;
        else if (serie.Modality.compare(QLatin1String("XC"), Qt::CaseInsensitive) == 0)
            map = &xcFilesByStudy;
        if (!map)
            return;
        QString reason;
        if (!isUsableStudyPath(path, reason)) {
            qWarning().noquote() << "ZELXMLParser::parseXML : file of study " + study.StudyInstanceUID
                                        + " not used (" + reason + "): " + path;
            return;
        }
        (*map)[study.StudyInstanceUID].append(path);
    };

    // Each nested handler consumes its whole element, and unknown elements are skipped with all
    // their content, so additional elements in the list do not disturb the parse.
    eachChild(reader, [&] {
        if (reader.name() != QLatin1String("Studies")) {
            reader.skipCurrentElement();
            return;
        }
        eachChild(reader, [&] {
            if (reader.name() != QLatin1String("Study")) {
                reader.skipCurrentElement();
                return;
            }
            // The record is added before its content is read, so an empty Study element still
            // yields an entry with empty fields.
            studies.emplace_back();
            eachChild(reader, [&] {
                // The reference holds while this element is read: studies grows only when the next
                // Study begins.
                s_ZEL_StudyInfo &study = studies.back();
                if (QString *field = studyField(study, reader.name())) {
                    *field = reader.readElementText();
                } else if (reader.name() == QLatin1String("Patient-data")) {
                    eachChild(reader, [&] {
                        if (QString *f = patientField(studies.back(), reader.name()))
                            *f = reader.readElementText();
                        else
                            reader.skipCurrentElement();
                    });
                } else if (reader.name() == QLatin1String("Series")) {
                    eachChild(reader, [&] {
                        if (reader.name() != QLatin1String("Serie")) {
                            reader.skipCurrentElement();
                            return;
                        }
                        studies.back().series.emplace_back();
                        eachChild(reader, [&] {
                            // Modality and the study's UID have to precede Objects in the text,
                            // because fileUnder() uses both as soon as a CompletePath has been
                            // read.
                            s_ZEL_SeriesInfo &serie = studies.back().series.back();
                            if (reader.name() == QLatin1String("SeriesInstanceUID")) {
                                serie.SeriesInstanceUID = reader.readElementText();
                            } else if (reader.name() == QLatin1String("Modality")) {
                                serie.Modality = reader.readElementText();
                            } else if (reader.name() == QLatin1String("Objects")) {
                                eachChild(reader, [&] {
                                    if (reader.name() != QLatin1String("Object")) {
                                        reader.skipCurrentElement();
                                        return;
                                    }
                                    serie.objects.emplace_back();
                                    eachChild(reader, [&] {
                                        s_ZEL_ObjectInfo &object = serie.objects.back();
                                        if (reader.name() == QLatin1String("SopInstanceUID")) {
                                            object.SopInstanceUID = reader.readElementText();
                                        } else if (reader.name() == QLatin1String("SopClassUID")) {
                                            object.SopClassUID = reader.readElementText();
                                        } else if (reader.name() == QLatin1String("CompletePath")) {
                                            object.CompletePath = reader.readElementText();
                                            // After an error the text read may be only part of the
                                            // path, so it is not filed.
                                            if (!reader.hasError())
                                                fileUnder(studies.back(), serie, object.CompletePath);
                                        } else {
                                            reader.skipCurrentElement();
                                        }
                                    });
                                });
                            } else {
                                reader.skipCurrentElement();
                            }
                        });
                    });
                } else {
                    reader.skipCurrentElement();
                }
            });
        });
    });

    // One check at the end is enough: after an error readNextStartElement() returns false, which
    // ends all the nested loops.
    if (reader.hasError()) {
        qCritical().noquote() << QStringLiteral("ZELXMLParser::parseXML : error while parsing ZEL XML message. Error string: ")
                                     + reader.errorString();
        return false;
    }
    return true;
}

// An empty UID picks the first key in the map's string order, not the first study in the text: of
// "1.9" and "1.10" it takes "1.10". For an unknown UID, operator[] adds an empty list and returns
// it, which is why the map is not const.
QStringList ZELXMLParser::filesOfStudy(std::map<QString, QStringList> &map, const QString &studyUID)
{
    if (studyUID.isEmpty())
        return map.empty() ? QStringList() : map.begin()->second;
    return map[studyUID];
}

// Like the three getters below, returns an empty list if nothing was filed for its modality.
QStringList ZELXMLParser::getEEGFilesOfStudy(QString studyUID)
{
    return filesOfStudy(eegFilesByStudy, studyUID);
}

QStringList ZELXMLParser::getECGFilesOfStudy(QString studyUID)
{
    return filesOfStudy(ecgFilesByStudy, studyUID);
}

QStringList ZELXMLParser::getEMGFilesOfStudy(QString studyUID)
{
    return filesOfStudy(emgFilesByStudy, studyUID);
}

QStringList ZELXMLParser::getXCFilesOfStudy(QString studyUID)
{
    return filesOfStudy(xcFilesByStudy, studyUID);
}
