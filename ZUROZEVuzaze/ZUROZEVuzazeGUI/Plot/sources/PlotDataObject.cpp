/*
 * Builds the chain of plug-in modules between the shared data provider and one plot, as an XML
 * file describes it, and tears it down again. Loading, creating, connecting and starting happen in
 * that order, and a failing step ends the build with -1. Requests travel from the plot through the
 * last module up to the first and on to the provider; answers take the opposite way. The hops at
 * both ends are queued, while links between modules are direct calls, so a page runs through the
 * whole chain in one go. The map of modules is the shared state that building, progress, montage
 * updates and teardown work on.
 */
#include "PlotDataObject.h"

#include "ApplicationSubPath.h"
#include "EEGViewerProvider.h"
#include "ORVXMLValidator.h"
#include "Plot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <memory>
#include <set>


// The thread object gets no Qt parent, so the plot does not delete it through Qt's ownership, and
// it stays possible to move it to another thread. The plot is only kept as a plain pointer and has
// to outlive the connections made with it.
PlotDataObject::PlotDataObject(Plot *owner, bool split, quint64 id) : QThread(nullptr), plot(owner), isSplit(split), plotID(id)
{
}

PlotDataObject::~PlotDataObject()
{
    // Modules are destroyed while the members of this class still exist; the map holds plain
    // pointers, so without this call neither the module objects nor their libraries would be
    // released.
    exitModules();
}

QString PlotDataObject::modulesFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/Modules"));
}

// Turns a non-zero result into an error signal that carries this plot's id. Success is announced
// elsewhere: checkConnectionFile() itself emits sig_initializingFinished as its last step.
void PlotDataObject::slot_checkConnectionFile()
{
    if (checkConnectionFile() != 0) {
        qCritical().noquote() << "PlotDataObject::slot_checkConnectionFile failed";
        emit sig_sendError(50, plotID, QString());
    }
}

// Follows the bypassed entries until a name is reached that was not bypassed. With A connected
// with B, B with C, and B bypassed, the successor of A becomes C. The set of seen names ends the
// loop when bypassed modules point at each other: X to Y and Y to X returns X after two steps,
// which connectDataObjects() then rejects as unknown.
QString PlotDataObject::resolveSuccessor(const QString &name) const
{
    QString next = name;
    std::set<QString> seen;
    while (bypassed.count(next) && seen.insert(next).second)
        next = bypassed.at(next);
    return next;
}

// Returns 0 when the chain is loaded, connected and started, otherwise -1. After a failure,
// entries already stored stay in the map, so that exitModules() can still destroy their objects
// and unload their libraries.
int PlotDataObject::checkConnectionFile()
{
    const QString resources = resolveApplicationSubPath(QStringLiteral("/Resources/"));
    const QString path = resources + QStringLiteral("DataObjectsConfig.xml");
    // Makes moduleInitProgress() report 0 until the modules have been created and connected.
    isInitialized = false;
    QFile file(path);
    if (!file.exists()) {
        // No chain installed: the recording's data reaches the plot unprocessed.
        qWarning().noquote() << "PlotDataObject::checkConnectionFile() -> no chain configuration" << path
                             << "- the provider is connected to the plot directly.";
    } else {
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical().noquote() << "PlotDataObject::checkConnectionFile() -> Failed to open config file " + path + ".";
            return -1;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        ORVXMLValidator validator;
        // The schema check comes before parsing, so the loop below works on a document that
        // already has the expected structure.
        if (validator.validateXMLfile(bytes, resources + QStringLiteral("DataObjectsConfig.xsd")) != 0) {
            qCritical().noquote() << "PlotDataObject::checkConnectionFile() -> Invalid XML file or -scheme. "
                                     "DataObjectsConfig not successfully validated.";
            return -1;
        }
        QDomDocument document;
        QString parseError;
        if (!document.setContent(bytes, false, &parseError)) {
            qCritical().noquote() << "PlotDataObject::checkConnectionFile() -> Failed to parse algorithm file " + path
                                         + " :" + parseError + ".";
            return -1;
        }
        int order = 0;
        for (QDomElement module = document.documentElement().firstChildElement(QStringLiteral("Module"));
             !module.isNull(); module = module.nextSiblingElement(QStringLiteral("Module"))) {
            ModuleEntry entry;
            entry.library = module.attribute(QStringLiteral("library"));
            entry.name = module.attribute(QStringLiteral("name"));
            // The position counts each Module element, including those bypassed later: if the
            // first one fails to load, the second still gets order 1.
            entry.order = order++;
            // If several ConnectedWith elements are present, the last one wins. Without one the
            // name stays empty, and connectDataObjects() refuses the chain.
            for (QDomElement next = module.firstChildElement(QStringLiteral("ConnectedWith")); !next.isNull();
                 next = next.nextSiblingElement(QStringLiteral("ConnectedWith")))
                entry.connectedWith = next.attribute(QStringLiteral("name"));
            // Libraries come from the installation only, never from the search path or the
            // working folder; a library name is a plain name, not a path.
            const bool plainName = !entry.library.isEmpty() && !entry.library.contains(QLatin1Char('/'))
                                   && entry.library != QStringLiteral("..") && entry.library != QStringLiteral(".");
            auto *library = plainName ? new QLibrary(modulesFolder() + QLatin1Char('/') + entry.library) : nullptr;
            // A library that cannot be loaded does not stop the build. The module is left out and
            // its neighbours are joined through resolveSuccessor(), whereas a library that loads
            // but lacks an entry point below ends the build.
            if (!library || !library->load()) {
                qWarning().noquote() << (library ? library->errorString() : QStringLiteral("invalid library name"))
                                            + "\nError: Cannot create module " + entry.name + " from library "
                                            + entry.library + ". The module is bypassed. PlotDataObject::checkConnectionFile()";
                delete library;
                // Remembers where the missing module would have passed its data. The name must not
                // stay in the map of modules as well, since the later loops expect each entry
                // there to have a usable create function.
                bypassed[entry.name] = entry.connectedWith;
                modules.erase(entry.name);
                continue;
            }
            entry.loadedLibrary = library;
            entry.create = reinterpret_cast<create_viewermodule_fn>(library->resolve("create_viewermodule"));
            if (!entry.create) {
                qCritical().noquote() << library->errorString() + "\nError loading module " + entry.name + " from library "
                                             + entry.library + ": Cannot find symbol \"create\". Exit. "
                                               "PlotDataObject::checkConnectionFile()";
                // The entry is stored although it is incomplete, because the library is already
                // loaded and exitModules() finds it only through the map.
                modules[entry.name] = entry;
                return -1;
            }
            entry.destroy = reinterpret_cast<destroy_viewermodule_fn>(library->resolve("destroy_viewermodule"));
            if (!entry.destroy) {
                qCritical().noquote() << library->errorString() + "\nError loading module " + entry.name + " from library "
                                             + entry.library + ": Can not find symbol \"destroy\". Exit. "
                                               "PlotDataObject::checkConnectionFile()";
                modules[entry.name] = entry;
                return -1;
            }
            // The first module that really loads becomes the provider's partner, not the first one
            // in the file. If A is bypassed, B finds the map still empty and takes over the
            // connection to the provider.
            entry.isFirst = modules.empty();
            // Entries in bypassed survive exitModules(). A name that failed in an earlier run and
            // loads now has to be removed, or resolveSuccessor() would keep skipping the module.
            bypassed.erase(entry.name);
            modules[entry.name] = entry;
        }
    }

    // Objects are created only after the whole file has been read, so a broken entry further down
    // ends the build before any module of this run exists.
    for (auto &item : modules) {
        ModuleEntry &entry = item.second;
        QObject *object = entry.create(entry.name);
        // The cast yields null when the library returned nothing or an object of another type. In
        // the second case the object goes back to the library's own destroy function, as it is not
        // stored in the entry and exitModules() would not find it.
        entry.object = qobject_cast<ViewerModuleBase *>(object);
        if (!entry.object) {
            if (object)
                entry.destroy(object);
            qCritical().noquote() << "PlotDataObject::checkConnectionFile() -> Instantiation of module " + entry.name
                                         + " failed.";
            return -1;
        }
        entry.object->setPlotID(plotID);
    }
    // The links have to exist before startUp() is called below, because a signal emitted without a
    // connection is lost.
    if (connectDataObjects() != 0) {
        qCritical().noquote() << "PlotDataObject::checkConnectionFile() -> connectDataObjects() failed";
        return -1;
    }
    isInitialized = true;
    bool ok = true;
    EEGViewerProvider *provider = &Singleton<EEGViewerProvider>::instance();
    for (auto &item : modules) {
        ModuleEntry &entry = item.second;
        // Only modules from this library are started here; the others are ready once created and
        // connected as far as this function is concerned.
        if (entry.library != QStringLiteral("Quellan"))
            continue;
        ViewerModuleBase *module = entry.object;
        int started = 0;
        // A plot that is not split starts its module without a handle and passes the module's
        // results on to the plot, partly by relaying signal to signal. A split plot works with
        // handles set beforehand, so it only needs the notice that initialization is done.
        if (!isSplit) {
            // These text-based connects are matched at run time: a changed signature still
            // compiles and shows up only as a false result collected in ok.
            ok &= static_cast<bool>(connect(module, SIGNAL(sig_sendClarvoInformation(std::vector<QString>, const void *)),
                                            plot, SLOT(slot_getClarvoInformation(std::vector<QString>, const void *))));
            ok &= static_cast<bool>(connect(module, SIGNAL(sig_sendClarvoInformation(std::vector<QString>, const void *)),
                                            provider, SLOT(slot_getClarvoInformation(std::vector<QString>, const void *))));
            ok &= static_cast<bool>(connect(module, SIGNAL(sig_sendInitDSObj(const void *)), plot,
                                            SIGNAL(sig_sendInitDSObj(const void *))));
            ok &= static_cast<bool>(connect(module, SIGNAL(sig_sendApplyableMontages(viewerapplyableMontages)), plot,
                                            SIGNAL(sig_sendApplyableMontages(viewerapplyableMontages))));
            ok &= static_cast<bool>(connect(module, SIGNAL(sig_clarvoInitialized()), plot, SLOT(slot_clarvoInitialized())));
            started = module->startUp(nullptr, standardElectrodes);
        } else {
            ok &= static_cast<bool>(connect(module, SIGNAL(sig_clarvoInitialized()), plot, SLOT(slot_clarvoInitialized())));
            // The handle is handed over before startUp(), so it is available to the module while
            // it starts.
            module->setInitDSHandle(initDSHandle);
            started = module->startUp(mainInitAlgHandle, standardElectrodes);
        }
        if (started != 0) {
            qCritical().noquote() << "PlotDataObject::checkConnectionFile() for Quellan -> startUp() failed";
            return -1;
        }
        // setApplyableMontages() may have been called before any module existed; it then only
        // stored the montages, and this is where they reach the module.
        if (isSplit)
            module->setApplyableMontages(applyableMontages);
    }
    if (!ok) {
        qCritical().noquote() << "PlotDataObject::checkConnectionFile - not all connects successful.";
        return -1;
    }
    emit sig_initializingFinished(0);
    return 0;
}

// Connects the provider, the modules and the plot, and returns -1 if a connection failed or a
// successor is unknown. It carries on after a failure, so one run logs each module with an unknown
// successor.
int PlotDataObject::connectDataObjects()
{
    EEGViewerProvider *provider = &Singleton<EEGViewerProvider>::instance();
    bool ok = true;
    // A queued call runs later in the receiver's thread; a direct one runs at once in the
    // emitter's thread. The hops to the plot and to the provider are queued, the links inside the
    // chain are direct.
    const auto Q = Qt::QueuedConnection;
    const auto D = Qt::DirectConnection;
    // Takes either the provider or a module as sender, since both offer the same signals; the type
    // is deduced from the pointer so that the same connects serve both cases.
    const auto answersToPlot = [&](auto *sender) {
        using S = std::remove_pointer_t<decltype(sender)>;
        ok &= static_cast<bool>(connect(sender, &S::sig_resetFinished, plot, &Plot::slot_resetFinished, Q));
        ok &= static_cast<bool>(connect(sender, &S::sig_sendInitialData, plot, &Plot::slot_sendInitialData, Q));
        // A queued call's arguments are its own copies, made as the signal is emitted and dropped
        // once the call returns: the plot takes the page from there. Through the slot's parameter
        // it was copied once more, on the window's thread (megabytes for a page of 256 channels),
        // and held once more while the call ran.
        ok &= static_cast<bool>(connect(
            sender, &S::sig_sendData, plot,
            [receiver = plot](const ublas_matrix_fc &data, const s_channelSetup &setup,
                              const std::vector<ElecType> &types, quint64 id) {
                // Casting const away is only right because the connection is queued and the matrix
                // is the call's own copy. With a direct connection the plot would take the data
                // out of the emitter's object.
                receiver->takeData(const_cast<ublas_matrix_fc &>(data), setup, types, id);
            },
            Q));
        ok &= static_cast<bool>(connect(sender, &S::sig_sendError, plot, &Plot::slot_sendError, Q));
        ok &= static_cast<bool>(connect(sender, &S::sig_sendUpdateFileEndTime, plot, &Plot::slot_sendUpdateFileEndTime, Q));
    };
    const auto requestsFromPlot = [&](auto *receiver) {
        using R = std::remove_pointer_t<decltype(receiver)>;
        ok &= static_cast<bool>(connect(plot, &Plot::sig_reset, receiver, &R::slot_reset, Q));
        ok &= static_cast<bool>(connect(plot, &Plot::sig_getData, receiver, &R::slot_getData, Q));
    };

    // Without modules the provider takes the place of the chain and talks to the plot directly.
    // Pages are not filtered by id in this case; the id is passed on with the data.
    if (modules.empty()) {
        answersToPlot(provider);
        requestsFromPlot(provider);
    } else {
        for (auto &item : modules) {
            ModuleEntry &entry = item.second;
            ViewerModuleBase *module = entry.object;
            if (entry.isFirst) {
                ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_resetFinished, module,
                                                &ViewerModuleBase::slot_resetFinished, Q));
                ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_sendInitialData, module,
                                                &ViewerModuleBase::slot_sendInitialData, Q));
                // The provider serves every view, the time-frequency plot and the plug-ins; a page
                // is this chain's when it carries this view's id, and only such pages cross into
                // the chain's thread. They cross without a copy: the provider gives its block up
                // with the emission, and no other receiver takes the pages of this id. In the
                // chain the page is on offer, so a module may work in it instead of a copy.
                ok &= static_cast<bool>(connect(
                    provider, &EEGViewerProvider::sig_sendData, module,
                    [module, id = plotID](const ublas_matrix_fc &data, const s_channelSetup &setup,
                                          const std::vector<ElecType> &types, quint64 answerId) {
                        // The id is compared before the matrix is touched. A page with id 4 passes
                        // the chain of plot 3 unchanged and remains intact for its own receiver.
                        if (answerId != id)
                            return;
                        auto page = std::make_shared<ublas_matrix_fc>();
                        // The swap leaves an empty matrix on the provider's side. It needs the
                        // direct connection: in a queued call it would only empty a copy, and the
                        // page would have been copied after all.
                        page->swap(const_cast<ublas_matrix_fc &>(data));
                        // The references are valid only during the emission, so setup and types
                        // are captured as copies. The shared pointer keeps the page alive until
                        // the queued call has run, and frees it too if the module is destroyed
                        // before that.
                        QMetaObject::invokeMethod(
                            module,
                            [module, page, setup, types, answerId]() {
                                // The offer lasts for this scope. As the links between modules are
                                // direct, it also covers the modules further down that are called
                                // from within slot_sendData().
                                const ViewerModuleBase::PageOffer offer(page.get());
                                module->slot_sendData(*page, setup, types, answerId);
                            },
                            Q);
                    },
                    D));
                ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_sendError, module,
                                                &ViewerModuleBase::slot_sendError, Q));
                ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_sendUpdateFileEndTime, module,
                                                &ViewerModuleBase::slot_sendUpdateFileEndTime, Q));
                ok &= static_cast<bool>(connect(module, &ViewerModuleBase::sig_reset, provider,
                                                &EEGViewerProvider::slot_reset, Q));
                ok &= static_cast<bool>(connect(module, &ViewerModuleBase::sig_getData, provider,
                                                &EEGViewerProvider::slot_getData, Q));
            }
            // Bypassed modules are skipped here, so the target is either the plot or a module that
            // was loaded.
            const QString successor = resolveSuccessor(entry.connectedWith);
            // "Viewer" is the reserved name for the end of the chain. The module that reaches it
            // answers the plot and receives the plot's requests.
            if (successor == QStringLiteral("Viewer")) {
                answersToPlot(module);
                requestsFromPlot(module);
                continue;
            }
            auto next = modules.find(successor);
            // An empty name, a name that is not in the chain and an entry without an object are
            // all refused, since each would leave a gap in the path of the data.
            if (successor.isEmpty() || next == modules.end() || !next->second.object) {
                qCritical().noquote() << "PlotDataObject::connectDataObjects() -> module" << entry.name
                                      << "is connected with the unknown module" << successor;
                ok = false;
                continue;
            }
            ViewerModuleBase *target = next->second.object;
            // Answers run downstream as direct calls, so a module's emission returns only after
            // the modules behind it have handled the data. A slow module therefore holds up the
            // ones before it.
            ok &= static_cast<bool>(connect(module, &ViewerModuleBase::sig_resetFinished, target,
                                            &ViewerModuleBase::slot_resetFinished, D));
            ok &= static_cast<bool>(connect(module, &ViewerModuleBase::sig_sendInitialData, target,
                                            &ViewerModuleBase::slot_sendInitialData, D));
            ok &= static_cast<bool>(connect(module, &ViewerModuleBase::sig_sendData, target,
                                            &ViewerModuleBase::slot_sendData, D));
            ok &= static_cast<bool>(connect(module, &ViewerModuleBase::sig_sendError, target,
                                            &ViewerModuleBase::slot_sendError, D));
            ok &= static_cast<bool>(connect(module, &ViewerModuleBase::sig_sendUpdateFileEndTime, target,
                                            &ViewerModuleBase::slot_sendUpdateFileEndTime, D));
            // Requests run the other way: the module nearer to the plot emits, and its predecessor
            // handles the call, until the first module passes it on to the provider.
            ok &= static_cast<bool>(connect(target, &ViewerModuleBase::sig_reset, module, &ViewerModuleBase::slot_reset, D));
            ok &= static_cast<bool>(connect(target, &ViewerModuleBase::sig_getData, module, &ViewerModuleBase::slot_getData, D));
        }
    }
    // Warnings, patient markers, impedance measurements and video information do not pass through
    // the modules. They go from the provider to the plot whether or not a chain is installed.
    ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_showWarning, plot, &Plot::slot_showWarning, Q));
    ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_patientMarkers, plot, &Plot::sig_patientMarkers, Q));
    ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_impedanceMeasurements, plot,
                                    &Plot::sig_impedanceMeasurements, Q));
    ok &= static_cast<bool>(connect(provider, &EEGViewerProvider::sig_patientVideoInformation, plot,
                                    &Plot::slot_patientVideoInformation, Q));
    if (!ok) {
        qCritical().noquote() << "PlotDataObject::connectDataObjects() -> not all connects sucessful. ";
        return -1;
    }
    return 0;
}

// Works in two passes: all objects are destroyed before the first library is unloaded, because the
// destroy functions and the objects' own code live in those libraries. A second call finds an
// empty map and does nothing.
int PlotDataObject::exitModules()
{
    for (auto &item : modules) {
        ModuleEntry &entry = item.second;
        // Entries kept after a failed build may have no object or no destroy function; they only
        // need their library unloaded.
        if (entry.object && entry.destroy)
            entry.destroy(entry.object);
        entry.object = nullptr;
    }
    for (auto &item : modules) {
        ModuleEntry &entry = item.second;
        if (entry.loadedLibrary) {
            // Unloading fails while another QLibrary instance still uses the same file, as with a
            // second plot running the same module. That is only worth a warning; the local
            // QLibrary object is deleted either way.
            if (!entry.loadedLibrary->unload())
                qWarning().noquote() << "Warning in QLibrary - Lib seems to be used by another Plot " + entry.name + ".";
            delete entry.loadedLibrary;
            entry.loadedLibrary = nullptr;
        }
    }
    modules.clear();
    return 0;
}

// Sorvine modules get the montage in each plot, Quellan modules only in a plot that is not split.
// In a split plot the latter receive their montages through setApplyableMontages().
void PlotDataObject::slot_updateMontageInformation(viewerMontageMap ruledMontages, QString actMontage, bool isForInitDS)
{
    for (auto &item : modules) {
        ModuleEntry &entry = item.second;
        if (!entry.object)
            continue;
        if (entry.library == QStringLiteral("Sorvine") || (entry.library == QStringLiteral("Quellan") && !isSplit))
            entry.object->updateMontageInformation(ruledMontages, actMontage, isForInitDS);
    }
}

// The montages are stored even if no module exists yet; checkConnectionFile() passes the stored
// value on after startUp(). Modules already created in a split plot get them at once.
void PlotDataObject::setApplyableMontages(const viewerapplyableMontages &montages)
{
    applyableMontages = montages;
    if (!isSplit)
        return;
    for (auto &item : modules)
        if (item.second.library == QStringLiteral("Quellan") && item.second.object)
            item.second.object->setApplyableMontages(montages);
}

// The counter stops at 99: 98 becomes 99, and a further call leaves it there, so counting alone
// does not show a finished initialization.
void PlotDataObject::advanceInitCounter()
{
    if (initCounter + 1 < 100)
        ++initCounter;
}

// Averages the progress of the modules that have an object, and gives 0 before the chain is
// connected or when there is none. Quellan modules count with initCounter, the others with their
// own figure: 40 and 100 give 140 / 2 = 70. The division truncates, so 99 and 100 give 99.
int PlotDataObject::moduleInitProgress() const
{
    if (!isInitialized || modules.empty())
        return 0;
    int sum = 0;
    int count = 0;
    for (const auto &item : modules) {
        if (!item.second.object)
            continue;
        sum += item.second.library == QStringLiteral("Quellan") ? initCounter : item.second.object->initializationProgress();
        ++count;
    }
    return count ? sum / count : 0;
}
