#pragma once
// Commits the embedded engine refuses, for tests of what a writer does when its commit fails.
//
// refusingCommits: the statements after which the engine refuses the commit of every
// transaction that inserted or updated a row of `table` for which `condition` (on NEW) holds. A
// trigger on the table marks the transaction, and a trigger on commit raises the exception
// write_refused ("write refused") for a marked one. The engine takes up commit triggers when a
// connection opens: the writer connects after they are made. isqlScript gives the statements as
// one isql script.

#include <QString>
#include <QStringList>

namespace DatabaseTestSupport {

inline QStringList refusingCommits(const QString &table, const QString &condition)
{
    return {QStringLiteral("CREATE OR ALTER EXCEPTION write_refused 'write refused'"),
            QStringLiteral("CREATE TRIGGER mark_%1 FOR %1 AFTER INSERT OR UPDATE AS BEGIN IF (%2) THEN "
                           "RDB$SET_CONTEXT('USER_TRANSACTION', 'refuse', '1'); END")
                .arg(table, condition),
            QStringLiteral("CREATE OR ALTER TRIGGER refuse_commit ON TRANSACTION COMMIT AS BEGIN IF "
                           "(RDB$GET_CONTEXT('USER_TRANSACTION', 'refuse') = '1') THEN EXCEPTION write_refused; END")};
}

inline QString isqlScript(const QStringList &statements)
{
    return QStringLiteral("SET TERM ^ ;\n") + statements.join(QStringLiteral("^\n")) +
           QStringLiteral("^\nSET TERM ; ^");
}

}  // namespace DatabaseTestSupport
