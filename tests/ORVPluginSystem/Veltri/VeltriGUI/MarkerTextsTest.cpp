// The texts of the trend marker list that leave it: the begin time as the table shows it, the
// jump request for the viewer (read back by xmllint) and the stored type filter.
#include "MarkerList.h"
#include "MarkerTableDelegates.h"
#include "MarkerTableView.h"
#include "QuorvexTest.h"
#include "VeltriGoTo.h"

#include <QLocale>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// The delegate is called directly, with no view or model. Text is accepted without a fraction or
// with three or six fraction digits, and the fraction is cut, not rounded: 07:08:09.999 stays
// 07:08:09. A single fraction digit, a T between date and time, 30 February, free text and a null
// value each give an empty cell rather than a guess.
TEST(VeltriMarkerTimeText, StoredBeginTimesShowToTheSecondAndOthersShowNothing)
{
    const TimeDisplayDelegate delegate;
    const struct
    {
        QVariant stored;
        const char *shown;
    } cases[] = {
        {QStringLiteral("2024-03-05 07:08:09"), "2024-03-05 07:08:09"},
        {QStringLiteral("2024-03-05 07:08:09.123456"), "2024-03-05 07:08:09"},
        {QStringLiteral("2024-03-05 07:08:09.999"), "2024-03-05 07:08:09"},
        // A time inside the daylight-saving gap of many zones shows as stored.
        {QStringLiteral("2024-03-31 02:30:00"), "2024-03-31 02:30:00"},
        {QStringLiteral("2024-03-05 07:08:09.1"), ""},
        {QStringLiteral("2024-03-05T07:08:09"), ""},
        {QStringLiteral("2024-02-30 07:08:09"), ""},
        {QStringLiteral("not a time at all, 23+"), ""},
        {QVariant(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(delegate.displayText(c.stored, QLocale::c()), QString::fromLatin1(c.shown))
            << c.stored.toString().toStdString();
}

TEST(VeltriGoTo, PlainTimesGiveTheKnownBytesAndAnyTimeStaysText)
{
    // Comparing the whole string pins the declaration, the element order and the lack of
    // whitespace between elements, which a check through a parser would let change unnoticed.
    EXPECT_EQ(veltriGoToText(QStringLiteral("2024-03-05 07:08:09"), true),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><getResult plugin=\"Veltri\">"
                             "<GoTo>2024-03-05 07:08:09</GoTo><ComeToFront>true</ComeToFront></getResult>"));
    // Written unescaped, this text would close GoTo early, add a ComeToFront of its own and leave
    // an attribute open. The literal &amp; must have its ampersand escaped too, or it would be
    // read back as a bare &.
    const QString hostile = QStringLiteral("07:08</GoTo><ComeToFront>true</ComeToFront><x a=\"&amp;");
    const QString path = QuorvexTest::scratchRoot() + QStringLiteral("/goto.xml");
    ASSERT_TRUE(QuorvexTest::writeFile(path, veltriGoToText(hostile, false).toUtf8()));
    // The first query wants the text back unchanged, the second shows that the flag passed as
    // false was not overridden, and the count of 2 shows that no element was added.
    for (const auto &query : {std::make_pair("string(/getResult/GoTo)", hostile),
                              std::make_pair("string(/getResult/ComeToFront)", QStringLiteral("false")),
                              std::make_pair("count(/getResult/*)", QStringLiteral("2"))}) {
        QByteArray out;
        QByteArray err;
        // Needs xmllint on the machine. A non-zero exit, as for malformed XML, ends the test here
        // because the output would mean nothing.
        ASSERT_EQ(QuorvexTest::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--xpath"),
                                                                       QString::fromLatin1(query.first), path},
                                          QByteArray(), &out, &err),
                  0)
            << err.toStdString();
        // Trimming drops the line end that xmllint prints after a result; the expected texts have
        // no outer blanks to lose.
        EXPECT_EQ(QString::fromUtf8(out).trimmed(), query.second) << query.first;
    }
}

TEST(VeltriTypeFilterSetting, OnlyBaseTypesChosenExactlyBringTheirTovranePair)
{
    // Partner names follow after the whole chosen list, in the order chosen: rhythmic, tonic, a_b
    // gives those three and then the two Tovrane names. A trailing " +" is carried over to the
    // partner, while other additions such as " x" bring none.
    const struct
    {
        QStringList filter;
        const char *stored;
    } cases[] = {
        {{"Seizure-rhythmic +"}, "Seizure-rhythmic +,Tovrane-rhythmic +"},
        {{"Seizure-rhythmic", "Seizure-tonic", "a_b"}, "Seizure-rhythmic,Seizure-tonic,a_b,Tovrane-rhythmic,Tovrane-tonic"},
        {{"Seizure-highSens", "Seizure-tachycardia x"}, "Seizure-highSens,Seizure-tachycardia x"},
        {{"All types"}, "All types"},
        {{}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MarkerList::typeFiltersSettingText(c.filter), QString::fromLatin1(c.stored)) << c.stored;
}

// The copied indexes may end on a comment (rows without their from-file cell, the comment column
// alone): its line breaks stay in its cell as they do in every other cell.
TEST(VeltriMarkerClipboard, ALineBreakInTheLastCopiedCommentStaysInItsCell)
{
    QStandardItemModel model(2, 6);
    // Column 4 holds the comment with its line break and column 5 the from-file cell.
    const QStringList rows[] = {
        {"7", "1", "Seizure-tonic", "2024-03-05 07:00:00", "first\nrow", "0"},
        {"8", "1", "Spike", "2024-03-05 07:10:00", "a < b\nsecond & line", "1"},
    };
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 6; ++column)
            model.setData(model.index(row, column), rows[row].at(column));
    const struct
    {
        const char *name;
        int firstColumn;
        int lastColumn;
        const char *lastRow;
    } cases[] = {
        {"whole rows", 0, 5, "<tr><td>Spike</td><td>2024-03-05 07:10:00</td><td>a &lt; b<br>second &amp; line</td><td>1</td></tr>"},
        {"rows without the from-file cell", 0, 4, "<tr><td>Spike</td><td>2024-03-05 07:10:00</td><td>a &lt; b<br>second &amp; line</td></tr>"},
        {"the comment alone", 4, 4, "<tr><td>first<br>row</td></tr><tr><td>a &lt; b<br>second &amp; line</td></tr>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QModelIndexList selected;
        // Indexes are collected row by row, so with lastColumn 4 the final one is the comment of
        // the second row.
        for (int row = 0; row < 2; ++row)
            for (int column = c.firstColumn; column <= c.lastColumn; ++column)
                selected << model.index(row, column);
        QString html;
        QString plain;
        MarkerTableView::clipboardTexts(selected, html, plain);
        EXPECT_TRUE(html.endsWith(QString::fromLatin1(c.lastRow))) << html.toStdString();
        // Breaks inside a comment become <br>, and the rows themselves must not be separated by
        // line feeds either.
        EXPECT_FALSE(html.contains(QLatin1Char('\n'))) << html.toStdString();
        // Plain text keeps the line feed and the characters < and & as they are; the from-file
        // cell, when copied, follows after a tab.
        EXPECT_TRUE(plain.endsWith(QStringLiteral("a < b\nsecond & line") + (c.lastColumn == 5 ? "\t1" : "")))
            << plain.toStdString();
    }
}

}  // namespace
