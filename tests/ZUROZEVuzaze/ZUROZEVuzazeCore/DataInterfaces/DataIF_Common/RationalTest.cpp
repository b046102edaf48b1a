// The sampling-rate fraction against exact fractions: fixed cases, and random ones checked by
// Python's fractions module.
#include "Rational.h"

#include "QuorvexTest.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <limits>
#include <stdexcept>

namespace {

using R = Rational::Rational<int>;

::testing::AssertionResult is(const R &r, int n, int d)
{
    // Compares the stored parts, not the value: a fraction kept as 2/4 would be refused where 1/2
    // is wanted, which a comparison of quotients would let pass.
    if (r.numerator() == n && r.denominator() == d)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.numerator() << "/" << r.denominator() << " instead of " << n << "/" << d;
}

TEST(RationalTest, ConstructionNormalises)
{
    // The stored form is reduced, has a positive denominator, and writes zero as 0/1. 6/-4 is
    // divided by 2 and its sign moved up, giving -3/2; -12/-18 loses both signs and a factor of 6,
    // giving 2/3. The smallest int over 2 checks that a numerator with no positive counterpart can
    // still be reduced.
    const struct
    {
        int n, d, wantN, wantD;
    } cases[] = {
        {6, -4, -3, 2}, {0, -5, 0, 1}, {-7, 1, -7, 1}, {1000, 3, 1000, 3}, {-12, -18, 2, 3},
        {std::numeric_limits<int>::min(), 2, std::numeric_limits<int>::min() / 2, 1},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(is(R(c.n, c.d), c.wantN, c.wantD)) << c.n << "/" << c.d;
    EXPECT_TRUE(is(R(), 0, 1));
    EXPECT_EQ(R(2, 4), R(1, 2));
    EXPECT_NE(R(1, 2), R(-1, 2));
}

TEST(RationalTest, ProductsAndQuotients)
{
    EXPECT_TRUE(is(R(2, 3) * R(3, 4), 1, 2));
    EXPECT_TRUE(is(R(0, 1) * R(5, 7), 0, 1));
    // (1/2) / (-1/4) multiplies out to 4/-2, so the sign has to move to the numerator after the
    // division too.
    EXPECT_TRUE(is(R(1, 2) / R(-1, 4), -2, 1));
    EXPECT_TRUE(is(R(0, 1) / R(5, 7), 0, 1));
    EXPECT_TRUE(is(R(256, 1) / R(1, 4), 1024, 1));
    // Cross-cancelling keeps results exact whose plain products would not fit.
    EXPECT_TRUE(is(R(65536, 3) * R(3, 65536), 1, 1));
    EXPECT_TRUE(is(R(46341, 46340) / R(46341, 46340), 1, 1));
}

TEST(RationalTest, Sums)
{
    // 2000/6 + 1/6 is 2001/6, and dividing by 3 gives 667/2; the next line's 5003/15 has nothing
    // left to cancel.
    EXPECT_TRUE(is(R(1000, 3) + R(1, 6), 667, 2));
    EXPECT_TRUE(is(R(1000, 3) + R(1, 5), 5003, 15));
    EXPECT_TRUE(is(R(1, 2) + R(-1, 2), 0, 1));
    EXPECT_TRUE(is(R(-1, 3) + R(-1, 6), -1, 2));
    EXPECT_TRUE(is(R(5, 1) + R(0, 1), 5, 1));
    // Denominators with a common factor: the sum is reduced in the end.
    EXPECT_TRUE(is(R(1, 6) + R(1, 10), 4, 15));
    // The largest result that still fits; one more, in the first throwing case below, is refused.
    EXPECT_TRUE(is(R(std::numeric_limits<int>::max() - 1, 1) + R(1, 1), std::numeric_limits<int>::max(), 1));
    // Large denominators whose product does not fit in 32 bits, but whose reduced sum does.
    EXPECT_TRUE(is(R(1, 65536) + R(65535, 65536), 1, 1));
    // The second case has 131073 over 65537 * 65536 = 4295032832. Nothing cancels, so it is the
    // denominator that leaves the range while the value itself is tiny.
    EXPECT_THROW(R(std::numeric_limits<int>::max(), 1) + R(1, 1), std::overflow_error);
    EXPECT_THROW(R(1, 65537) + R(1, 65536), std::overflow_error);
}

TEST(RationalTest, FailuresThrowInsteadOfWrappingRound)
{
    // Only some std::exception is required for a zero denominator, whether given directly or
    // produced by dividing by 0/1; the cases below insist on overflow_error.
    EXPECT_THROW(R(3, 0), std::exception);
    EXPECT_THROW(R(1, 2) / R(0, 1), std::exception);
    // The reduced result does not fit in 32 bits: refused, never wrapped round.
    EXPECT_THROW(R(65536, 1) * R(65536, 1), std::overflow_error);
    EXPECT_THROW(R(1, 65536) / R(65536, 1), std::overflow_error);
    // Moving the sign up would need 2147483648, one more than an int holds, so the constructor
    // itself has to refuse.
    EXPECT_THROW(R(std::numeric_limits<int>::min(), -1), std::overflow_error);
    // 1e10 is already beyond the int range in its whole part, before any fraction is looked for.
    EXPECT_THROW(R::fromDouble(1e10, 1e12, 5), std::overflow_error);
}

TEST(RationalTest, FromDouble)
{
    // The depth counts the continued-fraction steps after the whole part: 2.75 gives 2/1 at depth
    // 0 or below and 11/4 at depth 5, and pi's fifth step gives 104348/33215. The tolerance can
    // stop earlier: 3.25 has 4 as its next term and would become 13/4, but with a tolerance of 1.5
    // it stays 3/1.
    const struct
    {
        double value, tolerance;
        int depth, n, d;
    } cases[] = {
        {2.0, 1e12, 5, 2, 1},       {0.5, 1e12, 5, 1, 2},       {0.1, 1e12, 5, 1, 10},
        {256.0 / 3, 1e12, 5, 256, 3}, {3.14159265358979, 1e12, 5, 104348, 33215},
        {2.75, 1e12, 0, 2, 1},      {2.75, 1e12, 5, 11, 4},     {-2.5, 1e12, 5, -5, 2},
        {3.25, 1.5, 5, 3, 1},       {1000.0 / 3, 1e12, 5, 1000, 3}, {2.75, 1e12, -1, 2, 1},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(is(R::fromDouble(c.value, c.tolerance, c.depth), c.n, c.d)) << c.value << " depth " << c.depth;
}

// Sums, products and quotients of random fractions, judged by Python's exact fractions: the same
// reduced result, or an overflow exactly where the exact result leaves the 32-bit range.
TEST(RationalTest, AgreesWithPythonFractions)
{
    // A constant seed gives the same cases on each run, so a reported mismatch can be reproduced.
    QRandomGenerator rng(20240611);
    auto pick = [&]() -> int {
        // Small and medium values whose products mostly fit, and now and then any 32-bit value.
        const int kind = rng.bounded(10);
        if (kind < 5)
            return rng.bounded(-1000, 1001);
        // The upper bound is exclusive, so the values end at 46340, whose square, 2147395600,
        // still fits in an int.
        if (kind < 9)
            return rng.bounded(-46340, 46341);
        return int(rng.generate());
    };
    struct Case
    {
        int an, ad, bn, bd;
        char op;
    };
    std::vector<Case> cases;
    while (cases.size() < 400) {
        // Braces evaluate the draws from left to right, which keeps the sequence of cases
        // independent of the compiler; function arguments would not give that order.
        Case c{pick(), pick(), pick(), pick(), "*/+"[rng.bounded(3)]};
        // Besides zero divisors, the smallest int is left out: an operand such as min/-1 is
        // refused on construction, although the exact result of the whole operation might fit, and
        // the two sides would then disagree. Rejected draws are repeated, so 400 usable cases
        // remain.
        if (c.ad == 0 || c.bd == 0 || (c.op == '/' && c.bn == 0) || c.an == std::numeric_limits<int>::min() ||
            c.ad == std::numeric_limits<int>::min() || c.bn == std::numeric_limits<int>::min() ||
            c.bd == std::numeric_limits<int>::min())
            continue;
        cases.push_back(c);
    }
    QByteArray input;
    QStringList ours;
    for (const Case &c : cases) {
        input += QStringLiteral("%1 %2 %3 %4 %5\n").arg(c.an).arg(c.ad).arg(c.bn).arg(c.bd).arg(QChar(c.op)).toLatin1();
        // The operands are constructed inside the try as well. Only overflow_error counts as an
        // answer; another exception would fail the test.
        try {
            const R a(c.an, c.ad), b(c.bn, c.bd);
            const R r = c.op == '*' ? a * b : c.op == '+' ? a + b : a / b;
            ours << QStringLiteral("%1/%2").arg(r.numerator()).arg(r.denominator());
        } catch (const std::overflow_error &) {
            ours << QStringLiteral("overflow");
        }
    }
    // Fraction has no size limit, so the range is tested on the reduced result, with the smallest
    // int allowed and 2**31 not.
    const char *script =
        "import sys\n"
        "from fractions import Fraction as F\n"
        "for line in sys.stdin:\n"
        "    an, ad, bn, bd, op = line.split()\n"
        "    a = F(int(an), int(ad)); b = F(int(bn), int(bd))\n"
        "    r = a * b if op == '*' else a + b if op == '+' else a / b\n"
        "    ok = all(-2**31 <= v < 2**31 for v in (r.numerator, r.denominator))\n"
        "    print('%d/%d' % (r.numerator, r.denominator) if ok else 'overflow')\n";
    QByteArray output;
    // The script travels as an argument, which leaves standard input free for the cases.
    ASSERT_EQ(QuorvexTest::runProgram("python3", {"-c", script}, input, &output), 0);
    const QStringList theirs = QString::fromLatin1(output).split('\n', Qt::SkipEmptyParts);
    // Answers are matched by position, so the counts must agree before the loop indexes both
    // lists.
    ASSERT_EQ(theirs.size(), ours.size());
    int overflows = 0;
    for (int i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i], theirs[i]) << cases[std::size_t(i)].an << "/" << cases[std::size_t(i)].ad << " "
                                      << cases[std::size_t(i)].op << " " << cases[std::size_t(i)].bn << "/"
                                      << cases[std::size_t(i)].bd;
        overflows += ours[i] == "overflow";
    }
    // Together the two bounds keep the comparison from passing on refusals alone or on exact
    // results alone.
    EXPECT_GT(overflows, 0) << "the random cases should reach the overflow refusal";
    EXPECT_LT(overflows, ours.size()) << "and the exact results";
}

}  // namespace
