// The clipboard export of selected markers: the HTML is checked with python3's html.parser
// (every opened tag closed in order, cell texts read back as written) and the plain text as
// tab-separated rows.
#include "HtmlTableChecker.h"
#include "MarkerClipboard.h"
#include "QuorvexTest.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {


// The model belongs to the parent passed in, which deletes it. Both marker texts hold characters
// that HTML has to escape; the second would close the cell and the table early if written raw.
QStandardItemModel *markers(QObject *parent)
{
    auto *model = new QStandardItemModel(2, 8, parent);
    const QStringList rows[] = {
        {"11", "1", "Spike", "2024-01-01 10:00:00", "2024-01-01 10:00:01.5", "a <b> & \"c\"\nsecond line", "0", "0"},
        {"12", "1", "Seizure-tonic", "2024-01-01 11:00:00", "2024-01-01 11:00:30", "</td></table><script>x</script>",
         "0", "0"},
    };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            model->setItem(r, c, new QStandardItem(rows[r].at(c)));
    return model;
}

// Gives (1,0) to (1,7) first and then (0,0) to (0,7), while the expected texts start with Spike
// from row 0, so an export that kept the selection order would fail.
QModelIndexList wholeRows(const QAbstractItemModel &model)
{
    QModelIndexList indexes;
    // Selection order is the user's clicking order, not the table's.
    for (int r = model.rowCount() - 1; r >= 0; --r)
        for (int c = 0; c < model.columnCount(); ++c)
            indexes << model.index(r, c);
    return indexes;
}

TEST(MarkerClipboard, WholeRowsGiveAClosedHtmlTableAndTabSeparatedText)
{
    QObject owner;
    QStandardItemModel *model = markers(&owner);
    // The header is passed by reference and rewritten: both placeholders become labels. The space
    // before 42 stays, next to the one that ends the label, hence two spaces in the expected text.
    QString header = QStringLiteral("__PATN__M\u00fcller <Anna> __PATID__ 42");
    QString html, plain;
    ASSERT_TRUE(MarkerClipboard::build(*model, wholeRows(*model), header, html, plain));
    EXPECT_EQ(header, QStringLiteral("Patient: M\u00fcller <Anna> Patient ID:  42"));

    // Model columns 2 to 5 are followed by an empty fifth field, so each row ends in a tab. The
    // line break inside the Spike text stays raw, and no newline follows the last row.
    EXPECT_EQ(plain, header + QStringLiteral("\n") +
                         QStringLiteral("Spike\t2024-01-01 10:00:00\t2024-01-01 10:00:01.5\ta <b> & \"c\"\nsecond line\t\n"
                                        "Seizure-tonic\t2024-01-01 11:00:00\t2024-01-01 11:00:30\t"
                                        "</td></table><script>x</script>\t"));

    QByteArray out, err;
    ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kHtmlTableChecker)},
                                      html.toUtf8(), &out, &err),
              0)
        << err.toStdString() << "\n" << html.toStdString();
    // The checker prints a br as backslash and n, which keeps a cell on one line. Its last newline
    // adds an empty string to the split, so only the first ten entries are compared.
    const QStringList cells = QString::fromUtf8(out).split(QLatin1Char('\n'));
    const QStringList expected{QStringLiteral("Spike"), QStringLiteral("2024-01-01 10:00:00"),
                               QStringLiteral("2024-01-01 10:00:01.5"), QStringLiteral("a <b> & \"c\"\\nsecond line"),
                               QString(), QStringLiteral("Seizure-tonic"), QStringLiteral("2024-01-01 11:00:00"),
                               QStringLiteral("2024-01-01 11:00:30"), QStringLiteral("</td></table><script>x</script>"),
                               QString()};
    EXPECT_EQ(cells.mid(0, expected.size()), expected) << out.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
}

// An empty selection makes build return false with both output strings still empty.
TEST(MarkerClipboard, NothingSelectedGivesNoTexts)
{
    QObject owner;
    QStandardItemModel *model = markers(&owner);
    QString header, html, plain;
    EXPECT_FALSE(MarkerClipboard::build(*model, {}, header, html, plain));
    EXPECT_TRUE(html.isEmpty());
    EXPECT_TRUE(plain.isEmpty());
}

}  // namespace
