#pragma once
// MarkerTableModelICU: the markers of the ICU trend window's marker list, those of the ICU
// plug-in's own run (its "Seizure AC" and "Seizure ESE" markers) and those the viewer wrote for
// the same recording. The trend display's marker model with the ICU list's rules:
// - the detectors' types of the other plug-ins are never offered;
// - only the visible flag and the comment are written through setData (the type and the begin
//   time are shown, never edited in the table);
// - an edit while the database is lost is refused and reported as a lost edit;
// - a type to be created that the viewer settings do not define is refused with its own text,
//   one that several groups define is created from the first group; neither is a database
//   failure (a "Query failed" would read as a lost database).
#include "MarkerTableModel.h"

class MarkerTableModelICU : public MarkerTableModel
{
    Q_OBJECT

public:
    explicit MarkerTableModelICU(QObject *parent = nullptr);

    int checkMarkerTypeTable(QString typeName);
    bool setMarkerType(int markerId, const QString &typeName);
    void setDatabaseLost(bool lost);

    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The names the ICU display uses for the trend model's members.
    DatabaseConn &databaseConn = db;
    int &ownSessionWorkUpId = sessionWorkUpId;
    DBConnectionArgs &connectionArgs = dbConnectionArgs;
    bool &failed = dbError;

protected:
    QStringList excludedTypeNames() const override;
};
