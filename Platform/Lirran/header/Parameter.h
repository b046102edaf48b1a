#pragma once
// Module parameters. A module owns one object per parameter, registers it with its default text
// (ModuleBase::registerParameter) and reads its value in init. Header code, so each module
// library carries its own copy of the conversions.
#include <QDebug>
#include <QString>
#include <QTextStream>

#include <limits>
#include <locale>
#include <sstream>
#include <vector>

class ParameterBase
{
public:
    explicit ParameterBase(const QString &name) : m_name(name) {}
    virtual ~ParameterBase() = default;
    // Takes the value from its text; 0 accepted, -1 refused (logged). The base keeps no value.
    virtual int setValue(QString text)
    {
        Q_UNUSED(text);
        return 0;
    }

    QString getName() const { return m_name; }

protected:
    QString m_name;
};

namespace LirranParameter {

// The leading number of the text as a standard character stream reads it in the classic format
// (white space skipped, "." as decimal point); 0 when the text does not begin with a number, the
// type's largest or lowest value for a number beyond its range. Both are what the stream stores,
// so its status is not looked at.
template <typename T>
T leadingNumber(const QString &text)
{
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    T value = T();
    in >> value;
    return value;
}

// The comma-separated list reader of the list parameters. Numbers read before an error stay in
// the list.
template <typename T>
int readList(const QString &name, const QString &text, std::vector<T> &values)
{
    values.clear();
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    for (;;) {
        double number = 0.0;
        if (!(in >> number)) {
            if (in.eof()) return 0;
            qCritical().noquote().nospace()
                << "Parameter " << name << " with invalid value " << text << ".";
            return -1;
        }
        values.push_back(T(number));
        if (in.eof()) continue;  // the next extraction ends the list
        char delimiter = 0;
        if (!(in >> delimiter)) continue;
        if (delimiter != ',') {
            qCritical().noquote().nospace() << "Parameter " << name
                << ": Invalid delimiter for parameter of type vector<float> in " << text << ".";
            return -1;
        }
    }
}

// Whether the integer that a text stream read as `number` (the text up to the number's end) has
// more significant digits than surely stay below 2^63: the stream sums the digits in 64 bits
// and wraps past them. The prefixes are the stream's: a sign, then 0x, 0b or a leading 0 (octal,
// which stays below 2^63 as long as decimal does).
inline bool wrapsIn64Bits(const QString &number)
{
    QString digits = number.trimmed();
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) digits.remove(0, 1);
    int limit = 18;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
        limit = 15;
    } else if (digits.startsWith(QLatin1String("0b"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
        limit = 63;
    }
    int leadingZeros = 0;
    while (leadingZeros < digits.size() && digits.at(leadingZeros) == QLatin1Char('0')) ++leadingZeros;
    return digits.size() - leadingZeros > limit;
}

}  // namespace LirranParameter

template <typename T>
class Parameter;

// Generic numbers: the leading number of the text, always accepted.
template <typename T>
class Parameter : public ParameterBase
{
public:
    explicit Parameter(const QString &name) : ParameterBase(name) {}
    int setValue(QString text) override
    {
        m_value = LirranParameter::leadingNumber<T>(text);
        return 0;
    }
    const T &value() const { return m_value; }

private:
    T m_value = T();
};

// Integers are read as a text stream reads them, with the base prefixes 0x, 0b and 0; anything
// that is not a number gives 0. The text stream would wrap a number beyond int's range into
// another number, so it is read wider and held at int's largest or lowest value; one beyond 64
// bits, where the wider read wraps as well, is held there by its sign.
template <>
class Parameter<int> : public ParameterBase
{
public:
    explicit Parameter(const QString &name) : ParameterBase(name) {}
    int setValue(QString text) override
    {
        QTextStream in(&text, QIODevice::ReadOnly);
        qlonglong value = 0;
        in >> value;
        if (in.status() != QTextStream::Ok)
            value = 0;
        else if (LirranParameter::wrapsIn64Bits(text.left(int(in.pos()))))
            value = text.trimmed().startsWith(QLatin1Char('-')) ? std::numeric_limits<qlonglong>::min()
                                                                : std::numeric_limits<qlonglong>::max();
        m_value = int(qBound<qlonglong>(std::numeric_limits<int>::min(), value,
                                        std::numeric_limits<int>::max()));
        return 0;
    }
    const int &value() const { return m_value; }

private:
    int m_value = 0;
};

// Texts are taken exactly, blanks included.
template <>
class Parameter<QString> : public ParameterBase
{
public:
    explicit Parameter(const QString &name) : ParameterBase(name) {}
    int setValue(QString text) override
    {
        m_value = text;
        return 0;
    }
    const QString &value() const { return m_value; }

private:
    QString m_value;
};

template <typename E>
class Parameter<std::vector<E>> : public ParameterBase
{
public:
    explicit Parameter(const QString &name) : ParameterBase(name) {}
    int setValue(QString text) override { return setVectorValue(text); }
    int setVectorValue(const QString &text)
    {
        return LirranParameter::readList<E>(m_name, text, m_value);
    }
    const std::vector<E> &value() const { return m_value; }

private:
    std::vector<E> m_value;
};
