#pragma once
// ResultsTableView: the seizure results table. It owns the results model and the column
// delegates, polls the run's last-result stamp every 2000 ms and re-reads the table only when
// the stamp moves forward (and once more after a stamp read within its own second), keeps the
// selected result across every refresh, toggles a result's validity with the space bar and asks
// the window for a GoTo of the chosen result's time. An edit that is not stored is told to the
// user in a message box; the cell shows the stored value.
#include "DBConnectionArgs.h"
#include "TableButtonClicks.h"

#include <QItemSelection>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

class ResultsTableModel;
class ButtonDelegate;
class ButtonMarkerTypeDelegate;
class TimeDisplayDelegate;
class TableTextDelegate;

class ResultsTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ResultsTableView(QWidget *parent = nullptr);
    ~ResultsTableView() override;

    bool init();
    // A later InitialConfig: the table reloads on the run now handed over (sessionWorkUpID); init
    // must have succeeded before. A comment being typed on the same run stays in its editor (the
    // first poll after it is closed reloads); on another run it is stored first.
    bool renewRun();
    // The plug-in's database-loss handling: stops the poll while lost; on recovery restarts it
    // and reloads the table (while a comment is being typed, once its editor is closed). A
    // recovery after an init that a loss cut short takes init again (a failure is reported).
    void setDatabaseLost(bool lost);

    ResultsTableModel *resultsModel = nullptr;
    QTimer *pollTimer = nullptr;
    boost::posix_time::ptime lastResultStamp;
    // lastResultStamp was read while its second may not have passed: the next poll reads the
    // table again although the stamp stays.
    bool stampSecondOpen = false;
    DBConnectionArgs connectionArgs;
    QString connectionPrefix;
    qint32 sessionWorkUpID = 0;
    qint32 currentResultID = -1;
    qint32 previousResultID = -1;
    bool resetPending = false;
    // The recovery's reload, waiting for the comment editor to close.
    bool reloadPending = false;
    // init succeeded.
    bool initialised = false;
    QString errorText;

signals:
    void sig_sendGUIError(QString text);
    void sig_createGoToMessage(QString time);

public slots:
    void slot_sortIndicatorChanged(int column, Qt::SortOrder order);
    void slot_modelAboutToBeReset();
    void slot_modelReset();
    void slot_selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void slot_itemClicked(const QModelIndex &index);
    void slot_checkForNewResults();
    void slot_editNotStored(bool lost);

protected slots:
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A comment being typed: its result, its text and the cursor's place in it.
    struct TypedComment
    {
        int resultID = -1;
        QString text;
        int cursor = 0;
    };

    void setUpHeader();
    // The recovery's reload of the table: header, rows, column layout.
    void reload();
    // The editor open on the comment cell of the current row, or none.
    QWidget *commentEditor() const;
    TypedComment typedComment() const;
    // Opens the comment editor again on the typed comment's result, when the table still holds it.
    void reopenComment(const TypedComment &typed);
    void reselect();
    int selectedResultID() const;
    QString timeOfRow(int row) const;
    int rowOfResult(int resultID) const;

    ButtonDelegate *validityDelegate = nullptr;
    ButtonMarkerTypeDelegate *typeDelegate = nullptr;
    TimeDisplayDelegate *timeDelegate = nullptr;
    TableTextDelegate *commentDelegate = nullptr;
    // The result, row and column of the editor whose text is being stored, for the move its closing asks for.
    int committedResultID = -1;
    int committedRow = -1;
    int committedColumn = -1;
    // init has made its connections.
    bool connectionsMade = false;
    // Double clicks on the validity buttons, each taken as the one click it is.
    TableButtonClicks validityClicks;
    // The message of an edit that was not stored while it is shown; one at a time.
    QPointer<QMessageBox> editMessage;
};
