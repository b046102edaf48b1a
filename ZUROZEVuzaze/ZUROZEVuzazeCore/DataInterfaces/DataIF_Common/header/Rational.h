#pragma once
// The system's exact fraction. Sampling rates travel as fractions so that rates such as 1000/3
// samples per second stay exact and cycle arithmetic stays in whole samples. Header code: every
// program and data-interface library carries its own identical copy.
//
// Invariant after every operation: the denominator is positive, numerator and denominator have no
// common divisor above 1, and zero is 0/1, so two fractions are equal exactly when both numbers are.
//
// Failures are exceptions, because a fraction has no error text to fill: a zero denominator or a
// division by zero throws std::exception; a result whose reduced numerator or denominator does not
// fit in the integer type throws std::overflow_error (a std::exception) instead of wrapping round.
// Callers at a library boundary catch them.
#include <QMetaType>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace Rational {

template <typename T>
class Rational
{
    static_assert(std::is_integral<T>::value && std::is_signed<T>::value && sizeof(T) <= 4,
                  "Rational works on signed integers of at most 32 bits");

public:
    // 0/1, the value of a rate that is not known yet.
    Rational() = default;

    // The reduced fraction n/d; throws std::exception when d is 0.
    Rational(T n, T d)
    {
        if (d == 0)
            throw std::exception();
        assign(n, d);
    }

    T numerator() const { return m_numerator; }
    T denominator() const { return m_denominator; }

    bool operator==(const Rational &other) const
    {
        return m_numerator == other.m_numerator && m_denominator == other.m_denominator;
    }
    bool operator!=(const Rational &other) const { return !(*this == other); }

    // Sum over the least common denominator, reduced; throws std::overflow_error when the reduced
    // result does not fit.
    Rational operator+(const Rational &b) const { return add(*this, b); }

    // Product; the factors are cross-cancelled first so that no intermediate grows needlessly.
    Rational operator*(const Rational &b) const
    {
        const Wide g1 = gcd(m_numerator, b.m_denominator);
        const Wide g2 = gcd(m_denominator, b.m_numerator);
        Rational r;
        r.assignReduced((m_numerator / g1) * (b.m_numerator / g2),
                        (m_denominator / g2) * (b.m_denominator / g1));
        return r;
    }

    // Quotient; throws std::exception when b is 0.
    Rational operator/(const Rational &b) const
    {
        if (b.m_numerator == 0)
            throw std::exception();
        if (m_numerator == 0)
            return Rational();
        const Wide g1 = gcd(m_numerator, b.m_numerator);
        const Wide g2 = gcd(m_denominator, b.m_denominator);
        Wide n = (m_numerator / g1) * (b.m_denominator / g2);
        Wide d = (m_denominator / g2) * (b.m_numerator / g1);
        if (d < 0) {
            n = -n;
            d = -d;
        }
        Rational r;
        r.assignReduced(n, d);
        return r;
    }

    // Continued-fraction approximation of value. Each level demands a fractional part at least
    // ten times larger than the level before (tolerance shrinks by 10 per level) and at most
    // maxDepth levels are expanded. A reciprocal too large for T is dropped like one above the
    // tolerance. Throws std::overflow_error when value itself does not fit in T.
    static Rational fromDouble(double value, double tolerance, int maxDepth)
    {
        // Truncation toward zero keeps the sign of value in both parts.
        if (!(value > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
              value < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
            throw std::overflow_error("Rational::fromDouble: value out of range");
        const T i = static_cast<T>(value);
        const double f = value - static_cast<double>(i);
        const Rational whole(i, 1);
        if (f == 0.0)
            return whole;
        const double r = 1.0 / f;
        const double limit = static_cast<double>(std::numeric_limits<T>::max());
        if (r > tolerance || maxDepth <= 0 || r >= limit || r <= -limit)
            return whole;
        const Rational c = fromDouble(r, tolerance * 0.1, maxDepth - 1);
        return add(whole, Rational(c.m_denominator, c.m_numerator));
    }

private:
    // Every intermediate is formed in 64 bits, where products of two 32-bit values cannot wrap.
    using Wide = std::int64_t;

    static Wide gcd(Wide a, Wide b)
    {
        a = a < 0 ? -a : a;
        b = b < 0 ? -b : b;
        if (a < b) {
            const Wide t = a;
            a = b;
            b = t;
        }
        while (b != 0) {
            if (b == 1)
                return 1;
            const Wide t = a % b;
            a = b;
            b = t;
        }
        return a;
    }

    static bool fits(Wide v)
    {
        return v >= static_cast<Wide>(std::numeric_limits<T>::min()) &&
               v <= static_cast<Wide>(std::numeric_limits<T>::max());
    }

    // n/d with d != 0, in any sign and any common divisor.
    void assign(Wide n, Wide d)
    {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        if (n == 0) {
            m_numerator = 0;
            m_denominator = 1;
            return;
        }
        const Wide g = gcd(n, d);
        assignReduced(n / g, d / g);
    }

    // n/d already reduced with d > 0 (or n == 0).
    void assignReduced(Wide n, Wide d)
    {
        if (n == 0) {
            m_numerator = 0;
            m_denominator = 1;
            return;
        }
        if (!fits(n) || !fits(d))
            throw std::overflow_error("Rational: result does not fit the integer type");
        m_numerator = static_cast<T>(n);
        m_denominator = static_cast<T>(d);
    }

    // Sum; also the step of the continued-fraction expansion.
    static Rational add(const Rational &a, const Rational &b)
    {
        const Wide g = gcd(a.m_denominator, b.m_denominator);
        const Wide q = a.m_denominator / g;
        const Wide n = static_cast<Wide>(a.m_numerator) * (b.m_denominator / g) +
                       static_cast<Wide>(b.m_numerator) * q;
        if (n == 0)
            return Rational();
        const Wide g2 = gcd(n, g);
        Rational r;
        r.assignReduced(n / g2, q * (b.m_denominator / g2));
        return r;
    }

    T m_numerator = 0;
    T m_denominator = 1;
};

}  // namespace Rational

Q_DECLARE_METATYPE(Rational::Rational<int>)
