/*
 * Chooses and loads the reader library for a recording file. makeReader gets the fitting formats
 * from candidateFormats, which puts matches by content before matches by name, takes the first
 * whose library file is in the folder, and has loadLibrary resolve its create and destroy
 * functions. The reader comes back in a ReaderInstance, which ends by handing it to that same
 * library's destroy function. Resolved libraries are shared across the process in a table behind a
 * mutex.
 */
#include "ReaderLibraries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

namespace Nestrel {

namespace {

// How a format shows itself: a signature in the first bytes where the format has one, and the
// extensions (lower case, without dot) or the exact lower-case file name its files carry.
struct FormatRule
{
    const char *library;
    const char *interfaceType;
    bool (*signature)(const QByteArray &head);
    const char *extensions[3];
};

bool bsfSignature(const QByteArray &head)
{
    // A plain BSF file starts with the int32 -2; a zipped one is a ZIP archive (local file
    // header), and no other format of the system comes zipped.
    return head.startsWith(QByteArray("\xFE\xFF\xFF\xFF", 4)) ||
           head.startsWith(QByteArray("PK\x03\x04", 4));
}

bool hulvoSignature(const QByteArray &head) { return head.startsWith("V3.0"); }

bool zadozaSignature(const QByteArray &head)
{
    // The entry file is text whose Id line names the maker.
    return head.contains("ALPHA-TRACE-MEDICAL");
}

// The length 4 is needed because the first byte is zero and would otherwise end the string. The
// bytes 00 01 02 99, read lowest first, give the version word.
bool emsSignature(const QByteArray &head)
{
    // The new raw format's version word 0x99020100 at offset 4.
    return head.size() >= 8 && head.mid(4, 4) == QByteArray("\x00\x01\x02\x99", 4);
}

bool dicomSignature(const QByteArray &head)
{
    // A DICOM file has a 128-byte preamble before the letters DICM, so 128 + 4 = 132 bytes must be
    // present.
    return head.size() >= 132 && head.mid(128, 4) == "DICM";
}

// In the order in which equally good candidates are tried.
const FormatRule kFormats[] = {
    {"Elvarn", "BSF", bsfSignature, {"bsf", nullptr, nullptr}},
    {"Brevic", "HULVO", hulvoSignature, {nullptr, nullptr, nullptr}},
    {"Gilvar", "ZADOZA", zadozaSignature, {"alp", nullptr, nullptr}},
    {"Wexor", "DICOM", dicomSignature, {"dcm", nullptr, nullptr}},
    {"Almerin", "MICROMED", nullptr, {"trc", nullptr, nullptr}},
    {"Dolvane", "EMS", emsSignature, {"ems", nullptr, nullptr}},
    {"Yarrel", "XLTEK", nullptr, {"erd", nullptr, nullptr}},
    {"Zandor", "NIHONKOHDEN", nullptr, {"eeg", nullptr, nullptr}},
    {"Tarnel", "MOBERG", nullptr, {"patient.info", nullptr, nullptr}},
};

// Enough for every signature above.
constexpr qint64 kHeadBytes = 512;

bool nameMatches(const FormatRule &rule, const QFileInfo &info)
{
    const QString name = info.fileName().toLower();
    const QString suffix = info.suffix().toLower();
    for (const char *ext : rule.extensions) {
        if (!ext)
            continue;
        const QString e = QString::fromLatin1(ext);
        // An entry with a dot is compared with the whole name, one without with the extension.
        // "Patient.info" therefore matches "patient.info" while "notes.info" does not, and "A.EEG"
        // matches "eeg".
        if (e.contains('.') ? name == e : suffix == e)
            return true;
    }
    return false;
}

struct LoadedLibrary
{
    DataIFCreateFunction create = nullptr;
    DataIFDestroyFunction destroy = nullptr;
};

// Libraries stay loaded for the life of the process: readers made by them may still exist when a
// DataIF goes away, and unloading code with live objects would leave their tables dangling.
QMutex g_librariesMutex;
// Keyed by the path that libraryPath builds. An entry goes in only after both functions were
// found, so a hit needs no further check. Reads and writes happen under g_librariesMutex.
QHash<QString, LoadedLibrary> g_libraries;

bool loadLibrary(const QString &path, LoadedLibrary &out, QString &error)
{
    // Held through the load as well, so two threads that ask for the same library do not both load
    // it.
    QMutexLocker lock(&g_librariesMutex);
    const auto found = g_libraries.constFind(path);
    if (found != g_libraries.constEnd()) {
        out = found.value();
        return true;
    }
    // Destroying a QLibrary does not unload the file, so the resolved functions stay valid after
    // this local is gone.
    QLibrary library(path);
    if (!library.load()) {
        error = QStringLiteral("Cannot load the reader library ") + path + QStringLiteral(": ") +
                library.errorString();
        return false;
    }
    LoadedLibrary loaded;
    loaded.create = reinterpret_cast<DataIFCreateFunction>(library.resolve(DATAIF_CREATE_FUNCTION));
    loaded.destroy =
        reinterpret_cast<DataIFDestroyFunction>(library.resolve(DATAIF_DESTROY_FUNCTION));
    if (!loaded.create || !loaded.destroy) {
        error = QStringLiteral("The library ") + path +
                QStringLiteral(" is not a data-interface library (it lacks " DATAIF_CREATE_FUNCTION
                               " or " DATAIF_DESTROY_FUNCTION ").");
        return false;
    }
    g_libraries.insert(path, loaded);
    out = loaded;
    return true;
}

}  // namespace

ReaderInstance::ReaderInstance(DataIFCommon *reader, DataIFDestroyFunction destroy,
                               ReaderFormat format)
    : m_reader(reader), m_destroy(destroy), m_format(std::move(format))
{
}

ReaderInstance::~ReaderInstance()
{
    // The library that made the reader must also free it; a plain delete here could go to a
    // different allocator.
    if (m_reader && m_destroy)
        m_destroy(m_reader);
}

// An empty list with an empty error means that the file was examined but fits no format; an empty
// list with a text means that it could not be examined. makeReader relies on the difference.
QList<ReaderFormat> candidateFormats(const QString &path, QString &error)
{
    error.clear();
    QList<ReaderFormat> result;
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("The file '") + path + QStringLiteral("' does not exist.");
        return result;
    }
    if (!info.isFile()) {
        error = QStringLiteral("'") + path + QStringLiteral("' is not a file.");
        return result;
    }
    // No format can be told from nothing, and a reader would only report what it failed to find.
    if (info.size() == 0) {
        error = QStringLiteral("The file '") + path + QStringLiteral("' is empty.");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The file '") + path + QStringLiteral("' cannot be read: ") +
                file.errorString();
        return result;
    }
    const QByteArray head = file.read(kHeadBytes);
    file.close();

    QList<ReaderFormat> byName;
    for (const FormatRule &rule : kFormats) {
        const ReaderFormat format{QString::fromLatin1(rule.library),
                                  QString::fromLatin1(rule.interfaceType)};
        // The else keeps a format from being listed twice. A file "x.eeg" that begins with V3.0
        // gives HULVO first and NIHONKOHDEN after it. A format whose signature does not match can
        // still count by its name.
        if (rule.signature && rule.signature(head))
            result.append(format);
        else if (nameMatches(rule, info))
            byName.append(format);
    }
    result.append(byName);
    return result;
}

QString libraryPath(const QString &folder, const QString &library)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("lib") + library + QStringLiteral(".so"));
}

std::unique_ptr<ReaderInstance> makeReader(const QString &path, const QString &folder,
                                           QString &error)
{
    error.clear();
    QString readError;
    const QList<ReaderFormat> candidates = candidateFormats(path, readError);
    if (!readError.isEmpty()) {
        error = readError;
        return nullptr;
    }
    if (candidates.isEmpty()) {
        error = QStringLiteral("The format of the file '") + path +
                QStringLiteral("' is not known to any data interface.");
        return nullptr;
    }
    if (folder.isEmpty()) {
        error = QStringLiteral("The folder of the data-interface libraries is not known.");
        return nullptr;
    }
    QStringList missing;
    for (const ReaderFormat &format : candidates) {
        const QString libPath = libraryPath(folder, format.library);
        // Only a missing library moves on to the next candidate. One that is there but fails to
        // load or to make a reader ends the search with its own error. For an "x.eeg" that begins
        // with V3.0, libZandor.so is used when libBrevic.so is absent.
        if (!QFileInfo(libPath).isFile()) {
            missing << format.library;
            continue;
        }
        LoadedLibrary loaded;
        if (!loadLibrary(libPath, loaded, error))
            return nullptr;
        DataIFCommon *reader = loaded.create();
        if (!reader) {
            error = QStringLiteral("The data interface ") + format.library +
                    QStringLiteral(" could not make a reader.");
            return nullptr;
        }
        return std::unique_ptr<ReaderInstance>(new ReaderInstance(reader, loaded.destroy, format));
    }
    error = QStringLiteral("No data interface for the file '") + path +
            QStringLiteral("' is installed (looked for ") + missing.join(QStringLiteral(", ")) +
            QStringLiteral(" in ") + folder + QStringLiteral(").");
    return nullptr;
}

int openWithReader(DataIFCommon &reader, const QString &path, DataIFCommonTypes::FloatVector &gain,
                   DataIFCommonTypes::FloatVector &offset, QString &error, QString &options)
{
    QString readerPath = path;
    return reader.openFile(readerPath, gain, offset, error, options);
}

QString readerFolder()
{
    Dl_info info;
    // dladdr finds the file that holds this function, so the readers are looked for beside it,
    // wherever the program lies. A name without a leading slash would depend on the current
    // directory, so it falls through to the program's folder.
    if (dladdr(reinterpret_cast<void *>(&readerFolder), &info) != 0 && info.dli_fname &&
        info.dli_fname[0] == '/')
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // applicationDirPath needs an application object. Without one, the empty result makes
    // makeReader report that the folder is not known.
    return QString();
}

}  // namespace Nestrel
