#pragma once
// MontageEditor: the viewer's editor of the montages kept in the shared database. A stacked
// widget of four pages (montages; the chains, references and signal types of one montage) over
// QSqlTableModels that write every edit at once, with the delegates of MontageEditorDelegates on
// their columns. It owns its own connection ("MontageEditor"), checks the stored rows before a
// page may be left or the window closed, and creates, copies, reorders and deletes montages and
// their rows. Closing hides it and sends every montage again (sig_initMontages).
//
// Operations that write several rows (a new montage with its default rows, a copy, a reorder, a
// deletion) run in one transaction on every engine: a failure leaves nothing of the operation
// behind. The editor never creates a database; a missing one is a failure of init().
#include "DBConnectionArgs.h"
#include "DatabaseConn.h"
#include "ViewerCommonRecords.h"

#include <QList>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStackedWidget>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>

class QCloseEvent;
class QPushButton;
class QShowEvent;
class QTableView;
class MontageLookupCache;

class MontageEditor : public QStackedWidget
{
    Q_OBJECT

public:
    explicit MontageEditor(QWidget *parent = nullptr);
    ~MontageEditor() override;

    // Connects the controls, opens the connection and loads the four tables; false (and the
    // editor hidden) on any failure.
    bool init();
    // Reads all montages and emits sig_initMontages.
    void createMontageXMLs(bool isUpdate);

    // The database to use instead of the one of the common configuration "CommonConfig_V2_1".
    void setConnectionArgs(const DBConnectionArgs &args);

    // Where the editor's message boxes go: by default a modal box; tests capture the texts.
    using MessageSink = std::function<void(QMessageBox::Icon icon, const QString &title, const QString &text)>;
    void setMessageSink(MessageSink sink);
    // Where the editor's Yes/No questions go (the chain warning, the delete question): by
    // default a modal box; tests answer them.
    using QuestionSink = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString &title,
                                                                   const QString &text)>;
    void setQuestionSink(QuestionSink sink);
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &title, const QString &text);

    // Deletes the stored row shown in `row` of the table of `tableKind` (0 montages, 1 chains,
    // 2 references, 3 signal types) with everything that belongs to it, in one transaction. A
    // reference or signal type that a chain still uses is not deleted: the user is told which
    // chains use it. Chain orders of the montage stay 0 .. n-1. False when nothing was deleted.
    bool deleteTableRow(int tableKind, int row);

    bool pluginsRunning = false;

signals:
    void sig_initMontages(std::map<QString, s_montage> ruledMontages, QString actMontage, bool isUpdate);

public slots:
    void slot_createNewMontageClicked();
    void slot_editSelectedMontageClicked();
    void slot_duplicateSelectedMontageClicked();
    void slot_closeMontagesClicked();
    void slot_montagesViewDoubleClicked(const QModelIndex &index);
    void slot_addMontageChainClicked();
    void slot_editReferencesClicked();
    void slot_backMontageChainsClicked();
    void slot_closeMontageChainsClicked();
    void slot_addReferenceClicked();
    void slot_editSignalTypesClicked();
    void slot_backReferencesClicked();
    void slot_addSignalTypeClicked();
    void slot_backSignalTypesClicked();
    void slot_montagesViewVerticalHeaderSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void slot_montageChainsViewVerticalHeaderSectionMoved(int logicalIndex, int oldVisualIndex,
                                                          int newVisualIndex);
    void slot_montageNameOnMontageChainsEditingFinished();
    void slot_descriptionOnMontageChainsEditingFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

    bool connectSignals();
    bool openDatabase();
    bool loadDatabaseToModels(QWidget *parent);

    // The validity checks: each returns the first problem found in the stored rows, or an empty
    // text when the rows are in order.
    QString checkNewMontageValidity();
    QString checkMontageChainValidity();
    QString checkReferenceElectrodesValidity();
    QString checkReferencesNamesValidity();
    QString checkScalingValidity();
    QString checkSignalTypesValidity();

    // A new montage row with its default rows, in one transaction; sets currentMontageID.
    bool insertRowMontagesTable();
    // Chain orders of a montage back to 0 .. n-1 in their present order (after a deletion).
    bool renumberMontageChains(int montageID, QString &errorText);

    // Shows the chain page of the montage currentMontageID.
    void openChainsOfCurrentMontage();
    void addDelegates();
    bool watchLookupTables();

    // The page-leaving rules: each shows its finding and answers whether the step may go on.
    bool passes(const QString &finding);
    bool chainCheckPasses();
    bool checksOfPagePass(int page);
    // Re-sends the montages and hides the editor on page 0, after the checks of the page passed.
    void finishEditing();
    // A new row of a filtered model, its key left to the database; selected and shown.
    bool appendRow(QSqlTableModel *model, QTableView *view, const QList<QVariant> &values);
    void fillMontageFields(QLineEdit *name, QLineEdit *description);
    void storeMontageField(int column, QLineEdit *field);
    void leaveChainPage();
    static void fetchAllRows(QSqlTableModel *model);
    int rowOfMontage(int montageID);
    // Where chains point to the row `id` by `column`, for the user; empty when nowhere.
    QString chainsUsing(const char *column, int id, QString &errorText, bool &ok);
    // Chain orders of a montage back to 0 .. n-1 inside an operation already begun.
    bool renumberChainsInOperation(int montageID, QString &errorText);

    void showCritical(const QString &title, const QString &text);

    // Children of ownerWidget when it is given: guarded, since that owner may go first.
    QPointer<QSqlTableModel> montagesModel;
    QPointer<QSqlTableModel> montageChainsModel;
    QPointer<QSqlTableModel> referencesModel;
    QPointer<QSqlTableModel> signalTypesModel;
    QTableView *montagesView = nullptr;
    QTableView *montageChainsView = nullptr;
    QTableView *referencesView = nullptr;
    QTableView *signalTypesView = nullptr;
    QLineEdit *montageNameOnMontageChains = nullptr;
    QLineEdit *descriptionOnMontageChains = nullptr;
    QLineEdit *montageNameOnReferences = nullptr;
    QLineEdit *descriptionOnReferences = nullptr;
    QLineEdit *montageNameOnSignalTypes = nullptr;
    QLineEdit *descriptionOnSignalTypes = nullptr;
    QPushButton *closeMontages = nullptr;
    QPushButton *createNewMontage = nullptr;
    QPushButton *duplicateSelectedMontage = nullptr;
    QPushButton *editSelectedMontage = nullptr;
    QPushButton *closeMontageChains = nullptr;
    QPushButton *backMontageChains = nullptr;
    QPushButton *addMontageChain = nullptr;
    QPushButton *editReferences = nullptr;
    QPushButton *editSignalTypes = nullptr;
    QPushButton *backReferences = nullptr;
    QPushButton *addReference = nullptr;
    QPushButton *backSignalTypes = nullptr;
    QPushButton *addSignalType = nullptr;
    // Names of the references and signal types of the montage shown, for the chain table's
    // cells: read once per montage, dropped whenever those tables change.
    MontageLookupCache *lookupCache = nullptr;
    int currentMontageID = -1;
    std::map<QString, s_montage> montageMap;
    DatabaseConn dbConn;
    QWidget *ownerWidget = nullptr;

private:
    // Rows of a SELECT whose values are bound; every row is fetched.
    QString checkUniqueTexts(const QString &statement, const QString &failureText, const QString &emptyText,
                             const QString &repeatedBefore, const QString &repeatedAfter, bool withoutBlanks);
    bool selectRows(const QString &statement, const QList<QVariant> &values, QList<QSqlRecord> &rows,
                    QString &errorText);
    bool beginOperation(QString &errorText);
    bool commitOperation(QString &errorText);
    void rollbackOperation();
    // A name that shows as one of existingNames (montage names as the viewer shows them) is not
    // taken again: base, else base followed by the first free number from `first` (with separator).
    static QString freeName(const QStringList &existingNames, const QString &base, int first,
                            const QString &separator);
    bool insertMontageRow(const QString &name, const QString &description, int order, int &newId,
                          QString &errorText);
    int insertDefaultSignalTypes(QString &errorText);
    bool insertDefaultReferences(QString &errorText);
    bool insertDefaultMontageChains(int signalTypeID, QString &errorText);
    bool copyMontageRows(int sourceID, int targetID, QString &errorText);
    int largestMontageOrder(QString &errorText, bool &ok);
    // Whether the montage row is still stored (another viewer may have deleted it); false with
    // the reason otherwise.
    bool montageIsStored(int montageID, QString &errorText);

    DBConnectionArgs connectionArgs;
    bool connectionArgsGiven = false;
    MessageSink messageSink;
    QuestionSink questionSink;
};
