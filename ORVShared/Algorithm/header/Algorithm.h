#pragma once
// The in-memory form of an algorithm file: the processing modules the pipeline runner loads,
// their parameters and how their connectors are wired. The runner reads these files through this
// class, and the source-localisation program reads one directly to learn module parameters.
//
// Files whose name ends in ".enc" are stored enciphered (see AlgorithmCipher.h) and are
// deciphered in memory; every file is checked against Resources/xmlAlgorithm.xsd before it is
// read. Everything runs on the caller's thread.
#include "Connect.h"

#include <QDomNode>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// One Module element.
struct struct_algmodule
{
    QString name;     // module instance name
    QString library;  // module library (file name of the processing module)
    // Parameter name -> value text (Param), or -> the parameter's XML text (XMLParam).
    std::map<QString, QString> params;
    // Keyed by destination connector (Connect).
    std::map<QString, s_connect> connections;
    // Keyed by connector name (DynInputCon, DynOutputCon).
    std::map<QString, s_connect> dynamicInputs;
    std::map<QString, s_connect> dynamicOutputs;
    // Module attribute optional="true": a module whose init fails is left out of the pipeline
    // (with a warning) instead of failing it, as long as no other module takes its outputs.
    bool optional = false;
};

class Algorithm
{
public:
    // Connector name -> connection of the processor's inputs; this reader neither fills nor
    // reads it (the pipeline runner keeps its setup's inputs here).
    std::map<QString, s_connect> inputs;
    // The modules in file order.
    std::vector<struct_algmodule> modules;
    // Connector name -> connection of the processor's outputs; as for inputs.
    std::map<QString, s_connect> outputs;

    // Appends one module per Module element of the file. 0 when every child of the document
    // element was read, -1 at the first failure (logged critically; errorText() holds the
    // message). Modules read before a failure stay in `modules`; the failing one is dropped.
    // The path is used unchanged.
    int readFromXMLfile(const QString path);

    // Reads `first` and its following siblings (the children of one Module element) into
    // `module`. 0 on success (also when there is no child), -1 at the first invalid child.
    int getModuleInfo(struct_algmodule &module, QDomNode first);

    // The message of the last failure, empty after a success.
    const QString &errorText() const { return lastError; }

    // Files larger than this are refused before they are read: an algorithm file describes a
    // few dozen modules, so anything this large is not one.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

private:
    void fail(const QStringList &pieces);

    QString lastError;
};

Q_DECLARE_METATYPE(Algorithm)
