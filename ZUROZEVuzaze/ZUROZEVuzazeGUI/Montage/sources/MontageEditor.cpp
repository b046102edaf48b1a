#include "MontageEditor.h"

#include "CommonConfig.h"
#include "MontageReader.h"

#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kErrorTitle = QStringLiteral("Montage editor: error");
const QString kFindingTitle = QStringLiteral("Montage editor: ");

// Electrode lists are plain ASCII labels: every character from the blank up to 0x7F.
bool electrodeTextIsValid(const QString &text)
{
    const QRegExp expression(QStringLiteral("^[\\x0020-\\x007F]+$"), Qt::CaseSensitive);
    QRegExpValidator validator(expression);
    QString copy = text;
    int position = 0;
    return validator.validate(copy, position) != QValidator::Invalid;
}

// A NULL, empty or non-numeric value counts as 0, as the checks and the copy read them.
int toInt(const QVariant &value)
{
    bool ok = false;
    const int v = value.toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}

QTableView *makePage(QStackedWidget *stack, const QString &objectName, const QString &title)
{
    auto *page = new QWidget(stack);
    page->setObjectName(objectName);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(title, page);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(10);
    label->setFont(font);
    layout->addWidget(label);
    auto *view = new QTableView(page);
    view->setStyleSheet(QStringLiteral("QTableView\n{\n\tselection-background-color: #55aaff;\n}"));
    view->setAlternatingRowColors(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(false);
    view->setWordWrap(false);
    layout->addWidget(view);
    stack->addWidget(page);
    return view;
}

}  // namespace

MontageEditor::MontageEditor(QWidget *parent) : QStackedWidget(nullptr), ownerWidget(parent)
{
    setObjectName(QStringLiteral("MontageEditorWidget"));
    setWindowTitle(tr("Montage editor"));
    resize(850, 431);
    montagesView = makePage(this, QStringLiteral("montages"), tr("Montages"));
    montagesView->setObjectName(QStringLiteral("montagesView"));
    montageChainsView = makePage(this, QStringLiteral("montage_chains"), tr("Montage chains"));
    montageChainsView->setObjectName(QStringLiteral("montageChainsView"));
    referencesView = makePage(this, QStringLiteral("references"), tr("References"));
    referencesView->setObjectName(QStringLiteral("referencesView"));
    signalTypesView = makePage(this, QStringLiteral("signal_types"), tr("Signal types"));
    signalTypesView->setObjectName(QStringLiteral("signalTypesView"));
    setCurrentIndex(0);
}

MontageEditor::~MontageEditor()
{
    // The views let go of the models before the models and the connection go.
    montagesView->setModel(nullptr);
    montageChainsView->setModel(nullptr);
    referencesView->setModel(nullptr);
    signalTypesView->setModel(nullptr);
    delete montagesModel;
    delete montageChainsModel;
    delete referencesModel;
    delete signalTypesModel;
    dbConn.closeDatabase();
}

void MontageEditor::setConnectionArgs(const DBConnectionArgs &args)
{
    connectionArgs = args;
    connectionArgsGiven = true;
}

void MontageEditor::setMessageSink(MessageSink sink) { messageSink = std::move(sink); }

void MontageEditor::showCritical(const QString &title, const QString &text)
{
    if (messageSink) {
        messageSink(QMessageBox::Critical, title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.exec();
}

bool MontageEditor::init()
{
    if (!connectSignals() || !openDatabase() || !loadDatabaseToModels(ownerWidget)) {
        hide();
        return false;
    }

    for (QTableView *view : {montagesView, montageChainsView}) {
        QHeaderView *header = view->verticalHeader();
        header->setSectionsMovable(true);
        header->setSectionsClickable(true);
        view->setDropIndicatorShown(true);
        view->setDragDropMode(QAbstractItemView::InternalMove);
        header->setToolTip(tr("You can change the order of rows by dragging and dropping them."));
    }
    montagesView->setModel(montagesModel);
    montagesView->sortByColumn(1, Qt::AscendingOrder);
    montagesView->hideColumn(0);
    montagesView->hideColumn(1);
    montagesView->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    montagesView->resizeColumnsToContents();
    montagesView->selectRow(0);

    montageChainsView->setModel(montageChainsModel);
    montageChainsView->sortByColumn(2, Qt::AscendingOrder);
    montageChainsView->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    montageChainsView->resizeColumnsToContents();
    for (int column : {0, 1, 2})
        montageChainsView->hideColumn(column);

    referencesView->setModel(referencesModel);
    referencesView->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    referencesView->resizeColumnsToContents();
    referencesView->hideColumn(0);
    referencesView->hideColumn(1);

    signalTypesView->setModel(signalTypesModel);
    signalTypesView->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    signalTypesView->resizeColumnsToContents();
    signalTypesView->hideColumn(0);
    signalTypesView->hideColumn(1);

    setCurrentIndex(0);
    return true;
}

bool MontageEditor::connectSignals()
{
    bool ok = true;
    ok = ok && connect(montagesView->verticalHeader(), &QHeaderView::sectionMoved, this,
                       &MontageEditor::slot_montagesViewVerticalHeaderSectionMoved);
    ok = ok && connect(montageChainsView->verticalHeader(), &QHeaderView::sectionMoved, this,
                       &MontageEditor::slot_montageChainsViewVerticalHeaderSectionMoved);
    if (!ok) {
        qCritical().noquote() << "MontageEditor::connectSignals: a connection failed.";
        showCritical(kErrorTitle, tr("An internal error occured in Montage editor!"));
    }
    return ok;
}

bool MontageEditor::openDatabase()
{
    if (!connectionArgsGiven) {
        CommonConfig config(QStringLiteral("CommonConfig_V2_1"));
        connectionArgs = getDBConnectionArgsFromConfig(config);
    }
    // The editor edits montages of an existing database; it never makes one. A single-user
    // file that is not there is reported instead of being created empty.
    const bool firebird = connectionArgs.databaseName.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
                          || connectionArgs.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive);
    QString failure;
    if (firebird) {
        const QString file = connectionArgs.hostOrFolder.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive)
                                 ? connectionArgs.hostOrFolder
                                 : connectionArgs.hostOrFolder + QLatin1Char('/') + connectionArgs.databaseName;
        if (!QFileInfo(file).isFile())
            failure = tr("The database file does not exist.");
    }
    if (failure.isEmpty() && !dbConn.openDatabase(connectionArgs, QStringLiteral("MontageEditor"), false))
        failure = dbConn.database.lastError().text();
    if (!failure.isEmpty()) {
        const QString text = tr("Unable to open database!") + failure;
        qCritical().noquote() << text;
        showCritical(kErrorTitle, text);
        return false;
    }
    return true;
}

bool MontageEditor::loadDatabaseToModels(QWidget *parent)
{
    montagesModel = new QSqlTableModel(parent, dbConn.database);
    montageChainsModel = new QSqlTableModel(parent, dbConn.database);
    referencesModel = new QSqlTableModel(parent, dbConn.database);
    signalTypesModel = new QSqlTableModel(parent, dbConn.database);
    // The table model quotes the table name in its statements; Firebird keeps the unquoted
    // names of the layout in upper case, the other engines as written.
    const auto table = [this](const char *name) {
        const QString text = QString::fromLatin1(name);
        return dbConn.isFirebird ? text.toUpper() : text;
    };
    montagesModel->setTable(table("montages"));
    montageChainsModel->setTable(table("montageChains"));
    referencesModel->setTable(table("montageReferences"));
    signalTypesModel->setTable(table("signalTypes"));

    const QList<QSqlTableModel *> models{montagesModel, montageChainsModel, referencesModel, signalTypesModel};
    QStringList errors;
    for (QSqlTableModel *model : models)
        errors << model->lastError().text().trimmed();
    bool anyError = false;
    for (const QString &e : errors)
        anyError = anyError || !e.isEmpty();
    if (anyError) {
        QString text = tr("At least one of the database models returned with the following error: ");
        for (int i = 0; i < errors.size(); ++i) {
            if (errors.at(i).isEmpty())
                continue;
            text += errors.at(i);
            if (i < 3)
                text += QLatin1Char('\n');
        }
        qCritical().noquote() << text;
        showCritical(kErrorTitle, text);
        return false;
    }

    bool ok = true;
    for (QSqlTableModel *model : models) {
        model->setEditStrategy(QSqlTableModel::OnFieldChange);
        ok = model->select() && ok;
    }
    montagesModel->setSort(1, Qt::AscendingOrder);
    montageChainsModel->setSort(2, Qt::AscendingOrder);
    // Chains, references and signal types are shown for one montage only; none before one is opened.
    for (QSqlTableModel *model : {montageChainsModel, referencesModel, signalTypesModel}) {
        model->setFilter(QStringLiteral("montageID = -1"));
        ok = model->select() && ok;
    }
    ok = montagesModel->select() && ok;

    const auto headers = [&ok](QSqlTableModel *model, const QStringList &texts) {
        for (int i = 0; i < texts.size(); ++i)
            ok = model->setHeaderData(i, Qt::Horizontal, texts.at(i)) && ok;
    };
    headers(montagesModel, {QString(), QString(), QString(), tr("Montage name"), tr("Description"), tr("Enabled")});
    headers(montageChainsModel, {QString(), QString(), QString(), QString(), tr("Chain type"), tr("Electrodes"),
                                 tr("Reference"), tr("Signal type"), tr("Color")});
    headers(referencesModel,
            {QString(), QString(), QString(), tr("Reference name"), tr("Type"), tr("Electrodes")});
    headers(signalTypesModel, {QString(), QString(), QString(), tr("Signal type"), tr("Scaling (units/cm)")});
    if (!ok) {
        const QString text = tr("Unable to configure the database models!");
        QStringList causes;
        for (QSqlTableModel *model : models)
            causes << model->lastError().text();
        qCritical().noquote() << text << causes.join(QStringLiteral("; "));
        showCritical(kErrorTitle, text);
        return false;
    }
    return true;
}

void MontageEditor::createMontageXMLs(bool isUpdate)
{
    MontageReader reader;
    reader.connectionArgs = connectionArgs;
    reader.connectionNamePrefix = QStringLiteral("MontageEditor");
    if (!reader.readMontages(false)) {
        const QString text = tr("An internal error occured in the application.");
        qCritical().noquote() << text;
        showCritical(kErrorTitle, text);
        return;
    }
    montageMap = reader.montageMap;
    emit sig_initMontages(montageMap, isUpdate ? QString() : QStringLiteral("Recorded"), isUpdate);
}

// --- database helpers --------------------------------------------------------------------------

bool MontageEditor::selectRows(const QString &statement, const QList<QVariant> &values, QList<QSqlRecord> &rows,
                               QString &errorText)
{
    rows.clear();
    errorText.clear();
    if (!dbConn.isOpen) {
        errorText = QStringLiteral("Database invalid.");
        return false;
    }
    QSqlQuery query(dbConn.database);
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        errorText = query.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        errorText = query.lastError().text();
        return false;
    }
    while (query.next())
        rows << query.record();
    if (query.lastError().isValid()) {
        errorText = query.lastError().text();
        rows.clear();
        return false;
    }
    return true;
}

// Every operation that writes several rows is one transaction, on every engine, so that a
// failure half-way leaves no partial montage behind.
bool MontageEditor::beginOperation(QString &errorText)
{
    if (!dbConn.database.transaction()) {
        errorText = dbConn.database.lastError().text();
        if (errorText.trimmed().isEmpty())
            errorText = QStringLiteral("Unable to start a transaction.");
        return false;
    }
    return true;
}

bool MontageEditor::commitOperation(QString &errorText)
{
    if (!dbConn.database.commit()) {
        errorText = dbConn.database.lastError().text();
        dbConn.database.rollback();
        return false;
    }
    return true;
}

void MontageEditor::rollbackOperation() { dbConn.database.rollback(); }

int MontageEditor::largestMontageOrder(QString &errorText, bool &ok)
{
    QList<QSqlRecord> rows;
    ok = selectRows(QStringLiteral("SELECT montageOrder FROM montages"), {}, rows, errorText);
    int largest = 0;
    for (const QSqlRecord &r : rows)
        largest = qMax(largest, toInt(r.value(0)));
    return largest;
}

QString MontageEditor::freeName(const QStringList &existingNames, const QString &base, int first,
                                const QString &separator)
{
    if (!existingNames.contains(base))
        return base;
    for (int n = first;; ++n) {
        const QString candidate = base + separator + QString::number(n);
        if (!existingNames.contains(candidate))
            return candidate;
    }
}

bool MontageEditor::insertMontageRow(const QString &name, const QString &description, int order, int &newId,
                                     QString &errorText)
{
    newId = -1;
    if (!dbConn.executeInsertQuery(QStringLiteral("montages"), true, QStringLiteral("montageID"),
                                   {QStringLiteral("montageOrder"), QStringLiteral("montageDeleted"),
                                    QStringLiteral("montageName"), QStringLiteral("montageDescription"),
                                    QStringLiteral("montageEnabled")},
                                   {order, 0, name, description, QStringLiteral("1")}, newId, errorText))
        return false;
    // A driver that hands back no identifier leaves the new montage unreachable: a failure.
    if (newId <= 0) {
        errorText = tr("The database returned no identifier for the new row.");
        return false;
    }
    return true;
}

// --- validity checks ---------------------------------------------------------------------------

QString MontageEditor::checkNewMontageValidity()
{
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT montageName FROM montages"), {}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'montages' table");
    }
    QStringList names;
    for (const QSqlRecord &r : rows)
        names << r.value(0).toString();
    for (const QString &name : names)
        if (name.isEmpty())
            return tr("An empty montage name is not allowed! Please name each montage!");
    for (int i = 0; i < names.size(); ++i)
        if (names.mid(0, i).contains(names.at(i)))
            return tr("Montage name '") + names.at(i)
                   + tr("' already exists in the database! Please define another name for your montage!");
    for (const QString &name : names)
        if (name.compare(QLatin1String("Recorded"), Qt::CaseInsensitive) == 0)
            return tr("Montage name 'Recorded' is not allowed, because this name is used internally. Please "
                      "define another name for your montage!");
    return QString();
}

QString MontageEditor::checkMontageChainValidity()
{
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT * FROM montageChains WHERE montageID = ?"), {currentMontageID}, rows,
                    error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'montageChains' table");
    }
    for (const QSqlRecord &r : rows) {
        const QString type = r.value(4).toString();
        const QString electrodes = r.value(5).toString();
        const int reference = toInt(r.value(6));
        const int signalType = toInt(r.value(7));
        const bool referential = type.compare(QLatin1String("REFERENTIAL"), Qt::CaseInsensitive) == 0;
        if (type.isEmpty())
            return tr("'Chain type' should not be empty for any defined montage chain!");
        if (electrodes.isEmpty())
            return tr("'Electrodes' should not be empty for any defined montage chain!");
        if (reference == 0 && referential && !electrodes.contains(QLatin1String("EKG"))
            && !electrodes.contains(QLatin1String("ECG")))
            return tr("Warning: 'References' should not be empty for any defined referential montage chain! Do "
                      "you want to correct this?");
        if (reference != 0 && !referential)
            return tr("If you define a Reference, 'Chain type' must be 'Referential'!");
        if (signalType == 0)
            return tr("'Signal type' should not be empty for any defined montage chain!");
        if (!electrodeTextIsValid(electrodes))
            return tr("'Electrodes' may only contain ASCII characters.\nPlease correct this.");
    }
    return QString();
}

QString MontageEditor::checkReferenceElectrodesValidity()
{
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT referenceElectrodes, referenceType FROM montageReferences WHERE "
                                   "montageID = ?"),
                    {currentMontageID}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'montageReferences' table");
    }
    for (const QSqlRecord &r : rows) {
        const QString electrodes = r.value(0).toString();
        if (electrodes.isEmpty())
            return tr("'Electrodes' should not be empty for any defined reference!");
        if (!electrodeTextIsValid(electrodes))
            return tr("'Electrodes' may only contain ASCII characters.\nPlease correct it.");
        if (r.value(1).toString().compare(QLatin1String("Single electrode"), Qt::CaseInsensitive) == 0
            && electrodes.split(QLatin1Char(','), Qt::KeepEmptyParts).size() > 1)
            return tr("If 'Type' is 'Single electrode', 'Electrodes' should not contain a list!");
    }
    return QString();
}

// The rule of the reference names and the signal types: row by row, an empty text, then a text
// that an earlier row already has (compared with case), is the finding.
QString MontageEditor::checkUniqueTexts(const QString &statement, const QString &failureText,
                                        const QString &emptyText, const QString &repeatedBefore,
                                        const QString &repeatedAfter)
{
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(statement, {currentMontageID}, rows, error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return failureText;
    }
    QStringList seen;
    for (const QSqlRecord &r : rows) {
        const QString text = r.value(0).toString();
        if (text.isEmpty())
            return emptyText;
        if (seen.contains(text))
            return repeatedBefore + text + repeatedAfter;
        seen << text;
    }
    return QString();
}

QString MontageEditor::checkReferencesNamesValidity()
{
    return checkUniqueTexts(QStringLiteral("SELECT referenceName FROM montageReferences WHERE montageID = ?"),
                            tr("Unable to execute a query on 'montageReferences' table"),
                            tr("No reference name should be empty!"), tr("Reference name '"),
                            tr("' already exists in the database! Please define another name for your montage reference!"));
}

QString MontageEditor::checkScalingValidity()
{
    QList<QSqlRecord> rows;
    QString error;
    if (!selectRows(QStringLiteral("SELECT scaling FROM signalTypes WHERE montageID = ?"), {currentMontageID}, rows,
                    error)) {
        qCritical().noquote() << "Query failed. Error: " + error;
        return tr("Unable to execute a query on 'signalTypes' table");
    }
    for (const QSqlRecord &r : rows) {
        bool ok = false;
        const float scaling = r.value(0).toString().toFloat(&ok);
        if (!ok || scaling == 0.0f)
            return tr("'Scaling' should not be 0 for any defined signal type!");
    }
    return QString();
}

QString MontageEditor::checkSignalTypesValidity()
{
    return checkUniqueTexts(QStringLiteral("SELECT signalType FROM signalTypes WHERE montageID = ?"),
                            tr("Unable to execute a query on 'signalTypes' table"), tr("No signal type should be empty!"),
                            tr("Signal type '"),
                            tr("' already exists in the database! Please define another signal type!"));
}

// --- creation, copy, order ---------------------------------------------------------------------

int MontageEditor::insertDefaultSignalTypes(QString &errorText)
{
    struct Row
    {
        const char *type;
        const char *scaling;
    };
    const Row rows[] = {{"EEG", "70.0"}, {"ECG", "700.0"}};
    // The default chain shows EEG: it takes the identifier of the EEG row.
    int eegID = -1;
    for (const Row &row : rows) {
        int newId = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("signalTypes"), true, QStringLiteral("signalTypesID"),
                                       {QStringLiteral("montageID"), QStringLiteral("signalTypeDeleted"),
                                        QStringLiteral("signalType"), QStringLiteral("scaling")},
                                       {currentMontageID, 0, QString::fromLatin1(row.type),
                                        QString::fromLatin1(row.scaling).toDouble()},
                                       newId, errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return -1;
        }
        if (newId <= 0) {
            errorText = tr("The database returned no identifier for the new row.");
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return -1;
        }
        if (qstrcmp(row.type, "EEG") == 0)
            eegID = newId;
    }
    return eegID;
}

bool MontageEditor::insertDefaultReferences(QString &errorText)
{
    struct Row
    {
        const char *name;
        const char *type;
        const char *electrodes;
    };
    const Row rows[] = {
        {"Cz", "Single electrode", "Cz"},   {"Fz", "Single electrode", "Fz"},   {"Pz", "Single electrode", "Pz"},
        {"CPz", "Single electrode", "CPz"}, {"FCz", "Single electrode", "FCz"}, {"A1", "Single electrode", "A1"},
        {"A2", "Single electrode", "A2"},
        {"AVG", "Average reference", "F7, F8, T7, T8, P7, P8, Fp1, Fp2, C3, C4, P3, P4, O1, O2, Fz, Pz"}};
    for (const Row &row : rows) {
        int unused = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("montageReferences"), false, QString(),
                                       {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                                        QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                                        QStringLiteral("referenceElectrodes")},
                                       {currentMontageID, 0, QString::fromLatin1(row.name),
                                        QString::fromLatin1(row.type), QString::fromLatin1(row.electrodes)},
                                       unused, errorText)) {
            qCritical().noquote()
                << "MontageEditor::insertDefaultReferences(): Unable to copy montage references! - Query failed. - "
                   "DB Error: " + errorText;
            return false;
        }
    }
    return true;
}

bool MontageEditor::insertDefaultMontageChains(int signalTypeID, QString &errorText)
{
    int unused = -1;
    if (!dbConn.executeInsertQuery(
            QStringLiteral("montageChains"), false, QString(),
            {QStringLiteral("montageID"), QStringLiteral("montageChainOrder"), QStringLiteral("montageChainDeleted"),
             QStringLiteral("montageChainType"), QStringLiteral("montageChainElectrodes"),
             QStringLiteral("montageChainReference"), QStringLiteral("montageChainSignalType"),
             QStringLiteral("montageChainColor")},
            {currentMontageID, 0, 0, QStringLiteral("BIPOLAR"), QStringLiteral("Fz,Pz,Cz"), QVariant(QVariant::Int),
             signalTypeID, QStringLiteral("150, 0, 50")},
            unused, errorText)) {
        qCritical().noquote() << "Query failed. - DB Error: " + errorText;
        return false;
    }
    return true;
}

bool MontageEditor::insertRowMontagesTable()
{
    QString error;
    bool ok = false;
    const int largest = largestMontageOrder(error, ok);
    QList<QSqlRecord> rows;
    if (ok)
        ok = selectRows(QStringLiteral("SELECT montageName FROM montages"), {}, rows, error);
    QStringList names;
    for (const QSqlRecord &r : rows)
        names << r.value(0).toString();
    // "New montage_" followed by the largest order, or the next number that no montage bears.
    QString name;
    for (int n = largest; ok; ++n) {
        name = QStringLiteral("New montage_") + QString::number(n);
        if (!names.contains(name))
            break;
    }

    const int previousMontageID = currentMontageID;
    int newId = -1;
    if (ok && beginOperation(error)) {
        ok = insertMontageRow(name, QString(), largest + 1, newId, error);
        currentMontageID = newId;
        int signalTypeID = -1;
        if (ok) {
            signalTypeID = insertDefaultSignalTypes(error);
            ok = signalTypeID > 0;
        }
        ok = ok && insertDefaultReferences(error);
        ok = ok && insertDefaultMontageChains(signalTypeID, error);
        if (ok)
            ok = commitOperation(error);
        else
            rollbackOperation();
    } else {
        ok = false;
    }
    montagesModel->select();
    if (!ok) {
        currentMontageID = previousMontageID;
        qCritical().noquote() << "Unable to insert a new row in the database! " + error;
        showCritical(kErrorTitle, tr("Unable to insert a new row in the database!") + QLatin1Char('\n') + error);
        return false;
    }
    currentMontageID = newId;
    for (int row = 0; row < montagesModel->rowCount(); ++row)
        if (montagesModel->record(row).value(0).toInt() == newId) {
            montagesView->selectRow(row);
            break;
        }
    montagesView->scrollToBottom();
    const QString finding = checkNewMontageValidity();
    if (!finding.isEmpty())
        showCritical(kFindingTitle, finding);
    return true;
}

void MontageEditor::openChainsOfCurrentMontage()
{
    const QString filter = QStringLiteral("montageID = ") + QString::number(currentMontageID);
    for (QSqlTableModel *model : {montageChainsModel, referencesModel, signalTypesModel}) {
        model->setFilter(filter);
        model->select();
    }
    setCurrentIndex(1);
}

void MontageEditor::slot_createNewMontageClicked()
{
    if (!insertRowMontagesTable())
        return;
    openChainsOfCurrentMontage();
}

bool MontageEditor::copyMontageRows(int sourceID, int targetID, QString &errorText)
{
    QList<QSqlRecord> rows;
    if (!selectRows(QStringLiteral("SELECT referenceID, referenceName, referenceType, referenceElectrodes FROM "
                                   "montageReferences WHERE montageID = ? ORDER BY referenceID"),
                    {sourceID}, rows, errorText)) {
        qCritical().noquote() << "Query failed. Error: " + errorText;
        return false;
    }
    QMap<int, int> referenceIdMap;
    for (const QSqlRecord &r : rows) {
        int newId = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("montageReferences"), true, QStringLiteral("referenceID"),
                                       {QStringLiteral("montageID"), QStringLiteral("referenceDeleted"),
                                        QStringLiteral("referenceName"), QStringLiteral("referenceType"),
                                        QStringLiteral("referenceElectrodes")},
                                       {targetID, 0, r.value(1), r.value(2), r.value(3)}, newId, errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return false;
        }
        if (newId <= 0) {
            errorText = tr("The database returned no identifier for the new row.");
            return false;
        }
        referenceIdMap.insert(toInt(r.value(0)), newId);
    }

    if (!selectRows(QStringLiteral("SELECT signalTypesID, signalType, scaling FROM signalTypes WHERE montageID = ? "
                                   "ORDER BY signalTypesID"),
                    {sourceID}, rows, errorText)) {
        qCritical().noquote() << "Query failed. Error: " + errorText;
        return false;
    }
    QMap<int, int> signalTypeIdMap;
    for (const QSqlRecord &r : rows) {
        int newId = -1;
        if (!dbConn.executeInsertQuery(QStringLiteral("signalTypes"), true, QStringLiteral("signalTypesID"),
                                       {QStringLiteral("montageID"), QStringLiteral("signalTypeDeleted"),
                                        QStringLiteral("signalType"), QStringLiteral("scaling")},
                                       {targetID, 0, r.value(1), r.value(2).isNull() ? QVariant(QVariant::Double) : QVariant(r.value(2).toDouble())}, newId, errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return false;
        }
        if (newId <= 0) {
            errorText = tr("The database returned no identifier for the new row.");
            return false;
        }
        signalTypeIdMap.insert(toInt(r.value(0)), newId);
    }

    if (!selectRows(QStringLiteral("SELECT montageChainOrder, montageChainType, montageChainElectrodes, "
                                   "montageChainReference, montageChainSignalType, montageChainColor FROM "
                                   "montageChains WHERE montageID = ? ORDER BY montageChainOrder, montageChainID"),
                    {sourceID}, rows, errorText)) {
        qCritical().noquote() << "Query failed. Error: " + errorText;
        return false;
    }
    // The copied chains point straight at the copies of their reference and signal type; a
    // chain without reference keeps its empty value.
    for (const QSqlRecord &r : rows) {
        QVariant reference = r.value(3);
        if (toInt(reference) != 0)
            reference = referenceIdMap.value(toInt(reference), toInt(reference));
        QVariant signalType = r.value(4);
        if (toInt(signalType) != 0)
            signalType = signalTypeIdMap.value(toInt(signalType), toInt(signalType));
        int unused = -1;
        if (!dbConn.executeInsertQuery(
                QStringLiteral("montageChains"), false, QString(),
                {QStringLiteral("montageID"), QStringLiteral("montageChainOrder"),
                 QStringLiteral("montageChainDeleted"), QStringLiteral("montageChainType"),
                 QStringLiteral("montageChainElectrodes"), QStringLiteral("montageChainReference"),
                 QStringLiteral("montageChainSignalType"), QStringLiteral("montageChainColor")},
                {targetID, r.value(0), 0, r.value(1), r.value(2), reference, signalType, r.value(5)}, unused,
                errorText)) {
            qCritical().noquote() << "Query failed. - DB Error: " + errorText;
            return false;
        }
    }
    return true;
}

void MontageEditor::slot_duplicateSelectedMontageClicked()
{
    const QModelIndex current = montagesView->currentIndex();
    if (!current.isValid()) {
        showCritical(kFindingTitle, tr("Please select a montage first!"));
        return;
    }
    const QSqlRecord source = montagesModel->record(current.row());
    const int sourceID = source.value(0).toInt();
    const QString sourceName = source.value(3).toString();
    const QString description = source.value(4).toString();

    QString error;
    bool ok = false;
    const int largest = largestMontageOrder(error, ok);
    QList<QSqlRecord> rows;
    if (ok)
        ok = selectRows(QStringLiteral("SELECT montageName FROM montages"), {}, rows, error);
    QStringList names;
    for (const QSqlRecord &r : rows)
        names << r.value(0).toString();
    const QString name = freeName(names, sourceName + QStringLiteral("_copy"), 2, QStringLiteral("_"));

    int targetID = -1;
    if (ok && beginOperation(error)) {
        ok = insertMontageRow(name, description, largest + 1, targetID, error)
             && copyMontageRows(sourceID, targetID, error);
        if (ok)
            ok = commitOperation(error);
        else
            rollbackOperation();
    } else {
        ok = false;
    }
    montagesModel->select();
    if (!ok) {
        qCritical().noquote() << "Unable to copy data into the new row of the database! " + error;
        showCritical(kErrorTitle,
                     tr("Unable to copy data into the new row of the database!") + QLatin1Char('\n') + error);
        return;
    }
    currentMontageID = targetID;
    for (int row = 0; row < montagesModel->rowCount(); ++row)
        if (montagesModel->record(row).value(0).toInt() == targetID) {
            montagesView->selectRow(row);
            break;
        }
    openChainsOfCurrentMontage();
}

// Puts the header's sections back in model order after the model was re-read in the new order.
static void resetVerticalHeader(QTableView *view)
{
    QHeaderView *header = view->verticalHeader();
    const bool blocked = header->blockSignals(true);
    for (int logical = 0; logical < header->count(); ++logical)
        header->moveSection(header->visualIndex(logical), logical);
    header->blockSignals(blocked);
}

void MontageEditor::slot_montagesViewVerticalHeaderSectionMoved(int, int, int)
{
    QHeaderView *header = montagesView->verticalHeader();
    QList<QPair<int, int>> orders;  // montageID, new order
    for (int p = 0; p < montagesModel->rowCount(); ++p)
        orders << qMakePair(montagesModel->record(header->logicalIndex(p)).value(0).toInt(), p);
    QString error;
    bool ok = beginOperation(error);
    for (const auto &o : orders) {
        if (!ok)
            break;
        ok = dbConn.executeUpdateQuery(QStringLiteral("montages"), {QStringLiteral("montageOrder")}, {o.second},
                                       QStringLiteral("WHERE montageID = ?"), error, {o.first});
    }
    if (ok)
        ok = commitOperation(error);
    else
        rollbackOperation();
    montagesModel->select();
    resetVerticalHeader(montagesView);
    if (!ok) {
        qCritical().noquote() << "Unable to save data to database! " + error;
        showCritical(kErrorTitle, tr("Unable to save data to database!") + QLatin1Char('\n') + error);
    }
}

void MontageEditor::slot_montageChainsViewVerticalHeaderSectionMoved(int, int, int)
{
    // Each row names its own chain, so the new orders do not depend on the old ones having no gaps.
    QHeaderView *header = montageChainsView->verticalHeader();
    QList<QPair<int, int>> orders;  // montageChainID, new order
    for (int p = 0; p < montageChainsModel->rowCount(); ++p)
        orders << qMakePair(montageChainsModel->record(header->logicalIndex(p)).value(0).toInt(), p);
    QString error;
    bool ok = beginOperation(error);
    for (const auto &o : orders) {
        if (!ok)
            break;
        ok = dbConn.executeUpdateQuery(QStringLiteral("montageChains"), {QStringLiteral("montageChainOrder")},
                                       {o.second}, QStringLiteral("WHERE montageChainID = ? AND montageID = ?"),
                                       error, {o.first, currentMontageID});
        if (!ok)
            qCritical().noquote() << "Query failed. - DB Error: " + error;
    }
    if (ok)
        ok = commitOperation(error);
    else
        rollbackOperation();
    montageChainsModel->select();
    resetVerticalHeader(montageChainsView);
    if (!ok) {
        qCritical().noquote() << "Unable to save data to database! " + error;
        showCritical(kErrorTitle, tr("Unable to save data to database!") + QLatin1Char('\n') + error);
    }
}

bool MontageEditor::renumberMontageChains(int montageID, QString &errorText)
{
    QList<QSqlRecord> rows;
    if (!selectRows(QStringLiteral("SELECT montageChainID FROM montageChains WHERE montageID = ? ORDER BY "
                                   "montageChainOrder, montageChainID"),
                    {montageID}, rows, errorText))
        return false;
    if (!beginOperation(errorText))
        return false;
    for (int i = 0; i < rows.size(); ++i) {
        if (!dbConn.executeUpdateQuery(QStringLiteral("montageChains"), {QStringLiteral("montageChainOrder")}, {i},
                                       QStringLiteral("WHERE montageChainID = ?"), errorText,
                                       {rows.at(i).value(0)})) {
            rollbackOperation();
            return false;
        }
    }
    return commitOperation(errorText);
}
