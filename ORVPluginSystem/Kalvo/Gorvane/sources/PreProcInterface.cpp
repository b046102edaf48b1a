/*
 * Wires the review window to two workers with signals and slots and relays between them. The
 * constructor connects to the window by signature text; slotInitPreProc, run on sigInitPreProc,
 * creates the workers, connects them and starts their initialisation. After that a request slot
 * re-emits its arguments as a signal for one worker, and the worker's answer returns to the window
 * the same way. Two flags join the workers' separate init reports into one signal, and
 * slotFinishPreProc deletes the workers and ends the event loop.
 */
#include "PreProcInterface.h"

#include <QDebug>

#include <new>

void PreProcInterface::registerMetaTypes()
{
    // A queued connection copies its arguments by type name, so each text must match the name in
    // the normalized signal signature: "const DBConnectionArgs &" is looked up as
    // "DBConnectionArgs". Without the registration Qt refuses to queue the call. Registering a
    // type again does no harm.
    qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<s_channelSetup>("s_channelSetup");
    qRegisterMetaType<QList<s_spikeStatistic>>("QList<s_spikeStatistic>");
}

// The QThread base gets no parent because Qt refuses to move an object that has one into another
// thread.
PreProcInterface::PreProcInterface(QObject *window) : QThread(nullptr), window(window)
{
    registerMetaTypes();
    // The window is known only as a QObject, so the connections go by signature text and a
    // mismatch shows at run time, not when compiling. The chain stops at the first failure, and a
    // null window fails it at once. Whether a call is queued is decided at each emit, so
    // connections made before the move to the thread still work across it.
    const bool connected =
        window &&
        connect(window, SIGNAL(sigInitPreProc(int, const DBConnectionArgs &, QString)), this,
                SLOT(slotInitPreProc(int, const DBConnectionArgs &, QString))) &&
        connect(window, SIGNAL(sigDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool, QString)), this,
                SLOT(slotDoPreProcSpikeEEG(float, float, int, bool, bool, float, float, bool, QString))) &&
        connect(window, SIGNAL(sigDoPreProcStatistics(float, float)), this,
                SLOT(slotDoPreProcStatistics(float, float))) &&
        connect(window, SIGNAL(sigFinishPreProc()), this, SLOT(slotFinishPreProc())) &&
        connect(this, SIGNAL(sigInitFinished()), window, SLOT(slotInitFinished())) &&
        connect(this, SIGNAL(sigError(int, QString)), window, SLOT(slotError(int, QString))) &&
        connect(this, SIGNAL(sigPreProcSpikeEEGFinished(int, QVector<int>, float, QVector<double>, s_channelSetup)),
                window, SLOT(slotPreProcSpikeEEGFinished(int, QVector<int>, float, QVector<double>, s_channelSetup))) &&
        connect(this, SIGNAL(sigPreProcStatisticsFinished(QList<s_spikeStatistic>)), window,
                SLOT(slotPreProcStatisticsFinished(QList<s_spikeStatistic>)));
    if (!connected)
        throw std::runtime_error("Unsuccessful operation in PreProcInterface::PreProcInterface.");
}

PreProcInterface::~PreProcInterface()
{
    // Both pointers are already null after slotFinishPreProc, which makes these deletes do
    // nothing; they matter when that slot never ran.
    delete preProcSpikeEEG;
    delete preProcStatistics;
}

void PreProcInterface::slotInitPreProc(int sessionsWorkedUpID, const DBConnectionArgs &connectionArgs,
                                       QString connectionBaseName)
{
    // Created here and not in the constructor, so that the worker belongs to the thread that runs
    // this slot.
    preProcSpikeEEG = new (std::nothrow) PreProcSpikeEEG();
    if (!preProcSpikeEEG) {
        qCritical().noquote() << "PreProcInterface::slotInitPreProc - object PreProcSpikeEEG could not be allocated.";
        emit sigError(0, QStringLiteral("Unable to instantiate PreProcSpikeEEG object"));
        return;
    }
    bool connected =
        connect(this, &PreProcInterface::sigInitPreProcSpikeEEG, preProcSpikeEEG,
                &PreProcSpikeEEG::slotInitPreProcSpikeEEG) &&
        connect(this, &PreProcInterface::sigDoPreProcSpikeEEG, preProcSpikeEEG, &PreProcSpikeEEG::slotDoPreProcSpikeEEG) &&
        connect(preProcSpikeEEG, &PreProcSpikeEEG::sigErrorPreProcSpikeEEG, this,
                &PreProcInterface::slotErrorPreProcSpikeEEG) &&
        connect(preProcSpikeEEG, &PreProcSpikeEEG::sigInitPreProcSpikeEEGFinished, this,
                &PreProcInterface::slotInitPreProcSpikeEEGFinished) &&
        connect(preProcSpikeEEG, &PreProcSpikeEEG::sigPreProcSpikeEEGFinished, this,
                &PreProcInterface::slotPreProcSpikeEEGFinished);

    preProcStatistics = new (std::nothrow) PreProcStatistics();
    if (!preProcStatistics) {
        qCritical().noquote() << "PreProcInterface::slotInitPreProc - object PreProcStatistics could not be allocated.";
        emit sigError(0, QStringLiteral("Unable to instantiate PreProcStatistics object"));
        return;
    }
    // Testing `connected` first skips this group when an earlier connection failed, so the one
    // check below covers both workers.
    connected = connected &&
                connect(this, &PreProcInterface::sigInitPreProcStatistics, preProcStatistics,
                        &PreProcStatistics::slotInitPreProcStatistics) &&
                connect(this, &PreProcInterface::sigDoPreProcStatistics, preProcStatistics,
                        &PreProcStatistics::slotDoPreProcStatistics) &&
                connect(preProcStatistics, &PreProcStatistics::sigErrorPreProcStatistics, this,
                        &PreProcInterface::slotErrorPreProcStatistics) &&
                connect(preProcStatistics, &PreProcStatistics::sigInitPreProcStatisticsFinished, this,
                        &PreProcInterface::slotInitPreProcStatisticsFinished) &&
                connect(preProcStatistics, &PreProcStatistics::sigPreProcStatisticsFinished, this,
                        &PreProcInterface::slotPreProcStatisticsFinished);
    // Returning here means that neither worker is initialised, so sigInitFinished does not follow.
    if (!connected) {
        qCritical().noquote() << "PreProcInterface::slotInitPreProc - Not all signal/slot connection successful.";
        emit sigError(0, QStringLiteral("Not all signal/slot connection successful."));
        return;
    }
    emit sigInitPreProcSpikeEEG(sessionsWorkedUpID, connectionArgs, connectionBaseName);
    emit sigInitPreProcStatistics(sessionsWorkedUpID, connectionArgs, connectionBaseName);
}

void PreProcInterface::slotDoPreProcSpikeEEG(float beginReviewTimeRange, float endReviewTimeRange, int spikeCluster,
                                             bool clarvo, bool notch, float hp, float lp, bool averaged,
                                             QString montage)
{
    // Before slotInitPreProc has connected a worker, or after slotFinishPreProc has deleted it,
    // this signal has no receiver and the request is dropped without an answer.
    emit sigDoPreProcSpikeEEG(beginReviewTimeRange, endReviewTimeRange, spikeCluster, clarvo, notch, hp, lp, averaged,
                              montage);
}

void PreProcInterface::slotDoPreProcStatistics(float beginReviewTimeRange, float endReviewTimeRange)
{
    emit sigDoPreProcStatistics(beginReviewTimeRange, endReviewTimeRange);
}

void PreProcInterface::slotFinishPreProc()
{
    // The workers' database connections belong to this thread: they close here, before the
    // thread ends, rather than later from the window's thread.
    delete preProcSpikeEEG;
    // Cleared so that the destructor does not delete the worker a second time.
    preProcSpikeEEG = nullptr;
    delete preProcStatistics;
    preProcStatistics = nullptr;
    // Takes effect once this slot has returned to the event loop, which the inherited run()
    // executes.
    quit();
}

void PreProcInterface::slotErrorPreProcSpikeEEG(int severity, QString description)
{
    emit sigError(severity, description);
}

void PreProcInterface::slotInitPreProcSpikeEEGFinished()
{
    spikeEEGInitFinished = true;
    // Whichever worker reports second sends the signal. If the spike EEG comes first,
    // statisticsInitFinished is still false and nothing is sent; the statistics slot then finds
    // spikeEEGInitFinished set and emits.
    if (statisticsInitFinished)
        emit sigInitFinished();
}

void PreProcInterface::slotPreProcSpikeEEGFinished(int samplesPerSpike, QVector<int> spikesResultIDs,
                                                   float samplesPerSecond, QVector<double> data,
                                                   s_channelSetup channelSetup)
{
    emit sigPreProcSpikeEEGFinished(samplesPerSpike, spikesResultIDs, samplesPerSecond, data, channelSetup);
}

void PreProcInterface::slotErrorPreProcStatistics(int severity, QString description)
{
    // Both workers' errors leave through the same signal, so only the description can tell the
    // window which one failed.
    emit sigError(severity, description);
}

void PreProcInterface::slotInitPreProcStatisticsFinished()
{
    statisticsInitFinished = true;
    if (spikeEEGInitFinished)
        emit sigInitFinished();
}

void PreProcInterface::slotPreProcStatisticsFinished(QList<s_spikeStatistic> spikeStatistics)
{
    emit sigPreProcStatisticsFinished(spikeStatistics);
}
