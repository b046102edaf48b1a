// quorvexdmt: imports an existing database of the system into the current one.
//
//   quorvexdmt (--patients | --patientsonly) all --source <description> --target <description>
//              -copy [-replace] [-force] [--passwords-on-stdin]
//
// Descriptions as DatabaseImport::parseDescription reads them, with their password fields left
// empty: the command line of a process is readable by every user of the machine, so the two
// passwords come on standard input ("<source password>\n<target password>\n") when the last
// argument is --passwords-on-stdin. "--patients" copies every table but the installation's
// settings, "--patientsonly" patients, recordings and their files only; with "-replace" a row the
// target holds already (an earlier import of the same rows) is kept, while a key the target uses
// for another row fails the import.
//
// Exit codes: 0 imported and committed; 1 failed, nothing changed where the target engine has
// transactions (the reason on standard error); 2 unusable command line.
#include "DatabaseImport.h"
#include "FirebirdEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

int usage(const QString &why)
{
    QTextStream err(stderr);
    err << why << "\nusage: quorvexdmt (--patients|--patientsonly) all --source <description> --target "
                  "<description> -copy [-replace] [-force] [--passwords-on-stdin]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The target is usually the installation's single-user database, open in the viewer meanwhile.
    QString firebirdProblem;
    if (!FirebirdEnvironment::useInstallationEngine(QCoreApplication::applicationDirPath(), firebirdProblem))
        QTextStream(stderr) << "quorvexdmt: " << firebirdProblem << "\n";
    QStringList args = app.arguments().mid(1);
    bool passwordsOnStdin = false;
    if (!args.isEmpty() && args.last() == QLatin1String("--passwords-on-stdin")) {
        passwordsOnStdin = true;
        args.removeLast();
    }
    DatabaseImport::Options options;
    QString sourceText, targetText;
    bool scope = false, copy = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--patients") || a == QLatin1String("--patientsonly")) {
            options.patientsOnly = a == QLatin1String("--patientsonly");
            if (i + 1 >= args.size() || args.at(++i) != QLatin1String("all"))
                return usage(QStringLiteral("\"all\" must follow ") + a);
            scope = true;
        } else if (a == QLatin1String("--source") && i + 1 < args.size()) {
            sourceText = args.at(++i);
        } else if (a == QLatin1String("--target") && i + 1 < args.size()) {
            targetText = args.at(++i);
        } else if (a == QLatin1String("-copy")) {
            copy = true;
        } else if (a == QLatin1String("-replace")) {
            options.replace = true;
        } else if (a != QLatin1String("-force")) {
            return usage(QStringLiteral("Unknown argument: ") + a);
        }
    }
    if (!scope || !copy || sourceText.isEmpty() || targetText.isEmpty())
        return usage(QStringLiteral("Incomplete command line."));

    DatabaseImport::Description source, target;
    QString error;
    if (!DatabaseImport::parseDescription(sourceText, source, error)
        || !DatabaseImport::parseDescription(targetText, target, error))
        return usage(error);
    if (passwordsOnStdin) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return usage(QStringLiteral("Standard input cannot be read."));
        source.args.password = QString::fromUtf8(in.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        target.args.password = QString::fromUtf8(in.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    QTextStream out(stdout);
    const int result = DatabaseImport::run(source, target, options, out, error);
    if (result != 0) {
        QTextStream err(stderr);
        err << error << "\n";
    }
    return result;
}
