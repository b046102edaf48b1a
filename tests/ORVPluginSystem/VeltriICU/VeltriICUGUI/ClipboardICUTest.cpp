// The ICU marker list's clipboard texts, read back by python3's html.parser: cell texts are
// escaped (a comment with "<" or "&" stays one cell), line breaks become <br>, and the table and
// the document are closed.
#include "ClipboardCells.h"
#include "MarkerTableViewICU.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

TEST(MarkerTableViewICUClipboard, CellsAreEscapedAndTheTableIsClosed)
{
    const QStringList rows[] = {
        {"11", "1", "Seizure AC", "2024-03-07 09:48:03.000", "a <b>bold</b> & </td></tr></table> claim", "0"},
        {"12", "0", "Seizure ESE", "2024-03-07 09:50:00.000", "two\nlines", "1"},
    };
    QStandardItemModel model(2, 6);
    QModelIndexList selected;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 6; ++column) {
            model.setData(model.index(row, column), rows[row].at(column));
            selected << model.index(row, column);
        }
    QString html;
    QString plain;
    MarkerTableViewICU::clipboardTextsICU(selected, html, plain);
    EXPECT_EQ(plain, QStringLiteral("Seizure AC\t2024-03-07 09:48:03.000\ta <b>bold</b> & </td></tr></table> claim\t0\n"
                                    "Seizure ESE\t2024-03-07 09:50:00.000\ttwo\nlines\t1"));

    const ClipboardCells parsed = clipboardCells(html);
    ASSERT_TRUE(parsed.read) << parsed.problem.toStdString() << html.toStdString();
    EXPECT_TRUE(parsed.open.isEmpty()) << html.toStdString();
    const QJsonArray parsedRows = parsed.rows;
    ASSERT_EQ(parsedRows.size(), 2) << html.toStdString();
    for (int row = 0; row < 2; ++row) {
        const QJsonArray cells = parsedRows.at(row).toArray();
        ASSERT_EQ(cells.size(), 4) << html.toStdString();
        for (int cell = 0; cell < 4; ++cell)
            EXPECT_EQ(cells.at(cell).toString(), rows[row].at(cell + 2)) << row << "," << cell;
    }
}
