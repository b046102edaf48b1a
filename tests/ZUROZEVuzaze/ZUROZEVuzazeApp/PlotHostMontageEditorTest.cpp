// The viewer window and the montage editor over the embedded default database: the view offers
// the database's default montages, Ctrl+M opens the editor, and a montage edited there reaches
// the view's montage list when the editor closes.
#include <QDateTime>  // used by the template helper

#include "EEGPlotMenu.h"
#include "FirebirdTemplate.h"
#include "MontageEditor.h"
#include "Plot.h"
#include "PlotHostWindow.h"
#include "QuorvexTest.h"
#include "SettingsPaths.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

TEST(PlotHostMontageEditor, DefaultMontagesAreOfferedAndAnEditedMontageReachesTheView)
{
    registerViewerCommonMetaTypes();
    const QString folder = settingsIniDirectory(QStringLiteral("ORVViewer_V2_1"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString database = folder + QStringLiteral("/quorvex_V2_1.FDB");
    QFile::remove(database);
    const QString empty = QuorvexTest::emptyFirebirdTemplate();
    ASSERT_FALSE(empty.isEmpty());
    ASSERT_TRUE(QFile::copy(empty, database));
    QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);

    PlotHostWindow host(QuorvexTest::newScratchDir(QStringLiteral("montage-editor")));
    ASSERT_TRUE(host.init());
    Plot *plot = host.mainPlot();
    // The database's default montages, as the view's montage list offers them.
    ASSERT_FALSE(plot->databaseMontages.empty());
    for (const auto &m : plot->databaseMontages)
        EXPECT_TRUE(plot->plotMenu->montageNames.contains(m.first)) << m.first.toStdString();

    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::setActiveWindow(&host);
    QTest::keyClick(&host, Qt::Key_M, Qt::ControlModifier);
    MontageEditor *editor = host.montageEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    QStringList messages;
    editor->setMessageSink([&messages](QMessageBox::Icon, const QString &title, const QString &text) {
        messages << title + QLatin1Char('|') + text;
    });

    // A copy of the first montage, renamed on its chain page.
    auto *montages = editor->findChild<QTableView *>(QStringLiteral("montagesView"));
    ASSERT_NE(montages, nullptr);
    montages->selectRow(0);
    const QString sourceName =
        montages->model()->index(0, 3).data().toString().replace(QLatin1Char('_'), QLatin1Char(' '));
    ASSERT_EQ(plot->databaseMontages.count(sourceName), 1u) << sourceName.toStdString();
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("duplicateSelectedMontage")), Qt::LeftButton);
    ASSERT_EQ(editor->currentIndex(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    auto *name = editor->findChild<QLineEdit *>(QStringLiteral("montageNameOnMontageChains"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Edited in the editor"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(plot->databaseMontages.count(QStringLiteral("Edited in the editor")), 0u);

    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(plot->databaseMontages.count(QStringLiteral("Edited in the editor")), 1u);
    EXPECT_TRUE(plot->plotMenu->montageNames.contains(QStringLiteral("Edited in the editor")));
    // The copy shows what its source shows, under its own name.
    QString copied = plot->databaseMontages.at(QStringLiteral("Edited in the editor")).montageXml;
    copied.replace(QStringLiteral("name=\"Edited in the editor\""), QStringLiteral("name=\"%1\"").arg(sourceName));
    EXPECT_EQ(copied, plot->databaseMontages.at(sourceName).montageXml);
}
