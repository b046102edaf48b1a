#pragma once
// ZELXMLParser: reads the study list a customer's hospital system hands the viewer in the ZEL
// running mode (root "ZelStudyList": studies, their patient data, series of one modality each,
// and the objects with the complete path of each file). It keeps per study the file paths by
// modality (EEG, ECG, EMG, XC), which the main window opens and passes to the review plug-in.
//
// The paths come from outside: a path is filed only when it is an absolute, clean path (no "."
// or ".." parts, no control characters) of an existing regular file; any other path is logged
// and stays only in its object record.
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

struct s_ZEL_ObjectInfo
{
    QString SopInstanceUID;
    QString SopClassUID;
    QString CompletePath;
};

struct s_ZEL_SeriesInfo
{
    QString SeriesInstanceUID;
    QString Modality;
    std::vector<s_ZEL_ObjectInfo> objects;
};

struct s_ZEL_StudyInfo
{
    QString StudyInstanceUID;
    QString StudyCreationDate;
    QString StudyProcedure;
    QString StudyPhysician;
    QString StudyComment;
    QString SAPPatientID;
    QString KISAID;
    QString LastName;
    QString FirstName;
    QString Sex;
    QString BirthDate;
    QString SVNR;
    std::vector<s_ZEL_SeriesInfo> series;
};

class ZELXMLParser : public QObject
{
    Q_OBJECT

public:
    ZELXMLParser();
    ~ZELXMLParser() override;

    // Appends one record per Study to studies and refills the four maps; false on a wrong root
    // element or an XML error (what was read before stays).
    bool parseXML(QString xmlText, std::vector<s_ZEL_StudyInfo> &studies);

    // The paths of one modality of a study; an empty UID gives the first entry in key order.
    QStringList getEEGFilesOfStudy(QString studyUID);
    QStringList getECGFilesOfStudy(QString studyUID);
    QStringList getEMGFilesOfStudy(QString studyUID);
    QStringList getXCFilesOfStudy(QString studyUID);

    // True when the path may be opened: absolute, clean, no control characters, an existing
    // regular file; otherwise false with the reason.
    static bool isUsableStudyPath(const QString &path, QString &reason);

    std::map<QString, QStringList> eegFilesByStudy;
    std::map<QString, QStringList> ecgFilesByStudy;
    std::map<QString, QStringList> emgFilesByStudy;
    std::map<QString, QStringList> xcFilesByStudy;

private:
    static QStringList filesOfStudy(std::map<QString, QStringList> &map, const QString &studyUID);
};
