/*
 * Loads an algorithm file into the modules list in stages, each of which must succeed before the
 * next: a size-limited read, deciphering for enciphered names, a schema check, a DOM parse, then a
 * walk over the Module elements. getModuleInfo turns the children of one such element into
 * parameters and connections. Failures go through fail(), which logs the message and keeps it in
 * lastError, where the next failure replaces it. The schema is located from the binary that
 * contains this code.
 */
#include "Algorithm.h"

#include "AlgorithmCipher.h"
#include "ORVXMLValidator.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

namespace {

// The Resources folder beside this library, in the installation it was loaded from: the schema
// belongs to the reader, whatever program hosts it and whatever its working folder is.
QString resourcesFolder()
{
    // dladdr looks up which loaded binary contains the given address, so the address of this very
    // function leads to the file it was loaded from.
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&resourcesFolder), &info) == 0 || !info.dli_fname)
        return QString();
    // With a library at /opt/x/lib.so this gives /opt/x/Resources/; the closing slash lets the
    // caller append a file name directly.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(QStringLiteral("Resources")) +
           QLatin1Char('/');
}

const int kAlgorithmMetaType = qRegisterMetaType<Algorithm>("Algorithm");

// Only the word false, in any letter case, switches reliability off. A missing or empty attribute,
// and also the text 0, count as on.
bool reliabilityFrom(const QDomElement &element)
{
    return element.attribute(QStringLiteral("ReliabilityOn")).compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// The parameter text of an XMLParam: the element alone in a document of its own, behind a
// document type declaration named XMLParam, so the module reads it as a document.
QString xmlParamText(const QDomElement &element)
{
    // importNode makes a deep copy owned by the new document. Appending the element itself would
    // move it out of the parsed tree, and the sibling walk in getModuleInfo would lose its place.
    QDomDocument doc(QStringLiteral("XMLParam"));
    doc.appendChild(doc.importNode(element, true));
    return doc.toString(1);
}

}  // namespace

// Messages are written piece by piece to the log stream, which puts one blank between pieces;
// the error text keeps exactly what the log shows.
void Algorithm::fail(const QStringList &pieces)
{
    lastError = pieces.join(QLatin1Char(' '));
    qCritical().noquote() << lastError;
}

int Algorithm::readFromXMLfile(const QString path)
{
    (void)kAlgorithmMetaType;
    lastError.clear();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail({QStringLiteral("Algorithm::readFromXMLfile: Failed to open algorithm file "), path, QStringLiteral(".")});
        return -1;
    }
    // A device or a mistaken path must not be read into memory whole.
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    // Taken before close(), which can reset the file's error state. A read that fails halfway
    // would otherwise pass for a shorter file.
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        fail({QStringLiteral("Algorithm::readFromXMLfile: Failed to open algorithm file "), path, QStringLiteral(".")});
        return -1;
    }
    // The read asked for one byte more than the limit, so a file of exactly 16777216 bytes passes,
    // while a larger one shows up as 16777217 however big it is.
    if (bytes.size() > kMaxFileBytes) {
        fail({QStringLiteral("Algorithm::readFromXMLfile: Algorithm file "), path, QStringLiteral("is larger than %1 bytes.").arg(kMaxFileBytes)});
        return -1;
    }

    if (path.size() >= 4 && path.endsWith(QLatin1String(".enc"))) {
        QByteArray plain;
        QString cipherError;
        if (!AlgorithmCipher::decipherBytes(bytes, plain, cipherError)) {
            fail({QStringLiteral("Algorithm::readFromXMLfile: Failed to decipher algorithm file "), path, QStringLiteral(":"), cipherError});
            return -1;
        }
        bytes = AlgorithmCipher::cutAfterLastTag(plain);
    }

    const QString resources = resourcesFolder();
    // The schema check reads the text up to its first zero byte; a zero byte inside a file is
    // damage (a wrong key or a broken copy), and the parser must never see more than was checked.
    if (bytes.contains('\0') || ORVXMLValidator().validateXMLfile(bytes, resources + QStringLiteral("xmlAlgorithm.xsd")) != 0) {
        fail({QStringLiteral("Algorithm::readFromXMLfile: Invalid XML file ("), path, QStringLiteral("), or scheme "), resources, QStringLiteral("xmlAlgorithm.xsd)")});
        return -1;
    }

    QDomDocument doc;
    QString parseError;
    // Namespace processing is off, so tagName() and attribute() work with the names exactly as the
    // file spells them, prefixes included.
    if (!doc.setContent(bytes, false, &parseError)) {
        fail({QStringLiteral("Algorithm::readFromXMLfile: Failed to parse algorithm file '"), path, QStringLiteral("': "), parseError, QStringLiteral(".")});
        return -1;
    }

    for (QDomNode node = doc.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement()) continue;
        const QDomElement element = node.toElement();
        qDebug().noquote() << element.tagName();
        if (element.tagName() != QLatin1String("Module")) {
            fail({QStringLiteral("Algorithm::readFromXMLfile: Unknown element '"), element.tagName(), QStringLiteral("'.")});
            return -1;
        }
        struct_algmodule module;
        module.name = element.attribute(QStringLiteral("name"));
        module.library = element.attribute(QStringLiteral("library"));
        const QString optional = element.attribute(QStringLiteral("optional")).trimmed();
        // Both " TRUE " and "1" make the module optional; a missing attribute gives an empty text
        // and leaves it required.
        module.optional = optional.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || optional == QLatin1String("1");
        if (getModuleInfo(module, element.firstChild()) != 0) {
            // fail() overwrites lastError, so the inner message is saved first and put back in
            // front. errorText() then has two lines, the cause before the module's name, whereas
            // the log received them as two separate messages.
            const QString detail = lastError;
            fail({QStringLiteral("Algorithm::readFromXMLfile: Failed to read module info for module '"), module.name, QStringLiteral("'.")});
            lastError = detail + QLatin1Char('\n') + lastError;
            return -1;
        }
        modules.push_back(module);
    }
    return 0;
}

int Algorithm::getModuleInfo(struct_algmodule &module, QDomNode first)
{
    for (QDomNode node = first; !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement()) continue;
        const QDomElement e = node.toElement();
        const QString tag = e.tagName();
        qDebug().noquote() << tag;

        if (tag == QLatin1String("Param")) {
            const QString name = e.attribute(QStringLiteral("name"));
            if (name.isEmpty()) {
                fail({QStringLiteral("Algorithm::getModuleInfo: No or invalid parameter name '"), name, QStringLiteral("'.")});
                return -1;
            }
            // Param and XMLParam share one map: a later entry of the same name replaces the
            // earlier one, whichever kind it was. A missing value attribute is stored as empty
            // text.
            module.params[name] = e.attribute(QStringLiteral("value"));
        } else if (tag == QLatin1String("XMLParam")) {
            const QString name = e.attribute(QStringLiteral("name"));
            if (name.isEmpty()) {
                fail({QStringLiteral("Algorithm::getModuleInfo: No or invalid parameter name '"), name, QStringLiteral("' for xml parameter.")});
                return -1;
            }
            module.params[name] = xmlParamText(e);
        } else if (tag == QLatin1String("Connect")) {
            const QString source = e.attribute(QStringLiteral("module"));
            const QString connector = e.attribute(QStringLiteral("source"));
            const QString destination = e.attribute(QStringLiteral("destination"));
            if (source.isEmpty()) {
                fail({QStringLiteral("Algorithm::getModuleInfo: No or invalid source module name '"), source, QStringLiteral("' for connection.")});
                return -1;
            }
            if (connector.isEmpty()) {
                fail({QStringLiteral("Algorithm::getModuleInfo: No or invalid source connector name '"), connector, QStringLiteral("' for connection.")});
                return -1;
            }
            if (destination.isEmpty()) {
                fail({QStringLiteral("Algorithm::getModuleInfo: No or invalid destination connector name '"), destination, QStringLiteral("' for connection.")});
                return -1;
            }
            // operator[] returns the existing entry when the destination was wired before, so of
            // two Connect elements with destination "In" the later one wins. The fields are
            // therefore set anew, and type is cleared because none is read from a Connect.
            s_connect &c = module.connections[destination];
            c.module = source;
            c.source = connector;
            c.destination = destination;
            c.type.clear();
            c.reliabilityOn = reliabilityFrom(e);
        } else if (tag == QLatin1String("DynInputCon")) {
            const QString name = e.attribute(QStringLiteral("name"));
            s_connect &c = module.dynamicInputs[name];
            c.destination = name;
            c.type = e.attribute(QStringLiteral("type"));
            c.module = e.attribute(QStringLiteral("module"));
            c.source = e.attribute(QStringLiteral("source"));
            c.reliabilityOn = reliabilityFrom(e);
        } else if (tag == QLatin1String("DynOutputCon")) {
            // An output is where data starts, so only name, type and reliability are read; module
            // and source keep what the entry already holds.
            const QString name = e.attribute(QStringLiteral("name"));
            s_connect &c = module.dynamicOutputs[name];
            c.destination = name;
            c.type = e.attribute(QStringLiteral("type"));
            c.reliabilityOn = reliabilityFrom(e);
        } else {
            fail({QStringLiteral("Algorithm::getModuleInfo: Unknown element '"), tag, QStringLiteral("'.")});
            return -1;
        }
    }
    return 0;
}
