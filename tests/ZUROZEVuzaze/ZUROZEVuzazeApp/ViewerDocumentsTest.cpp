// The two documents of the Help menu as the build lays them out beside the viewer program: PDF
// files that poppler's tools read, with their titles and every section of our own text.
#include "QuorvexTest.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

TEST(ViewerDocuments, HelpAndDirectionsOfUseAreLaidOutWithEverySection)
{
    const struct
    {
        const char *file;
        const char *title;
        QStringList sections;
    } documents[] = {
        {"QuorvexHelp.pdf", "Quorvex Help",
         {"1. Opening recordings", "2. Paging through the EEG", "3. Montages", "4. Filters", "5. Markers", "6. Video",
          "7. Analysis plug-ins"}},
        {"Directions_of_use.pdf", "Quorvex Directions of use",
         {"Directions of use", "Intended use", "Users and environment", "Warnings", "Before first use",
          "Reporting problems"}},
    };
    for (const auto &d : documents) {
        SCOPED_TRACE(d.file);
        const QString path = QStringLiteral(QUORVEX_APP_DIR "/") + QString::fromLatin1(d.file);
        ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();

        QByteArray info, err;
        ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("pdfinfo"), {path}, QByteArray(), &info, &err), 0)
            << "pdfinfo (poppler-utils) cannot read the document: " << err.toStdString();
        const QString infoText = QString::fromUtf8(info);
        EXPECT_TRUE(infoText.contains(QRegularExpression(QStringLiteral("^Title: +%1$").arg(QString::fromLatin1(d.title)),
                                                         QRegularExpression::MultilineOption)))
            << infoText.toStdString();
        EXPECT_TRUE(infoText.contains(QRegularExpression(QStringLiteral("^Page size: +595(\\.\\d+)? x 842"),
                                                         QRegularExpression::MultilineOption)))
            << "A4 pages: " << infoText.toStdString();

        QByteArray text;
        ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}, QByteArray(), &text,
                                          &err),
                  0)
            << err.toStdString();
        // The layout sets "fi" and "fl" as ligatures; compatibility normalisation reads them as letters.
        const QStringList lines =
            QString::fromUtf8(text).normalized(QString::NormalizationForm_KC).split(QLatin1Char('\n'));
        for (const QString &section : d.sections) {
            bool found = false;
            for (const QString &line : lines)
                found = found || line.simplified() == section;
            EXPECT_TRUE(found) << "no heading line \"" << section.toStdString() << "\"";
        }
    }
}

// The warning to check the window title before reviewing names only what the title shows: the
// patient's name and ID and the recording's label (a recording of the database) or the patient's
// name and ID (a file of the temporary session). It shows no birth date and no recording date, so a
// reader told to check them there would look for what is not there.
TEST(ViewerDocuments, DirectionsOfUseNameOnlyWhatTheWindowTitleShows)
{
    const QString path = QStringLiteral(QUORVEX_APP_DIR "/Directions_of_use.pdf");
    QByteArray text, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}, QByteArray(), &text, &err),
              0)
        << err.toStdString();
    const QString all = QString::fromUtf8(text).normalized(QString::NormalizationForm_KC).simplified();
    // The sentence of the warning, up to its full stop.
    const int at = all.indexOf(QStringLiteral("window title before reviewing"));
    ASSERT_GE(at, 0) << all.toStdString();
    const int begin = all.lastIndexOf(QLatin1Char('.'), at) + 1;
    const QString sentence = all.mid(begin, all.indexOf(QLatin1Char('.'), at) - begin);
    const struct
    {
        const char *text;
        bool shown;
    } parts[] = {
        {"name", true},
        {"birth date", false},
        {"recording's date", false},
        {"recording's label", true},
    };
    for (const auto &p : parts)
        EXPECT_EQ(sentence.contains(QString::fromUtf8(p.text)), p.shown) << p.text << " in: " << sentence.toStdString();
}

// The help names only entries a user can find: an action that the main window's form hides is
// never named in it.
TEST(ViewerDocuments, HelpNamesNoEntryTheWindowDoesNotShow)
{
    const QString form = QString::fromUtf8(
        QuorvexTest::readFile(QStringLiteral(QUORVEX_SOURCE_DIR "/ZUROZEVuzaze/ZUROZEVuzazeGUI/Main/sources/MainWindow.ui")));
    ASSERT_FALSE(form.isEmpty());
    QByteArray text, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("pdftotext"), {QStringLiteral(QUORVEX_APP_DIR "/QuorvexHelp.pdf"),
                                                                     QStringLiteral("-")},
                                      QByteArray(), &text, &err),
              0)
        << err.toStdString();
    const QString help = QString::fromUtf8(text).normalized(QString::NormalizationForm_KC).simplified();

    const QRegularExpression action(QStringLiteral("<action name=\"(\\w+)\">(.*?)</action>"),
                                    QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression label(QStringLiteral("<property name=\"text\"><string>([^<]+)</string>"));
    int unseen = 0;
    for (auto it = action.globalMatch(form); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const QString body = m.captured(2);
        const QRegularExpressionMatch shown = label.match(body);
        if (!shown.hasMatch() || !body.contains(QStringLiteral("<property name=\"visible\"><bool>false</bool>")))
            continue;
        ++unseen;
        const QString entry = shown.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        EXPECT_FALSE(help.contains(entry)) << name.toStdString() << " (\"" << entry.toStdString()
                                           << "\") is named in the help but the window never shows it";
    }
    EXPECT_GT(unseen, 0);
}
