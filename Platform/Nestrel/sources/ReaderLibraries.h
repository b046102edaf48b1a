#pragma once
// Finding, loading and instantiating the data-interface libraries. Internal to Nestrel; DataIF is
// its only user, the tests call it with a folder of their own.
#include "DataIFCommon.h"

#include <QList>
#include <QString>

#include <memory>

namespace Nestrel {

// One recording format that a reader library reads.
struct ReaderFormat
{
    QString library;        // base name of the library ("Elvarn" for libElvarn.so)
    QString interfaceType;  // type text DataIF::getInterfaceType reports ("BSF")
};

// A reader made by a loaded library; destroyed by that library's own destroy function.
class ReaderInstance
{
public:
    ReaderInstance(DataIFCommon *reader, DataIFDestroyFunction destroy, ReaderFormat format);
    ~ReaderInstance();
    ReaderInstance(const ReaderInstance &) = delete;
    ReaderInstance &operator=(const ReaderInstance &) = delete;

    DataIFCommon *reader() const { return m_reader; }
    const ReaderFormat &format() const { return m_format; }

private:
    DataIFCommon *m_reader;
    DataIFDestroyFunction m_destroy;
    ReaderFormat m_format;
};

// The formats that may read path, best first: formats whose signature the file's first bytes
// carry, then formats whose extension (or name) the path has. Empty with a text in error when the
// file cannot be read; empty with error empty when no format fits.
QList<ReaderFormat> candidateFormats(const QString &path, QString &error);

// A reader for path from the first candidate whose library lies in folder; libraries that are not
// there are skipped. Null with a text in error when the file is unknown or unreadable, no
// candidate library is present, or the library cannot be loaded or gives no reader.
std::unique_ptr<ReaderInstance> makeReader(const QString &path, const QString &folder,
                                           QString &error);

// The folder the reader libraries are loaded from: the installation's own folder, found from
// where this library itself was loaded (the application folder). Never the working directory.
QString readerFolder();

// The reader's openFile through the contract. The reader works on copies of the path; the
// options text goes in and comes back out with whatever the reader left there, since a reader
// hands a note (a warning about the file it opened) to its caller through it.
int openWithReader(DataIFCommon &reader, const QString &path, DataIFCommonTypes::FloatVector &gain,
                   DataIFCommonTypes::FloatVector &offset, QString &error, QString &options);

// Absolute path of a reader library in folder.
QString libraryPath(const QString &folder, const QString &library);

}  // namespace Nestrel
