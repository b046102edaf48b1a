// quorvexrecording: opens a recording through the recording data provider, the way a plot does
// (an opening request for one second of samples), and prints its channels, sampling rate, start,
// duration, its video files and the first samples. Usage: quorvexrecording FILE [FILE...]
//
// The program keeps only the plain application log, so recording paths (which usually carry the
// patient's name) are kept out of it.
#include "ApplicationLogger.h"
#include "EEGViewerProvider.h"
#include "FirebirdEnvironment.h"
#include "RecordingLogPaths.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

// Built on first use and shared by main and the lambdas, so their text keeps its order in one
// buffer. The buffer is separate from that of err(), so the two outputs need not interleave in the
// order in which they were written.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

}  // namespace

// Exit codes: 0 when the samples arrived and no error was reported after them, 1 when an error
// came last or no samples came, 2 when the log, the command line or the signal connections fail.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ApplicationLogger logger(QStringLiteral("quorvexrecording"));
    if (!logger.init(false)) {
        err() << "quorvexrecording: the application log could not be started\n";
        return 2;
    }
    RecordingLogPaths::setPathsInLog(false);
    QString firebirdProblem;
    // Not fatal: the problem is logged and the recording is still opened.
    if (!FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), firebirdProblem))
        qCritical().noquote() << QStringLiteral("quorvexrecording: ") + firebirdProblem;

    // No options are read: each argument after the program name is taken as a file.
    QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        err() << "usage: quorvexrecording FILE [FILE...]\n";
        return 2;
    }
    registerProviderMetaTypes();
    EEGViewerProvider &provider = Singleton<EEGViewerProvider>::instance();

    // Starts as failure, so a request that is answered by neither samples nor an error ends with
    // 1. The lambdas below hold this variable by reference and set it while the provider works.
    int result = 1;
    const auto onInitial = [&](ublas_matrix_fc data, Rational::Rational<int> sps, s_channelSetup setup,
                               std::vector<ElecType>, boost::posix_time::ptime start, boost::posix_time::ptime end,
                               FileMontagesMap montages, quint64) {
        std::vector<QString> labels;
        for (const s_channelGroup &group : setup.channelGroups)
            labels.insert(labels.end(), group.channelLabels.begin(), group.channelLabels.end());
        // Both parts are converted before the division, since dividing the integers would cut the
        // fraction off: 512/3 prints as 170.667, not 170.
        const double rate = static_cast<double>(sps.numerator()) / static_cast<double>(sps.denominator());
        out() << "Channels (" << labels.size() << "):";
        for (const QString &label : labels)
            out() << " " << label;
        out() << "\nReference: " << setup.referenceLabel << "\n";
        out() << "Sampling rate: " << sps.numerator() << "/" << sps.denominator() << " ("
              << QString::number(rate, 'f', 3) << " samples per second)\n";
        out() << "Start: " << QString::fromStdString(boost::posix_time::to_simple_string(start)) << "\n";
        out() << "End: " << QString::fromStdString(boost::posix_time::to_simple_string(end)) << "\n";
        // Counted in microseconds so that fractions of a second survive: 1500000 microseconds
        // print as 1.500000 s.
        const double seconds = static_cast<double>((end - start).total_microseconds()) / 1000000.0;
        out() << "Duration: " << QString::number(seconds, 'f', 6) << " s\n";
        out() << "Montages stored in the files: " << montages.size() << "\n";
        // At most five rows are printed: 256 rows read give "5 of 256", 3 give "3 of 3", and none
        // leaves only the heading.
        const size_t rows = std::min<size_t>(data.size1(), 5);
        out() << "First samples (" << rows << " of " << data.size1() << " rows read):\n";
        for (size_t r = 0; r < rows; ++r) {
            out() << "  " << r << ":";
            for (size_t c = 0; c < data.size2(); ++c)
                out() << " " << QString::number(static_cast<double>(data(r, c)), 'g', 8);
            out() << "\n";
        }
        result = 0;
    };
    // An error after the samples turns a success back into 1. Without a message the code stands
    // alone, with no colon after it.
    const auto onError = [&](int code, quint64, QString message) {
        err() << "quorvexrecording: error " << code << (message.isEmpty() ? QString() : QStringLiteral(": ") + message)
              << "\n";
        result = 1;
    };
    // A warning is only printed; the exit code stays as it is.
    const auto onWarning = [&](QString text) { err() << "quorvexrecording: warning: " << text << "\n"; };
    // Only the file name is printed: the folder usually carries the patient's name.
    const auto onVideos = [&](viewerVideoInfoVector videos) {
        out() << "Video files: " << videos.size() << "\n";
        for (const VideoInformation &v : videos)
            out() << "  " << v.fileName << " " << QString::fromStdString(boost::posix_time::to_simple_string(v.begin))
                  << " - " << QString::fromStdString(boost::posix_time::to_simple_string(v.end)) << "\n";
    };
    // Connected before the request, because a signal emitted with no receiver is lost. Main runs
    // no event loop, so the lambdas take effect only when called directly, during the provider
    // calls below.
    if (!QObject::connect(&provider, &EEGViewerProvider::sig_sendInitialData, &app, onInitial)
        || !QObject::connect(&provider, &EEGViewerProvider::sig_sendError, &app, onError)
        || !QObject::connect(&provider, &EEGViewerProvider::sig_showWarning, &app, onWarning)
        || !QObject::connect(&provider, &EEGViewerProvider::sig_patientVideoInformation, &app, onVideos)) {
        err() << "quorvexrecording: the provider's signals could not be connected\n";
        return 2;
    }

    out() << "Recording of " << files.size() << " file(s)\n";
    s_viewerparams request;
    // All files go into one request, as parts of one recording, not one request per file.
    request.files = files;
    request.samplesNeeded = -1;  // one second
    provider.slot_getData(request, 0);
    provider.slot_reset(0);
    // Flushed before result is returned, so the whole report is out when the caller sees the exit
    // code.
    out().flush();
    err().flush();
    return result;
}
