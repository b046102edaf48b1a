#pragma once
// Opening recordings through the loader in the tests, and the loader's private state where a
// test needs to set up a file table directly.
#include "EEGLoader.h"
#include "RecordingFixture.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <vector>

struct OpenResult
{
    int rc = 0;
    Rational::Rational<int> sps{0, 1};
    std::vector<QString> labels;
    std::vector<QString> references;
    std::vector<ElecType> types;
    boost::posix_time::ptime begin;
    boost::posix_time::ptime end;
    QMap<QString, QString> montages;
    QString error;
    QString message;
};

inline OpenResult openRecording(EEGLoader &loader, const QStringList &files, int session = -1, int patient = -1,
                                const DBConnectionArgs &args = DBConnectionArgs(), bool keepFileOpen = true,
                                bool followGrowth = false)
{
    OpenResult r;
    r.rc = loader.initSources(files, r.sps, r.labels, r.references, r.types, r.begin, r.end, r.montages, keepFileOpen,
                              0, followGrowth, r.error, r.message, args, session, patient);
    return r;
}

inline boost::posix_time::ptime at(const char *text)
{
    return boost::posix_time::time_from_string(text);
}

class EEGLoaderTestAccess
{
public:
    static std::map<int, s_FileInfo> &files(EEGLoader &loader) { return loader.files; }
    static const DataSet &dataSet(const EEGLoader &loader) { return loader.dataSet; }
    static const EEGLoader::Matrix &blockReliability(const EEGLoader &loader) { return loader.blockReliability; }
    static QStringList expandXltekStudy(const EEGLoader &loader, const QStringList &files)
    {
        return loader.expandXltekStudy(files);
    }
    static int assemble(EEGLoader &loader, QString &errorText)
    {
        OpenResult r;
        return loader.assemble(false, r.sps, r.labels, r.references, r.types, r.begin, r.end, r.montages, errorText);
    }
    // Watches the opened recording's growth as for a recording still being written by the
    // acquisition whose end the viewer asks for on its own (interface type "MOBERG"): the newest
    // file stays open on the end-time interface.
    static int watchEndAsForAGrowingRecording(EEGLoader &loader)
    {
        loader.interfaceType = QStringLiteral("MOBERG");
        loader.patientFinished = false;
        loader.endTimeDataIF.reset(new DataIF());
        return loader.openNewestOn(loader.endTimeDataIF, QStringLiteral("watchEndAsForAGrowingRecording: "));
    }
};
