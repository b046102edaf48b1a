#include "WallClockTime.h"

#include <gtest/gtest.h>

namespace {

struct TypedTime {
    const char *text;
    const char *read;  // "yyyy-MM-dd HH:mm:ss" of the time read, or null when the text is refused
};

}  // namespace

// What a time box takes from typed text: exactly "yyyy-MM-dd HH:mm:ss" of digits, a time of no
// zone; a sign or a blank in place of a digit is no digit, and a field past its range is refused.
TEST(WallClockTime, TypedTextIsReadOnlyInItsOwnForm)
{
    const TypedTime cases[] = {
        {"2021-01-05 12:00:00", "2021-01-05 12:00:00"},
        {"1969-12-31 23:59:59", "1969-12-31 23:59:59"},
        {"2040-03-01 00:00:00", "2040-03-01 00:00:00"},
        // The hour the clocks skip in spring is a time of the recording like any other.
        {"2021-03-28 02:30:00", "2021-03-28 02:30:00"},
        {"2021-01-05 +2:00:00", nullptr},
        {"2021-01-05 12:+5:00", nullptr},
        {"2021-01-05 12:00:+7", nullptr},
        {"+021-01-05 12:00:00", nullptr},
        {"2021-+1-05 12:00:00", nullptr},
        {"2021-01-+5 12:00:00", nullptr},
        {"2021-01- 5 12:00:00", nullptr},
        {"2021-01-05  2:00:00", nullptr},
        {"2021-02-29 00:00:00", nullptr},
        {"2021-01-05 24:00:00", nullptr},
        {"2021-01-05 23:60:00", nullptr},
        {"2021-01-05 23:59:60", nullptr},
        {"2021-01-05T12:00:00", nullptr},
    };
    for (const TypedTime &typed : cases) {
        const QDateTime read = wallClockTime(QString::fromLatin1(typed.text));
        if (typed.read) {
            ASSERT_TRUE(read.isValid()) << typed.text;
            EXPECT_EQ(read.timeSpec(), Qt::UTC) << typed.text;
            EXPECT_EQ(read.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromLatin1(typed.read))
                << typed.text;
        } else {
            EXPECT_FALSE(read.isValid()) << typed.text << " read as "
                                         << read.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        }
    }
}
