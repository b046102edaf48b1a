#include "AmbrelFixture.h"

#include "QuorvexTest.h"

namespace AmbrelTest {

std::vector<std::pair<int, std::vector<int>>> AmbrelDatabaseTest::valueRows(const QString &table, const QString &column)
{
    std::vector<std::pair<int, std::vector<int>>> result;
    // "timeIdx hex" per row from the engine's client (isql-fb prints octets as hex).
    QByteArray rows;
    QByteArray err;
    int status;
    const DBConnectionArgs args = db.args();
    if (db.engine() == Engine::Firebird) {
        status = QuorvexTest::runProgram(
            QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), args.hostOrFolder + args.databaseName},
            QStringLiteral("SET HEADING OFF;\nSELECT timeIdx, CAST(%1 AS VARCHAR(8000) CHARACTER SET OCTETS) FROM %2 "
                           "ORDER BY timeIdx;\n")
                .arg(column, table)
                .toUtf8(),
            &rows, &err);
    } else {
        DatabaseTestSupport::MySqlServer server;
        DatabaseTestSupport::mySqlServer(server);
        status = QuorvexTest::runProgram(
            QStringLiteral("mariadb"),
            {QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), server.host, QStringLiteral("-P"), server.port,
             QStringLiteral("-u"), server.user, QStringLiteral("--password=") + server.password, QStringLiteral("--batch"),
             QStringLiteral("--skip-column-names"), QStringLiteral("-e"),
             QStringLiteral("SELECT timeIdx, HEX(%1) FROM %2 ORDER BY timeIdx").arg(column, table), args.databaseName},
            QByteArray(), &rows, &err);
    }
    if (status != 0) {
        ADD_FAILURE() << err.toStdString();
        return result;
    }
    const QByteArray script = "import struct,sys\n"
                              "for line in sys.stdin.read().splitlines():\n"
                              "    f = line.split()\n"
                              "    if not f: continue\n"
                              "    b = bytes.fromhex(f[1]) if len(f) > 1 else b''\n"
                              "    print(f[0], *struct.unpack('<%dH' % (len(b) // 2), b))\n";
    QByteArray out;
    if (QuorvexTest::runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)},
                                rows, &out, &err) != 0) {
        ADD_FAILURE() << err.toStdString() << " rows: " << rows.toStdString();
        return result;
    }
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty())
            continue;
        std::vector<int> units;
        for (int i = 1; i < fields.size(); ++i)
            units.push_back(fields[i].toInt());
        result.emplace_back(fields[0].toInt(), units);
    }
    return result;
}

QString aEEGConfigText(const QStringList &derivations, int num, int den)
{
    QString text = QStringLiteral("<OutputConfig><SamplesPerSecond num=\"%1\" den=\"%2\"/><EffectiveDelay num=\"0\" "
                                  "den=\"1\"/>")
                       .arg(num)
                       .arg(den);
    for (const QString &d : derivations)
        text += QStringLiteral("<Channel Pos=\"%1_min\"/><Channel Pos=\"%1_max\"/>").arg(d);
    return text + QStringLiteral("</OutputConfig>");
}

QString hrConfigText(bool noData)
{
    return QStringLiteral("<OutputConfig><SamplesPerSecond num=\"1\" den=\"1\"/><EffectiveDelay num=\"3\" den=\"1\"/>"
                          "<Channel Pos=\"%1\"/></OutputConfig>")
        .arg(noData ? QStringLiteral("_NODATA_BPM") : QStringLiteral("BPM"));
}

QString seizureConfigText(int channels, int num, int den)
{
    QString text = QStringLiteral("<OutputConfig><SamplesPerSecond num=\"%1\" den=\"%2\"/><EffectiveDelay num=\"90\" "
                                  "den=\"1\"/>")
                       .arg(num)
                       .arg(den);
    for (int i = 0; i < channels; ++i)
        text += QStringLiteral("<Channel Pos=\"ch%1\"/>").arg(i);
    return text + QStringLiteral("</OutputConfig>");
}

QString parameterBlock(int aEEGChannels, int seizureChannels)
{
    QStringList derivations;
    for (int i = 0; i < aEEGChannels; ++i)
        derivations << QStringLiteral("D%1").arg(i);
    return aEEGConfigText(derivations) + QStringLiteral("\n__SEP__") + hrConfigText() + QStringLiteral("\n__SEP__") +
           seizureConfigText(seizureChannels);
}

}  // namespace AmbrelTest
