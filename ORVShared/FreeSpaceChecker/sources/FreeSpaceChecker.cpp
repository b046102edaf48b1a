#include "FreeSpaceChecker.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QStorageInfo>
#include <QWidget>

#include <cstdlib>
#include <limits>
#include <sys/statvfs.h>

FreeSpaceChecker *FreeSpaceChecker::instance = nullptr;
bool FreeSpaceChecker::silent = false;

namespace {

bool storageProbe(const QString &path, qint64 &bytesAvailable)
{
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady()) return false;
    // QStorageInfo multiplies the free blocks by the block size and hands the product over as a
    // qint64, which turns negative for a volume beyond 8 EiB (network and FUSE file systems that
    // set no real limit report such sizes) and would read as a full drive. The figure is taken
    // from the volume here instead, capped at the largest qint64.
    struct statvfs volume;
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0) return false;
    const unsigned long long blockSize = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
    const unsigned long long most = std::numeric_limits<qint64>::max();
    const unsigned long long blocks = volume.f_bavail;
    // A volume without any size (ramfs, a tmpfs mounted without a limit) reports no free blocks
    // because it has no limit to run out of, not because it is full.
    if (volume.f_blocks == 0)
        bytesAvailable = qint64(most);
    else
        bytesAvailable = blockSize && blocks > most / blockSize ? qint64(most) : qint64(blocks * blockSize);
    return true;
}

void messageBoxPresenter(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    // Without a screen (a program run headless, as the hub and the plug-ins may be) nobody could
    // close the box, and its event loop would hold the program's start for good: the log and the
    // error output carry the text instead.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        if (icon == QMessageBox::Critical)
            qCritical("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
        else
            qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void exitProcess(int exitCode)
{
    std::exit(exitCode);
}

FreeSpaceChecker::VolumeProbe &volumeProbe()
{
    static FreeSpaceChecker::VolumeProbe probe = storageProbe;
    return probe;
}

FreeSpaceChecker::BoxPresenter &boxPresenter()
{
    static FreeSpaceChecker::BoxPresenter presenter = messageBoxPresenter;
    return presenter;
}

FreeSpaceChecker::ProcessTerminator &processTerminator()
{
    static FreeSpaceChecker::ProcessTerminator terminator = exitProcess;
    return terminator;
}

QString lowSpaceText(const QString &folder, const char *limitMb)
{
    return QStringLiteral("Free space on drive where the application is located ('") + folder
           + QStringLiteral("') is below ") + QLatin1String(limitMb) + QStringLiteral(" MB. Please free some space!");
}

}  // namespace

FreeSpaceChecker::VolumeProbe FreeSpaceChecker::setVolumeProbe(VolumeProbe probe)
{
    VolumeProbe previous = volumeProbe();
    volumeProbe() = probe ? std::move(probe) : VolumeProbe(storageProbe);
    return previous;
}

FreeSpaceChecker::BoxPresenter FreeSpaceChecker::setBoxPresenter(BoxPresenter presenter)
{
    BoxPresenter previous = boxPresenter();
    boxPresenter() = presenter ? std::move(presenter) : BoxPresenter(messageBoxPresenter);
    return previous;
}

FreeSpaceChecker::ProcessTerminator FreeSpaceChecker::setProcessTerminator(ProcessTerminator terminator)
{
    ProcessTerminator previous = processTerminator();
    processTerminator() = terminator ? std::move(terminator) : ProcessTerminator(exitProcess);
    return previous;
}

FreeSpaceChecker::FreeSpaceChecker(QObject *parent) : QTimer(parent), parentWidget(parent) {}

FreeSpaceChecker::~FreeSpaceChecker()
{
    // The parent may delete the watch before deleteInstance is called.
    if (instance == this) instance = nullptr;
}

FreeSpaceChecker *FreeSpaceChecker::getInstance(QObject *parent, bool silentMode)
{
    if (!instance) {
        instance = new FreeSpaceChecker(parent);
        instance->start(checkIntervalMs);
    }
    silent = silentMode;
    FreeSpaceChecker *const checker = instance;
    checker->timerEvent(nullptr);
    // The check may have shown a box whose event loop deleted the watch.
    return instance;
}

void FreeSpaceChecker::deleteInstance()
{
    if (!instance) return;
    FreeSpaceChecker *const checker = instance;
    instance = nullptr;
    checker->stop();
    delete checker;
}

void FreeSpaceChecker::timerEvent(QTimerEvent *)
{
    if (criticalBoxOpen) return;

    const QString folder = QCoreApplication::applicationDirPath();
    qint64 available = 0;
    if (!volumeProbe()(folder, available)) {
        const QString message =
            QStringLiteral("FreeSpaceChecker: Error by receiving disk information about root path: ") + folder;
        qCritical("%s", qUtf8Printable(message));
        return;
    }

    QWidget *const boxParent = qobject_cast<QWidget *>(parentWidget);
    const QString displayName = QGuiApplication::applicationDisplayName();
    // The boxes run their own event loop, in which the watch may be deleted.
    QPointer<FreeSpaceChecker> self(this);

    bool state = false;
    if (available < criticalLimit) {
        if (!silent) {
            criticalBoxOpen = true;
            boxPresenter()(QMessageBox::Critical, boxParent, displayName,
                           lowSpaceText(folder, "1024") + QStringLiteral(" ") + displayName
                               + QStringLiteral(" will finish now."));
            processTerminator()(-1);
            // Only reached when the process was not ended (a replaced terminator).
            if (self) criticalBoxOpen = false;
            return;
        }
    } else if (available < warningLimit) {
        if (!silent && !warned) {
            // Set before the box opens: checks that come due while it is shown stay quiet.
            warned = true;
            boxPresenter()(QMessageBox::Warning, boxParent, displayName, lowSpaceText(folder, "3072"));
            if (!self) return;
        }
    } else {
        warned = false;
        state = true;
    }

    if (silent) {
        if (state != lastState) emit sig_sendFreeSpaceInfo(state);
        lastState = state;
    }
}

// The class is declared in header/, which automoc does not scan on its own.
#include "moc_FreeSpaceChecker.cpp"
