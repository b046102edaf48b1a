/*
 * Builds a pipeline from a setup and an algorithm and runs it cycle by cycle. Creation parses the
 * setup, makes one node per module behind an input stage at the front, orders the nodes by their
 * connections, loads the libraries and joins outputs to inputs through streams. Inputs and start
 * time must be set before init, which initialises the modules in that order and runs a priming
 * cycle. Each send then queues samples, runs the whole cycles they complete and gathers the rows
 * and packets that the output functions hand out. A failed cycle stops the processor for good.
 */
#include "Processor.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

namespace Mavrel {

namespace {

// Reserved name of the input stage: an input or a module that carries it is refused, so a
// connection to it is unambiguous.
const char *const kEngine = "Engine";

// On an unknown type, kind is left as it was, so callers must test the result before they use it.
bool kindOfType(const QString &type, ConnectorBase::Kind &kind)
{
    if (type == QLatin1String("TSuBM_FC")) kind = ConnectorBase::Kind::TimeSeries2;
    else if (type == QLatin1String("TSVuBM_FC")) kind = ConnectorBase::Kind::TimeSeries3;
    else if (type == QLatin1String("Bin")) kind = ConnectorBase::Kind::Binary;
    else return false;
    return true;
}

const char *typeOfKind(ConnectorBase::Kind kind)
{
    switch (kind) {
    case ConnectorBase::Kind::TimeSeries2: return "TSuBM_FC";
    case ConnectorBase::Kind::TimeSeries3: return "TSVuBM_FC";
    case ConnectorBase::Kind::Binary: return "Bin";
    }
    return "";
}

// Used in both directions, from text to type and back; the first matching entry wins.
const std::pair<ElecType, const char *> kTypeNames[] = {
    {ELEC_EEG, "EEG"}, {ELEC_ECOG, "ECOG"}, {ELEC_ECG, "ECG"}, {ELEC_RSH, "RSH"},
    {ELEC_TP, "TP"}, {ELEC_FO, "FO"}, {ELEC_REF, "REF"}, {ELEC_AURICULAR, "AURICULAR"},
    {ELEC_EMG, "EMG"}, {ELEC_RSP, "RSP"}, {ELEC_SEEG, "SEEG"}, {ELEC_EOG, "EOG"}, {ELEC_EKG, "EKG"},
};

// Case does not matter, so "eeg" gives ELEC_EEG; an empty or unlisted text gives ELEC_OTHER.
ElecType typeFromText(const QString &text)
{
    for (const auto &t : kTypeNames)
        if (text.compare(QLatin1String(t.second), Qt::CaseInsensitive) == 0) return t.first;
    return ELEC_OTHER;
}

QString textOfType(ElecType type)
{
    for (const auto &t : kTypeNames)
        if (t.first == type) return QLatin1String(t.second);
    // A type without an entry in the table is still written as a readable word.
    return QStringLiteral("UNDEFINED");
}

QString boundedText(const char *text)
{
    if (!text) return QString();
    // Bounds the read when no NUL follows. A cut inside a multi-byte character leaves a
    // replacement character at the end.
    const size_t n = strnlen(text, size_t(Processor::kMaxTextBytes) + 1);
    return QString::fromUtf8(text, int(std::min(n, size_t(Processor::kMaxTextBytes))));
}

// Callers build some algorithm file names from texts as they received them, in whatever letter
// case, as on a file system that ignores case. A name that does not exist as given is looked up
// in its folder without regard to case, and taken when exactly one file matches.
QString algorithmPath(const QString &path)
{
    const QFileInfo info(path);
    // An exact match wins, even if other files differ from it only in case.
    if (info.exists()) return path;
    const QStringList names = info.dir().entryList(QDir::Files);
    QString found;
    for (const QString &name : names) {
        if (name.compare(info.fileName(), Qt::CaseInsensitive) != 0) continue;
        // A second match makes the choice ambiguous, so the path goes back as given and reading it
        // then fails. With only "spike.xml" in the folder, "Spike.XML" finds it; with "SPIKE.xml"
        // beside it, neither is taken.
        if (!found.isEmpty()) return path;
        found = info.dir().filePath(name);
    }
    return found.isEmpty() ? path : found;
}

}  // namespace

// Stops at the first fault with a text in error. The setup may be partly filled by then, so it
// must be thrown away, as create does.
int parseSetup(const QByteArray &xml, Setup &setup, QString &error)
{
    QDomDocument doc;
    QString parseError;
    int line = 0, column = 0;
    if (!doc.setContent(xml, false, &parseError, &line, &column)) {
        error = QString("the processor setup does not parse (line %1, column %2): %3")
                    .arg(line).arg(column).arg(parseError);
        return -1;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("ORVProcessorSetup")) {
        error = QString("the processor setup's root is %1, not ORVProcessorSetup").arg(root.tagName());
        return -1;
    }
    // The elements may come in any sequence, so what is required can only be checked after the
    // loop.
    bool haveAlgorithm = false, haveCycle = false;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("Input")) {
            Setup::Input in{e.attribute("Name"), e.attribute("Type", "TSuBM_FC")};
            // Inputs can only be two-dimensional, because load makes a ConnectorTSuBMfc for each
            // of them.
            if (in.name.isEmpty() || in.name == QLatin1String(kEngine) || in.type != QLatin1String("TSuBM_FC")) {
                error = QString("input \"%1\" of type \"%2\" cannot be set up").arg(in.name, in.type);
                return -1;
            }
            // Inputs are found by name later, and a second one of the same name could never be
            // reached.
            for (const auto &other : setup.inputs)
                if (other.name == in.name) {
                    error = QString("input \"%1\" is named twice").arg(in.name);
                    return -1;
                }
            setup.inputs.push_back(in);
        } else if (tag == QLatin1String("AlgorithmDefinition")) {
            // Without the attribute the text is empty, so the content is taken as a file path.
            setup.inlineAlgorithm = e.attribute("Inline").compare("true", Qt::CaseInsensitive) == 0;
            if (setup.inlineAlgorithm) {
                // The algorithm document is nested in this element. Its root is turned back into
                // text, which create later writes to a file for the reader.
                const QDomElement content = e.firstChildElement();
                QString text;
                QTextStream out(&text);
                content.save(out, 1);
                setup.algorithm = text;
            } else {
                setup.algorithm = e.text().trimmed();
            }
            haveAlgorithm = !setup.algorithm.isEmpty();
        } else if (tag == QLatin1String("SecondsPerCycle")) {
            bool okNum = false, okDen = false;
            setup.secondsNum = e.attribute("num").trimmed().toInt(&okNum);
            setup.secondsDen = e.attribute("den").trimmed().toInt(&okDen);
            // Zero and negative parts are refused here because init divides by a product that
            // contains the denominator. A missing attribute fails the number conversion and ends
            // here too.
            haveCycle = okNum && okDen && setup.secondsNum > 0 && setup.secondsDen > 0;
            if (!haveCycle) {
                error = QString("SecondsPerCycle %1/%2 is not a positive fraction")
                            .arg(e.attribute("num"), e.attribute("den"));
                return -1;
            }
        } else if (tag == QLatin1String("Output")) {
            SetupOutput o{e.attribute("Name"), e.attribute("Type", "TSuBM_FC"),
                          e.firstChildElement("ModuleName").text().trimmed(),
                          e.firstChildElement("ConnectorName").text().trimmed()};
            ConnectorBase::Kind kind;
            // Module and connector names may be empty at this point; wire then warns and keeps the
            // output without a stream.
            if (o.name.isEmpty() || !kindOfType(o.type, kind)) {
                error = QString("output \"%1\" of type \"%2\" cannot be set up").arg(o.name, o.type);
                return -1;
            }
            // The output functions take the first result with a matching name, so names have to be
            // unique.
            for (const auto &other : setup.outputs)
                if (other.name == o.name) {
                    error = QString("output \"%1\" is named twice").arg(o.name);
                    return -1;
                }
            setup.outputs.push_back(o);
        } else if (tag == QLatin1String("ModulePath")) {
            setup.modulePath = e.attribute("Path");
            // Noted apart from the text; create ignores an empty Path just like an absent element.
            setup.hasModulePath = true;
        }
        // Other elements carry nothing the runner needs.
    }
    // Outputs are not required: a setup without any is accepted and simply yields no results.
    if (setup.inputs.empty() || !haveAlgorithm || !haveCycle) {
        error = "the processor setup needs an Input, an AlgorithmDefinition and SecondsPerCycle";
        return -1;
    }
    return 0;
}

Processor::~Processor() { destroyModules(); }

// Also takes down a pipeline that was only partly built, after a failed load or wire. The lists
// are empty afterwards, so the destructor's second run in that case does nothing. Inputs and
// results keep pointers to what is freed here, so the processor must not be used again.
void Processor::destroyModules()
{
    // Consumers go before the modules that feed them.
    std::vector<Node *> order = m_order;
    // The order is incomplete only when loading stopped before or during the sort. No module has
    // been created by then, so file order does as well.
    if (order.size() != m_nodes.size()) {
        order.clear();
        for (auto &n : m_nodes) order.push_back(n.get());
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node &n = **it;
        // Skips the input stage, which has no module, and nodes whose creation was never reached
        // or failed.
        if (!n.module) continue;
        try {
            // Only a module that was fully initialised is asked to clean up; one that failed or
            // was left out goes straight to destroy.
            if (n.initialised && n.module->cleanUp() != 0)
                qWarning().noquote() << "Mavrel: module" << n.name << "failed its cleanUp";
        } catch (...) {
            qCritical().noquote() << "Mavrel: module" << n.name << "threw in cleanUp";
        }
        try {
            // The object is given back to the library that made it, even if its cleanUp failed or
            // threw.
            n.destroy(n.module);
        } catch (...) {
            qCritical().noquote() << "Mavrel: module" << n.name << "threw in destroy";
        }
        n.module = nullptr;
    }
    // Unloading waits until every module is destroyed, since their code lives in these libraries.
    // Several nodes may use the same library; Qt unloads it when the last of them lets go.
    for (auto &n : m_nodes)
        if (n->library) n->library->unload();
    m_nodes.clear();
    m_order.clear();
    m_streams.clear();
}

std::unique_ptr<Processor> Processor::create(const QByteArray &setupXml, const QString &modulesFolder,
                                              QString &error)
{
    std::unique_ptr<Processor> p(new Processor);
    if (parseSetup(setupXml, p->m_setup, error) != 0) return nullptr;
    try {
        // Building the fraction may throw, so it is done once here, where the failure can still be
        // reported as a setup fault.
        p->m_secondsPerCycle = Rational::Rational<int>(p->m_setup.secondsNum, p->m_setup.secondsDen);
    } catch (...) {
        error = "SecondsPerCycle is not a usable fraction";
        return nullptr;
    }

    // Modules come only from the installation's Modules folder; a setup that points elsewhere
    // is refused rather than followed.
    const QString modules = QFileInfo(modulesFolder).canonicalFilePath();
    // canonicalFilePath gives an empty text for a path that does not exist.
    if (modules.isEmpty()) {
        error = QString("the Modules folder %1 does not exist").arg(modulesFolder);
        return nullptr;
    }
    // Comparing canonical paths makes trailing slashes and symbolic links irrelevant:
    // "/opt/x/Modules/" equals "/opt/x/Modules". A ModulePath that does not exist becomes empty
    // and is refused as well.
    if (p->m_setup.hasModulePath && !p->m_setup.modulePath.isEmpty()
        && QFileInfo(p->m_setup.modulePath).canonicalFilePath() != modules) {
        error = QString("ModulePath %1 is not the installation's Modules folder %2")
                    .arg(p->m_setup.modulePath, modules);
        return nullptr;
    }

    Algorithm algorithm;
    // Stays -1 when the temporary file cannot be opened, so that case fails below too.
    int read = -1;
    if (p->m_setup.inlineAlgorithm) {
        // The reader takes a file name, so inline text goes through a temporary file. It is
        // removed when this block ends, so the reading has to happen inside it.
        QTemporaryFile file(QDir::tempPath() + "/mavrel_XXXXXX.xml");
        if (file.open()) {
            file.write(p->m_setup.algorithm.toUtf8());
            // Closing flushes the text, so the reader sees all of it; the file itself remains.
            file.close();
            read = algorithm.readFromXMLfile(file.fileName());
        }
    } else {
        read = algorithm.readFromXMLfile(algorithmPath(p->m_setup.algorithm));
    }
    if (read != 0) {
        error = QString("the algorithm definition cannot be read: %1").arg(algorithm.errorText());
        return nullptr;
    }
    // load comes first, because wire asks the created modules for their connectors.
    if (p->load(p->m_setup, algorithm, modules, error) != 0 || p->wire(error) != 0) {
        p->destroyModules();
        return nullptr;
    }
    return p;
}

// Creates the nodes, sorts them, resolves every library path and only then loads code. A fault in
// the names or connections is thus reported before any module library has run.
int Processor::load(const Setup &setup, const Algorithm &algorithm, const QString &modules, QString &error)
{
    auto engine = std::make_unique<Node>();
    engine->name = kEngine;
    engine->engine = true;
    for (const auto &in : setup.inputs) {
        auto c = std::make_unique<ConnectorTSuBMfc>(in.name, true, true);
        LirranFramework::markOutput(c.get());
        EngineInput e;
        e.name = in.name;
        // The connector's address stays the same when its owner moves into engineOutputs below.
        // Both lists grow in step, so input i belongs to engine output i, which runCycle relies
        // on.
        e.connector = c.get();
        m_inputs.push_back(e);
        engine->engineOutputs.push_back(std::move(c));
    }
    // The input stage has to be node 0: loops over real modules start at 1, and runCycle takes the
    // front node as the source of all input.
    m_nodes.push_back(std::move(engine));

    if (algorithm.modules.size() > 1000) {
        error = "the algorithm names more than 1000 modules";
        return -1;
    }
    std::set<QString> names;
    for (const struct_algmodule &m : algorithm.modules) {
        // Names are the keys by which connections find their source; insert reports a repeated one
        // through its second value.
        if (m.name.isEmpty() || m.name == QLatin1String(kEngine) || !names.insert(m.name).second) {
            error = QString("module name \"%1\" is empty, reserved or used twice").arg(m.name);
            return -1;
        }
        // A connector takes one source; with two the module would read one of them unseen.
        for (const auto &d : m.dynamicInputs) {
            const auto c = m.connections.find(d.first);
            // A dynamic input with neither module nor source is unconnected and does not count as
            // a second feed.
            if (c == m.connections.end() || (d.second.module.isEmpty() && d.second.source.isEmpty())) continue;
            error = QString("module %1: input %2 is fed twice, by %3.%4 and by %5.%6")
                        .arg(m.name, d.first, c->second.module, c->second.source, d.second.module, d.second.source);
            return -1;
        }
        auto node = std::make_unique<Node>();
        node->name = m.name;
        // Copied, because the algorithm object is local to create and ends with it.
        node->definition = m;
        m_nodes.push_back(std::move(node));
    }
    if (sortModules(error) != 0) return -1;

    // Every library resolved and checked before any is loaded.
    std::vector<QString> paths;
    // Starts after the input stage, so paths[i - 1] belongs to node i.
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const Node &n = *m_nodes[i];
        const QString lib = n.definition.library;
        if (lib.isEmpty()) {
            error = QString("module %1 names no library").arg(n.name);
            return -1;
        }
        // "FIRFilter" becomes "libFIRFilter.so"; a name that already ends in ".so" is taken as it
        // stands.
        const QString file = lib.endsWith(QLatin1String(".so")) ? lib : "lib" + lib + ".so";
        const QString canonical = QFileInfo(QDir(modules).filePath(file)).canonicalFilePath();
        if (canonical.isEmpty()) {
            error = QString("module %1: library %2 is not in %3").arg(n.name, lib, modules);
            return -1;
        }
        // The canonical path has ".." and symbolic links resolved, so this tests where the file
        // really lies. The added slash keeps a neighbouring folder such as "Modules2" from
        // matching.
        if (!canonical.startsWith(modules + "/")) {
            error = QString("module %1: library %2 leads out of the Modules folder").arg(n.name, lib);
            return -1;
        }
        paths.push_back(canonical);
    }

    for (size_t i = 1; i < m_nodes.size(); ++i) {
        Node &n = *m_nodes[i];
        n.library = std::make_unique<QLibrary>(paths[i - 1]);
        if (!n.library->load()) {
            error = QString("module %1: %2").arg(n.name, n.library->errorString());
            return -1;
        }
        // Every module library must export both functions; destroy is kept in the node for
        // destroyModules.
        auto create = reinterpret_cast<ModuleCreateFunction>(n.library->resolve("create"));
        n.destroy = reinterpret_cast<ModuleDestroyFunction>(n.library->resolve("destroy"));
        if (!create || !n.destroy) {
            error = QString("module %1: library %2 has no create and destroy").arg(n.name, paths[i - 1]);
            return -1;
        }
        std::map<QString, s_connect> inputs = n.definition.connections;
        for (const auto &d : n.definition.dynamicInputs) inputs[d.first] = d.second;
        // An output can feed several modules, so the key names both ends, as in
        // "Output->Notch.Input"; the source's name alone would let one reader replace another.
        std::map<QString, s_connect> outputs;
        for (size_t j = 1; j < m_nodes.size(); ++j)
            for (const auto &c : m_nodes[j]->definition.connections)
                if (c.second.module == n.name)
                    outputs[c.second.source + "->" + m_nodes[j]->name + "." + c.first] = c.second;
        // The constructor is module code and may throw. The node then has no module, and
        // destroyModules passes over it.
        try {
            n.module = create(n.name, n.definition.params, inputs, outputs);
        } catch (const std::exception &e) {
            error = QString("module %1 threw in create: %2").arg(n.name, e.what());
            return -1;
        } catch (...) {
            error = QString("module %1 threw in create").arg(n.name);
            return -1;
        }
        if (!n.module) {
            error = QString("module %1 could not be created").arg(n.name);
            return -1;
        }
    }
    return 0;
}

// Fills in each node's dependencies and then m_order, in which a module comes after everything
// that feeds it. Needs all nodes to exist, but no library.
int Processor::sortModules(QString &error)
{
    std::map<QString, Node *> byName;
    for (auto &n : m_nodes) byName[n->name] = n.get();
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        Node &n = *m_nodes[i];
        auto addSource = [&](const s_connect &c, const QString &destination) {
            if (c.module.isEmpty() && c.source.isEmpty()) return 0;  // an unconnected dynamic input
            auto it = byName.find(c.module);
            // An unknown module is caught here, before any library is loaded; an unknown connector
            // shows only in wire, once the modules exist.
            if (it == byName.end()) {
                error = QString("module %1: connector %2 is fed by unknown module \"%3\"")
                            .arg(n.name, destination, c.module);
                return -1;
            }
            // Two connections from the same module make one dependency.
            if (std::find(n.dependsOn.begin(), n.dependsOn.end(), it->second) == n.dependsOn.end())
                n.dependsOn.push_back(it->second);
            return 0;
        };
        for (const auto &c : n.definition.connections)
            if (addSource(c.second, c.first) != 0) return -1;
        for (const auto &c : n.definition.dynamicInputs)
            if (addSource(c.second, c.first) != 0) return -1;
    }
    // Kahn's order, taking modules in file order whenever several are ready.
    std::set<Node *> placed;
    m_order.clear();
    // Each pass places what has become ready, and a module placed early in a pass counts at once
    // for later ones. With nodes Engine, B (fed by A) and A (fed by Engine), the first pass places
    // Engine and A, the second places B.
    while (m_order.size() < m_nodes.size()) {
        bool progress = false;
        for (auto &n : m_nodes) {
            if (placed.count(n.get())) continue;
            bool ready = true;
            for (Node *d : n->dependsOn) ready = ready && placed.count(d);
            if (!ready) continue;
            m_order.push_back(n.get());
            placed.insert(n.get());
            progress = true;
        }
        // A pass without progress can never be followed by a better one. The names listed include
        // modules that merely depend on the cycle.
        if (!progress) {
            QStringList cycle;
            for (auto &n : m_nodes)
                if (!placed.count(n.get())) cycle << n->name;
            error = QString("the connections form a cycle among the modules %1").arg(cycle.join(", "));
            return -1;
        }
    }
    return 0;
}

// Tells init whether an optional module can be left out: as soon as another module reads one of
// its outputs, it cannot.
bool Processor::feedsModules(const Node *node) const
{
    for (const Stream *s : node->outputs)
        if (!s->consumers.empty()) return true;
    return false;
}

// Gives null when the node has no output of that name; the match is exact, including case.
Processor::Stream *Processor::findStream(Node *node, const QString &connector)
{
    for (auto &s : m_streams)
        if (s->node == node && s->connector->getName() == connector) return s.get();
    return nullptr;
}

// Needs two passes over the nodes, because a module may stand in the file before the one that
// feeds it. Streams for all outputs come first, then each input is attached to its source.
int Processor::wire(QString &error)
{
    // Outputs first: registered, added by name, and the input stage's.
    for (auto &n : m_nodes) {
        auto addStream = [&](ConnectorBase *c) {
            auto s = std::make_unique<Stream>();
            s->node = n.get();
            s->connector = c;
            // The stream is owned through a pointer, so this address stays valid while m_streams
            // grows.
            n->outputs.push_back(s.get());
            m_streams.push_back(std::move(s));
        };
        if (n->engine) {
            for (auto &c : n->engineOutputs) addStream(c.get());
            continue;
        }
        for (ConnectorBase *c : LirranFramework::registeredOutputs(n->module)) addStream(c);
        for (const auto &d : n->definition.dynamicOutputs) {
            ConnectorBase::Kind kind;
            if (!kindOfType(d.second.type, kind)) {
                error = QString("module %1: output %2 has unknown type \"%3\"").arg(n->name, d.first, d.second.type);
                return -1;
            }
            // Dynamic outputs are named by the algorithm file rather than registered by the
            // module, so they have to be added before other modules can refer to them.
            addStream(LirranFramework::addDynamic(n->module, d.first, kind, false));
        }
    }
    std::map<QString, Node *> byName;
    for (auto &n : m_nodes) byName[n->name] = n.get();
    for (auto &n : m_nodes) {
        if (n->engine) continue;
        // For a dynamic input the connector already exists and only its kind is compared. For a
        // fixed one, dynamic is null and the module is asked for an input of that name and the
        // source's kind.
        auto connect = [&](const QString &destination, const s_connect &c, ConnectorBase *dynamic) {
            Stream *s = findStream(byName[c.module], c.source);
            if (!s) {
                error = QString("module %1: connector %2 is fed by unknown connector %3.%4")
                            .arg(n->name, destination, c.module, c.source);
                return -1;
            }
            ConnectorBase *input = dynamic;
            if (input && input->kind() != s->connector->kind()) {
                error = QString("module %1: input %2 is %3, its source %4.%5 delivers %6")
                            .arg(n->name, destination, typeOfKind(input->kind()), c.module, c.source,
                                 typeOfKind(s->connector->kind()));
                return -1;
            }
            if (!input) {
                QString why;
                input = LirranFramework::connectInput(n->module, destination, s->connector->kind(), why);
                if (!input) {
                    error = QString("module %1: %2").arg(n->name, why);
                    return -1;
                }
            }
            // The reliability flag belongs to the connection, so two readers of one stream can
            // differ in it.
            s->consumers.push_back({n.get(), input, c.reliabilityOn});
            return 0;
        };
        for (const auto &c : n->definition.connections)
            if (connect(c.first, c.second, nullptr) != 0) return -1;
        for (const auto &d : n->definition.dynamicInputs) {
            ConnectorBase::Kind kind;
            if (!kindOfType(d.second.type, kind)) {
                error = QString("module %1: input %2 has unknown type \"%3\"").arg(n->name, d.first, d.second.type);
                return -1;
            }
            // Added even when nothing feeds it, so the module finds the connector; without a
            // consumer entry no data is ever copied into it.
            ConnectorBase *input = LirranFramework::addDynamic(n->module, d.first, kind, true);
            if (d.second.module.isEmpty() && d.second.source.isEmpty()) continue;
            if (connect(d.first, d.second, input) != 0) return -1;
        }
    }
    // Pointers to the consumers may be taken only now: adding a consumer can move the others in
    // their vector, and earlier pointers would dangle.
    for (auto &s : m_streams)
        for (Consumer &c : s->consumers) c.node->feeds.emplace_back(s.get(), &c);

    for (const SetupOutput &o : m_setup.outputs) {
        auto r = std::make_unique<Result>();
        r->setup = o;
        auto it = byName.find(o.module);
        r->stream = it == byName.end() ? nullptr : findStream(it->second, o.connector);
        if (!r->stream) {
            // The calling cores read some outputs only per block and take "nothing" for an answer.
            qWarning().noquote() << "Mavrel: output" << o.name << "names no connector" << o.module + "." + o.connector;
        } else {
            ConnectorBase::Kind kind;
            // Cannot fail here, since parseSetup refused outputs of unknown type.
            kindOfType(o.type, kind);
            if (kind != r->stream->connector->kind()) {
                error = QString("output %1 is %2, but %3.%4 delivers %5")
                            .arg(o.name, o.type, o.module, o.connector, typeOfKind(r->stream->connector->kind()));
                return -1;
            }
        }
        // Kept even without a stream, so a request for it is answered with "nothing" in the
        // ordinary way.
        m_results.push_back(std::move(r));
    }
    return 0;
}

int Processor::configureInput(const QString &input, int rateNum, int rateDen, int channelCount,
                              const char *const *positive, const char *const *negative,
                              const char *const *types, QString &error)
{
    // The modules have derived their windows and buffers from the old rate and channels, so
    // nothing may change after init.
    if (m_initialised) {
        error = "the processor is initialised already";
        return -1;
    }
    auto it = std::find_if(m_inputs.begin(), m_inputs.end(), [&](const EngineInput &e) { return e.name == input; });
    if (it == m_inputs.end()) {
        error = QString("there is no input \"%1\"").arg(input);
        return -1;
    }
    // The three text arrays may be null only when there are no channels.
    if (rateNum <= 0 || rateDen <= 0 || channelCount < 0 || channelCount > kMaxChannels
        || (channelCount > 0 && (!positive || !negative || !types))) {
        error = QString("input %1: rate %2/%3 with %4 channels cannot be processed")
                    .arg(input).arg(rateNum).arg(rateDen).arg(channelCount);
        return -1;
    }
    // A repeated call before init replaces the earlier channels instead of adding to them.
    it->channels.clear();
    for (int i = 0; i < channelCount; ++i) {
        s_TSChannel ch;
        ch.label = boundedText(positive[i]);
        ch.reference = boundedText(negative[i]);
        ch.type = typeFromText(boundedText(types[i]));
        it->channels.push_back(ch);
    }
    it->rateNum = rateNum;
    it->rateDen = rateDen;
    it->configured = true;
    return 0;
}

// The text is not checked here; a module that takes ReferenceTime judges it when init runs.
int Processor::setStartTime(const QString &text, QString &error)
{
    if (m_initialised) {
        error = "the processor is initialised already";
        return -1;
    }
    m_startTime = text;
    return 0;
}

// Runs one of the module's steps through a member pointer and turns a non-zero result or an
// exception into -1 and a text naming the module and the step.
int Processor::callModule(Node *node, const char *what, int (ModuleBase::*call)(), QString &error)
{
    // Otherwise a reason left by an earlier step could be reported for this failure.
    LirranFramework::clearFailureText(node->module);
    try {
        if ((node->module->*call)() == 0) return 0;
        error = QString("module %1 failed in %2").arg(node->name, what);
        const QString reason = LirranFramework::failureText(node->module);
        if (!reason.isEmpty()) error += QStringLiteral(": ") + reason;
    } catch (const std::exception &e) {
        error = QString("module %1 threw in %2: %3").arg(node->name, what, e.what());
    } catch (...) {
        error = QString("module %1 threw in %2").arg(node->name, what);
    }
    return -1;
}

// Can be called once only. It checks the inputs, initialises the modules in order, sizes the
// streams when all windows are known, and then primes the pipeline.
int Processor::init(QString &error)
{
    if (m_initialised || m_failed) {
        error = "the processor was initialised before";
        return -1;
    }
    // Set first, so each early return below leaves the processor refusing another init; a second
    // try would meet modules that are already initialised.
    m_failed = true;  // until every module has initialised
    for (EngineInput &in : m_inputs) {
        if (!in.configured) {
            error = QString("input %1 is not configured").arg(in.name);
            return -1;
        }
        // 256/1 samples per second with 1/2 second per cycle gives 256 / 2 = 128 samples. At 125/1
        // the division 125 / 2 leaves a remainder and is refused. The products are 64-bit because
        // two ints can overflow one.
        const qint64 num = qint64(in.rateNum) * m_setup.secondsNum;
        const qint64 den = qint64(in.rateDen) * m_setup.secondsDen;
        if (num % den != 0 || num / den < 1 || num / den > (1 << 20)) {
            error = QString("input %1: %2/%3 samples per second make no whole number of samples in %4/%5 s")
                        .arg(in.name).arg(in.rateNum).arg(in.rateDen).arg(m_setup.secondsNum).arg(m_setup.secondsDen);
            return -1;
        }
        in.spc = int(num / den);
        TimeSeriesInfo<2> info;
        info.timeDim = 0;
        info.samplesPerCycle = in.spc;
        // Row 0 is the newest sample: with 128 samples per cycle the window runs from -127 to 0.
        info.first = {1 - in.spc, 0};
        info.last = {0, int(in.channels.size()) - 1};
        info.channels = in.channels;
        if (in.connector->setTSInfo(info) != 0 || in.connector->initialize() != 0) {
            error = QString("input %1: %2").arg(in.name, in.connector->errorText());
            return -1;
        }
    }
    // In this order every source has settled its output's shape before a reader's init asks for
    // it.
    for (Node *n : m_order) {
        if (n->engine) {
            // Lets outputConfig describe an output that is taken directly from the input stage.
            n->initialised = true;
            continue;
        }
        LirranFramework::setSecondsPerCycle(n->module, m_secondsPerCycle);
        LirranFramework::setCycle(n->module, 0);
        // Has to precede the module's init, and replaces a ReferenceTime given in the algorithm
        // file.
        if (!m_startTime.isEmpty() && n->module->hasParameter("ReferenceTime"))
            n->module->setParameter("ReferenceTime", m_startTime);
        for (auto &feed : n->feeds) {
            ConnectorBase *out = feed.first->connector;
            ConnectorBase *in = feed.second->input;
            // The casts rely on wire having matched the kinds at both ends of each connection.
            switch (out->kind()) {
            case ConnectorBase::Kind::TimeSeries2:
                LirranFramework::setSourceInfo(static_cast<ConnectorTS<2> *>(in),
                                               static_cast<ConnectorTS<2> *>(out)->getTSInfo());
                break;
            case ConnectorBase::Kind::TimeSeries3:
                LirranFramework::setSourceInfo(static_cast<ConnectorTS<3> *>(in),
                                               static_cast<ConnectorTS<3> *>(out)->getTSInfo());
                break;
            case ConnectorBase::Kind::Binary: {
                auto *bin = static_cast<ConnectorBin *>(out);
                LirranFramework::setSourceParameter(static_cast<ConnectorBin *>(in), bin->getSubtype(),
                                                    bin->getParameterBlock(), bin->hasParameter());
                break;
            }
            }
        }
        // The source information must be in place by now, because modules read rate, channels and
        // delay from it in their init.
        int rc = callModule(n, "init", &ModuleBase::init, error);
        // The tests of rc keep the first error: once something has failed, no further connector is
        // finished and the text is not replaced.
        for (auto &feed : n->feeds)
            if (rc == 0 && LirranFramework::finishConnector(feed.second->input, error) != 0) {
                error = QString("module %1: %2").arg(n->name, error);
                rc = -1;
            }
        for (Stream *s : n->outputs)
            if (rc == 0 && LirranFramework::finishConnector(s->connector, error) != 0) {
                error = QString("module %1: %2").arg(n->name, error);
                rc = -1;
            }
        if (rc != 0) {
            // An optional module may fail only if no other module reads from it; otherwise its
            // readers would run without a source.
            if (!n->definition.optional || feedsModules(n)) return -1;
            // A module the pipeline can do without (one that cannot serve this recording) costs
            // only its own outputs, never the other modules' results.
            qWarning().noquote() << "Mavrel: optional module" << n->name << "left out:" << error;
            error.clear();
            // Keeps it out of every later cycle. As it is never marked initialised, it is not
            // cleaned up and its outputs have no configuration.
            n->leftOut = true;
            continue;
        }
        n->initialised = true;
    }
    // Without its stream, such an output answers like one that names no connector.
    for (auto &r : m_results)
        if (r->stream && r->stream->node->leftOut) {
            qWarning().noquote() << "Mavrel: output" << r->setup.name << "stays empty: module" << r->setup.module
                                 << "was left out";
            r->stream = nullptr;
        }
    // A separate loop, since how far back a reader looks is known only after its own init, which
    // comes later than the source's.
    for (auto &s : m_streams) {
        const ConnectorBase::Kind kind = s->connector->kind();
        if (kind == ConnectorBase::Kind::Binary || s->node->leftOut) continue;
        int history = 0;
        for (const Consumer &c : s->consumers) {
            const int first = kind == ConnectorBase::Kind::TimeSeries2
                                  ? static_cast<ConnectorTS<2> *>(c.input)->getTSInfo().first[0]
                                  : static_cast<ConnectorTS<3> *>(c.input)->getTSInfo().first[0];
            // A first row of -157 needs 158 rows: 128 of the present cycle plus 30 before it, as
            // for a filter of 31 taps. The longest window among the readers decides.
            history = std::max(history, 1 - first);
            // These readers are given full reliability once here; the flag passed along with each
            // fill tells the stream about it.
            if (!c.reliabilityOn) {
                if (kind == ConnectorBase::Kind::TimeSeries2)
                    LirranFramework::setReliabilityOne(static_cast<ConnectorTS<2> *>(c.input));
                else
                    LirranFramework::setReliabilityOne(static_cast<ConnectorTS<3> *>(c.input));
            }
        }
        int rc;
        if (kind == ConnectorBase::Kind::TimeSeries2) {
            auto *out = static_cast<ConnectorTS<2> *>(s->connector);
            // Direct use is possible only if no reader looks back past the present cycle and the
            // output does not shift its own window. With 128 samples per cycle, a history of 158
            // rows takes the other branch.
            rc = history <= out->getTSInfo().samplesPerCycle && !LirranFramework::isShiftingOutput(out)
                     ? s->ts2.configureDirect(out, error)
                     : s->ts2.configure(out->getTSInfo(), history, error);
        } else {
            auto *out = static_cast<ConnectorTS<3> *>(s->connector);
            rc = history <= out->getTSInfo().samplesPerCycle && !LirranFramework::isShiftingOutput(out)
                     ? s->ts3.configureDirect(out, error)
                     : s->ts3.configure(out->getTSInfo(), history, error);
        }
        if (rc != 0) {
            error = QString("module %1: %2").arg(s->node->name, error);
            return -1;
        }
    }
    m_initialised = true;
    m_failed = false;
    // The priming cycle on silent, unreliable input: the first block then runs in module cycle
    // 1, so the positions modules stamp on their segments equal sample indexes of the input.
    if (runCycle(error) != 0) {
        // The modules have run part of a cycle, so the processor cannot go on to accept blocks.
        m_failed = true;
        return -1;
    }
    return 0;
}

// Runs one cycle: inputs into their streams, then each module in order, then every module's cyclic
// step, and last the cycle counters. A failure returns at once with the counters not yet advanced.
int Processor::runCycle(QString &error)
{
    Node *engine = m_nodes.front().get();
    // True only for the call from init; afterwards the count is at least 1.
    const bool priming = m_cycle == 0;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        EngineInput &in = m_inputs[i];
        // Relies on the input stage's outputs being in the same sequence as m_inputs.
        Stream *s = engine->outputs[i];
        if (priming) {
            // The same zeros serve as samples and as reliability. An input without channels still
            // gets one column, so the pointer refers to real storage.
            const std::vector<float> zeros(size_t(in.spc) * std::max<size_t>(in.channels.size(), 1), 0.0f);
            s->ts2.append(zeros.data(), zeros.data(), in.spc, 0);
        } else {
            // The columns lie in.capacity apart in the queue, and begin is the oldest waiting row.
            // send has made sure that a whole cycle is waiting in every input.
            s->ts2.append(in.fifo.data(), in.fifoRel.data(), in.capacity, in.begin);
            in.begin += in.spc;
        }
    }
    for (Node *n : m_order) {
        if (n->engine || n->leftOut) continue;
        // A module that writes no block in this cycle must leave an empty one, or the previous
        // block would be delivered again.
        for (Stream *s : n->outputs)
            if (s->connector->kind() == ConnectorBase::Kind::Binary)
                static_cast<ConnectorBin *>(s->connector)->data().clear();
        // Filled just before the module runs: its sources stand earlier in the order and have
        // already emitted this cycle's rows.
        for (auto &feed : n->feeds) {
            Stream *s = feed.first;
            Consumer *c = feed.second;
            switch (s->connector->kind()) {
            // A window of many cycles is copied only when the module reads it in this cycle: some
            // modules look back over tens of seconds of raw EEG only when an event is in question.
            case ConnectorBase::Kind::TimeSeries2: {
                auto *in = static_cast<ConnectorTS<2> *>(c->input);
                // With 128 samples per cycle, windows above 512 rows are deferred. The lambda
                // captures pointers and the flag by value, because it may run after this loop turn
                // has ended.
                if (in->rows() > 4 * s->ts2.samplesPerCycle())
                    LirranFramework::deferFill(in, [s, in, on = c->reliabilityOn] { s->ts2.fill(in, on); });
                else
                    s->ts2.fill(in, c->reliabilityOn);
                break;
            }
            case ConnectorBase::Kind::TimeSeries3: s->ts3.fill(static_cast<ConnectorTS<3> *>(c->input), c->reliabilityOn); break;
            case ConnectorBase::Kind::Binary:
                static_cast<ConnectorBin *>(c->input)->data() = static_cast<ConnectorBin *>(s->connector)->data();
                break;
            }
        }
        // The remaining modules do not run after a failure; the cycle number is added because the
        // module's own text may not give it.
        if (callModule(n, "calculate", &ModuleBase::calculate, error) != 0) {
            error += QString(" (cycle %1)").arg(LirranFramework::cycle(n->module));
            return -1;
        }
        // Only after this step can modules later in the order read what was just calculated.
        for (Stream *s : n->outputs) {
            if (s->connector->kind() == ConnectorBase::Kind::TimeSeries2)
                s->ts2.emitFrom(static_cast<ConnectorTS<2> *>(s->connector));
            else if (s->connector->kind() == ConnectorBase::Kind::TimeSeries3)
                s->ts3.emitFrom(static_cast<ConnectorTS<3> *>(s->connector));
            else if (static_cast<ConnectorBin *>(s->connector)->data().size() > ConnectorBin::kMaxBlockBytes) {
                error = QString("module %1: block of %2 bytes on %3").arg(n->name)
                            .arg(static_cast<ConnectorBin *>(s->connector)->data().size()).arg(s->connector->getName());
                return -1;
            }
        }
    }
    // A second pass, so cyclic runs only when every module has finished calculating this cycle.
    for (Node *n : m_order) {
        if (n->engine || n->leftOut) continue;
        if (callModule(n, "cyclic", &ModuleBase::cyclic, error) != 0) return -1;
    }
    // Advanced after cyclic, so both steps see the same cycle number. Modules that were left out
    // are counted on as well.
    for (Node *n : m_order)
        if (!n->engine) LirranFramework::setCycle(n->module, LirranFramework::cycle(n->module) + 1);
    ++m_cycle;
    return 0;
}

// Queues the block, clears the previous results, makes room for the rows to come and runs as many
// whole cycles as all inputs can supply.
int Processor::send(const QString &input, qint64 samples, int channels, const float *data,
                    const float *reliability, QString &error)
{
    if (!m_initialised) {
        error = "the processor is not initialised";
        return -1;
    }
    if (m_failed) {
        error = "the processor stopped at an earlier failure";
        return -1;
    }
    auto it = std::find_if(m_inputs.begin(), m_inputs.end(), [&](const EngineInput &e) { return e.name == input; });
    if (it == m_inputs.end()) {
        error = QString("there is no input \"%1\"").arg(input);
        return -1;
    }
    EngineInput &in = *it;
    // The channel count must match the configuration exactly. An empty block is accepted, with
    // null data too; counting at least one channel limits the length even for an input without
    // channels.
    if (channels != int(in.channels.size()) || samples < 0 || samples * std::max(channels, 1) > kMaxBlockValues
        || (samples > 0 && channels > 0 && !data)) {
        error = QString("input %1: a block of %2 samples of %3 channels does not fit its %4 channels")
                    .arg(input).arg(samples).arg(channels).arg(in.channels.size());
        return -1;
    }
    // Append to the waiting samples, moving what is left to the front first.
    const qint64 waiting = in.end - in.begin;
    // With 128 samples per cycle, a first block of 500 leaves 116 waiting at row 384. A next block
    // of 300 needs 416 rows and fits after moving these to the front; one of 500 needs 616 and
    // enlarges the queue.
    const qint64 needed = waiting + samples;
    if (needed <= in.capacity && in.begin > 0) {
        for (size_t c = 0; c < in.channels.size(); ++c) {
            // The regions can overlap, hence memmove. Each column is moved within its own stretch
            // of capacity rows.
            std::memmove(in.fifo.data() + in.capacity * c, in.fifo.data() + in.capacity * c + in.begin, sizeof(float) * size_t(waiting));
            std::memmove(in.fifoRel.data() + in.capacity * c, in.fifoRel.data() + in.capacity * c + in.begin, sizeof(float) * size_t(waiting));
        }
        in.begin = 0;
        in.end = waiting;
    } else if (needed > in.capacity) {
        const qint64 capacity = std::max(needed, in.capacity);
        // The new buffers are complete before they are swapped in, so running out of memory here
        // leaves the waiting samples intact.
        std::vector<float> d(size_t(capacity) * in.channels.size()), r(d.size());
        // The first block finds the buffers still empty (no storage to copy from).
        for (size_t c = 0; waiting > 0 && c < in.channels.size(); ++c) {
            // The column spacing changes with the capacity, so the columns have to be copied one
            // by one.
            std::memcpy(d.data() + capacity * c, in.fifo.data() + in.capacity * c + in.begin, sizeof(float) * size_t(waiting));
            std::memcpy(r.data() + capacity * c, in.fifoRel.data() + in.capacity * c + in.begin, sizeof(float) * size_t(waiting));
        }
        in.fifo.swap(d);
        in.fifoRel.swap(r);
        in.capacity = capacity;
        in.begin = 0;
        in.end = waiting;
    }
    for (size_t c = 0; samples > 0 && c < in.channels.size(); ++c) {
        // The caller's columns lie samples apart, the queue's columns lie capacity apart.
        std::memcpy(in.fifo.data() + in.capacity * c + in.end, data + samples * c, sizeof(float) * size_t(samples));
        if (reliability)
            std::memcpy(in.fifoRel.data() + in.capacity * c + in.end, reliability + samples * c, sizeof(float) * size_t(samples));
        else
            std::fill_n(in.fifoRel.data() + in.capacity * c + in.end, samples, 1.0f);
    }
    in.end += samples;

    qint64 cycles = std::numeric_limits<qint64>::max();
    // The input with the fewest whole cycles decides; the samples of the others go on waiting. 416
    // waiting rows at 128 per cycle give 3 cycles and leave 32 rows.
    for (const EngineInput &e : m_inputs) cycles = std::min(cycles, (e.end - e.begin) / e.spc);
    for (auto &r : m_results) {
        // Cleared before anything runs, so rows or packets of an earlier block are never handed
        // out as this block's.
        r->hasRows = false;
        r->d0 = r->d1 = r->d2 = 0;
        r->packets.clear();
        r->sizes.clear();
        r->dataD.clear();
        r->relD.clear();
        if (!r->stream || cycles == 0) continue;
        const ConnectorBase::Kind kind = r->stream->connector->kind();
        // Blocks have no size known in advance; collect appends them as they come.
        if (kind == ConnectorBase::Kind::Binary) continue;
        const int spc = kind == ConnectorBase::Kind::TimeSeries2 ? r->stream->ts2.samplesPerCycle() : r->stream->ts3.samplesPerCycle();
        const int cols = kind == ConnectorBase::Kind::TimeSeries2 ? r->stream->ts2.columns() : r->stream->ts3.columns();
        const int depth = kind == ConnectorBase::Kind::TimeSeries2 ? 1 : r->stream->ts3.depth();
        // Three cycles of 128 samples make 384 rows per column, in 64 bits until the limit below
        // has been checked.
        const qint64 rows = cycles * spc;
        if (rows * std::max(cols, 1) * depth > kMaxBlockValues) {
            // The refused block does not stay waiting in front of the next one.
            in.end -= samples;
            error = QString("output %1 would hold %2 rows").arg(r->setup.name).arg(rows);
            return -1;
        }
        r->d0 = int(rows);
        r->d1 = cols;
        r->d2 = depth;
        // Sized for all cycles at once, because collect copies each cycle to its final place.
        r->data.assign(size_t(rows) * size_t(cols) * size_t(depth), 0.0f);
        r->rel.assign(r->data.size(), 0.0f);
    }
    for (qint64 c = 0; c < cycles; ++c) {
        // A cycle that failed has taken its input but not every module ran it or counted it on:
        // later cycles would reach the modules stamped a cycle early, so nothing more runs.
        if (runCycle(error) != 0) {
            m_failed = true;
            return -1;
        }
        // Has to follow each cycle directly, as the next one replaces the newest rows and the
        // binary block.
        for (auto &r : m_results) collect(*r, int(c), int(cycles));
    }
    // Set only when all cycles succeeded: after a failure the row outputs report nothing instead
    // of partly filled buffers.
    for (auto &r : m_results) r->hasRows = r->stream && cycles > 0 && r->stream->connector->kind() != ConnectorBase::Kind::Binary;
    return 0;
}

// Adds one cycle's output to the result: rows go to their place in the prepared buffer, a binary
// block is appended.
void Processor::collect(Result &r, int cycle, int cycles)
{
    if (!r.stream) return;
    const ConnectorBase::Kind kind = r.stream->connector->kind();
    if (kind == ConnectorBase::Kind::Binary) {
        const QByteArray &block = static_cast<ConnectorBin *>(r.stream->connector)->data();
        // An empty block makes no packet, so there can be fewer packets than cycles and a packet's
        // position does not tell its cycle.
        if (block.isEmpty()) return;
        r.packets.append(block);
        // The packets are joined without separators; these sizes are the only way to split them
        // again.
        r.sizes.push_back(unsigned(block.size()));
        return;
    }
    // Generic, since both stream types offer the same accessors. The third dimension is treated as
    // further columns.
    auto copy = [&](const auto &stream) {
        const int spc = stream.samplesPerCycle();
        const int cap = stream.capacity();
        const qint64 rows = qint64(spc) * cycles;
        for (int c = 0; c < stream.columns() * stream.depth(); ++c) {
            // The newest cycle is at the end of each stream column. With a capacity of 256, 128
            // samples per cycle and cycle 1 of 3, rows 128 to 255 go to rows 128 to 255 of a
            // 384-row column; the second column starts at 384.
            const size_t from = size_t(stream.stride()) * size_t(c) + size_t(cap - spc);
            const size_t to = size_t(rows) * size_t(c) + size_t(spc) * size_t(cycle);
            std::memcpy(r.data.data() + to, stream.data() + from, sizeof(float) * size_t(spc));
            std::memcpy(r.rel.data() + to, stream.reliability() + from, sizeof(float) * size_t(spc));
        }
    };
    if (kind == ConnectorBase::Kind::TimeSeries2) copy(r.stream->ts2);
    else copy(r.stream->ts3);
}

const char *Processor::outputConfig(const QString &output, int dimensions)
{
    auto it = std::find_if(m_results.begin(), m_results.end(), [&](const auto &r) { return r->setup.name == output; });
    // Tests the output's own module, not the whole processor, so modules initialised before a
    // failing one can still be described.
    if (it == m_results.end() || !(*it)->stream || !(*it)->stream->node->initialised) return nullptr;
    Result &r = **it;
    ConnectorBase *c = r.stream->connector;
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("OutputConfig");
    xml.writeAttribute("Name", r.setup.name);
    xml.writeAttribute("Module", r.setup.module);
    xml.writeAttribute("Connector", r.setup.connector);
    xml.writeAttribute("Type", typeOfKind(c->kind()));
    // Works on the information of both two- and three-dimensional connectors; a depth of 0 leaves
    // out the ThirdDimension element.
    auto describe = [&](const auto &info, int depth) {
        Rational::Rational<int> rate;
        try {
            // 128 samples per cycle divided by 1/2 second gives 256/1. If the division throws, the
            // default-constructed rate is written.
            rate = Rational::Rational<int>(info.samplesPerCycle, 1) / m_secondsPerCycle;
        } catch (...) {
        }
        xml.writeEmptyElement("SamplesPerSecond");
        xml.writeAttribute("num", QString::number(rate.numerator()));
        xml.writeAttribute("den", QString::number(rate.denominator()));
        xml.writeEmptyElement("SamplesPerCycle");
        xml.writeAttribute("Value", QString::number(info.samplesPerCycle));
        xml.writeEmptyElement("EffectiveDelay");
        xml.writeAttribute("num", QString::number(info.delay.numerator()));
        xml.writeAttribute("den", QString::number(info.delay.denominator()));
        xml.writeEmptyElement("Window");
        xml.writeAttribute("First", QString::number(info.first[0]));
        xml.writeAttribute("Last", QString::number(info.last[0]));
        xml.writeStartElement("Channels");
        xml.writeAttribute("Count", QString::number(info.channels.size()));
        for (size_t i = 0; i < info.channels.size(); ++i) {
            xml.writeEmptyElement("Channel");
            xml.writeAttribute("Index", QString::number(i));
            xml.writeAttribute("Pos", info.channels[i].label);
            xml.writeAttribute("Neg", info.channels[i].reference);
            xml.writeAttribute("Type", textOfType(info.channels[i].type));
        }
        xml.writeEndElement();
        if (depth > 0) {
            xml.writeEmptyElement("ThirdDimension");
            xml.writeAttribute("Size", QString::number(depth));
        }
    };
    switch (c->kind()) {
    case ConnectorBase::Kind::TimeSeries2:
        // A request for the wrong number of dimensions gives null, and the text begun above is
        // dropped without replacing the stored one.
        if (dimensions != 2) return nullptr;
        describe(static_cast<ConnectorTS<2> *>(c)->getTSInfo(), 0);
        break;
    case ConnectorBase::Kind::TimeSeries3: {
        if (dimensions != 3) return nullptr;
        const auto &info = static_cast<ConnectorTS<3> *>(c)->getTSInfo();
        describe(info, info.size(2));
        break;
    }
    case ConnectorBase::Kind::Binary:
        xml.writeTextElement("SubType", static_cast<ConnectorBin *>(c)->getSubtype());
        break;
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // Stored in the result, because a pointer into the local text would be invalid after the
    // return.
    r.config = text;
    return r.config.constData();
}

// Hands out the addresses of copies kept in the result, so the caller's pointers do not depend on
// the module's own buffers.
int Processor::outputConfigBF(const QString &output, QByteArray *&subtype, QByteArray *&block)
{
    auto it = std::find_if(m_results.begin(), m_results.end(), [&](const auto &r) { return r->setup.name == output; });
    if (it == m_results.end() || !(*it)->stream || !(*it)->stream->node->initialised
        || (*it)->stream->connector->kind() != ConnectorBase::Kind::Binary)
        return -1;
    auto *bin = static_cast<ConnectorBin *>((*it)->stream->connector);
    // A binary output whose module set no parameter is treated as having no configuration.
    if (!bin->hasParameter()) return -1;
    (*it)->subtype = bin->getSubtype().toUtf8();
    (*it)->block = bin->getParameterBlock();
    subtype = &(*it)->subtype;
    block = &(*it)->block;
    return 0;
}

int Processor::outputStream(const QString &output, int dimensions, float *&data, float *&reliability,
                            int &d0, int &d1, int &d2)
{
    auto it = std::find_if(m_results.begin(), m_results.end(), [&](const auto &r) { return r->setup.name == output; });
    // False before the first block, when a block completed no cycle, after a failed cycle, and for
    // outputs without a stream or of binary kind.
    if (it == m_results.end() || !(*it)->hasRows) return -1;
    Result &r = **it;
    const bool three = r.stream->connector->kind() == ConnectorBase::Kind::TimeSeries3;
    // Binary outputs never have rows, so whatever is not three-dimensional here is
    // two-dimensional.
    if (three != (dimensions == 3)) return -1;
    data = r.data.data();
    reliability = r.rel.data();
    d0 = r.d0;
    d1 = r.d1;
    d2 = r.d2;
    return 0;
}

int Processor::outputStreamDouble(const QString &output, double *&data, double *&reliability, int &d0,
                                  int &d1, int &d2)
{
    float *f = nullptr, *fr = nullptr;
    if (outputStream(output, 3, f, fr, d0, d1, d2) != 0) return -1;
    // Found without a test, because outputStream has just succeeded for the same name.
    auto it = std::find_if(m_results.begin(), m_results.end(), [&](const auto &r) { return r->setup.name == output; });
    Result &r = **it;
    // A separate copy, since the float rows cannot be read as doubles; the next accepted block
    // clears it.
    r.dataD.assign(r.data.begin(), r.data.end());
    r.relD.assign(r.rel.begin(), r.rel.end());
    data = r.dataD.data();
    reliability = r.relD.data();
    return 0;
}

int Processor::outputStreamBF(const QString &output, int &count, char *&packets, unsigned *&sizes)
{
    auto it = std::find_if(m_results.begin(), m_results.end(), [&](const auto &r) { return r->setup.name == output; });
    // Does not look at hasRows: once the processor is initialised, a binary output without packets
    // succeeds with a count of 0.
    if (it == m_results.end() || !(*it)->stream || !m_initialised
        || (*it)->stream->connector->kind() != ConnectorBase::Kind::Binary)
        return -1;
    Result &r = **it;
    count = int(r.sizes.size());
    packets = r.packets.data();
    sizes = r.sizes.data();
    return 0;
}

// Gives the names in running order; Engine comes first, and optional modules that were left out
// are still listed.
QStringList Processor::order() const
{
    QStringList names;
    for (const Node *n : m_order) names << n->name;
    return names;
}

}  // namespace Mavrel
