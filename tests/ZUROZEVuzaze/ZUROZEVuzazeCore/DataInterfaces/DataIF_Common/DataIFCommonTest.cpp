// What a reader gets from DataIFCommon for the operations it leaves to the contract.
#include "DataIFCommon.h"

#include <gtest/gtest.h>

namespace {

namespace ublas = boost::numeric::ublas;

// A reader that provides only the nine operations every reader must have.
class MinimalReader : public DataIFCommon
{
public:
    // The stubs report success and leave their arguments alone. They are here because the class
    // could not be instantiated without them; what the tests below observe comes from the base
    // class.
    int openFile(QString &, FloatVector &, FloatVector &, QString &, QString &) override { return 0; }
    int closeFile(QString &) override { return 0; }
    int getStartTime(boost::posix_time::ptime &, QString &) const override { return 0; }
    int getNumberOfSamples(qint64 &, QString &) const override { return 0; }
    int getSamplesPerSecond(Rational::Rational<int> &, QString &) const override { return 0; }
    int getNumberOfChannels(int &, QString &) const override { return 0; }
    int getChannelLabels(std::vector<QString> &, QString &) const override { return 0; }
    int getReferenceElectrodes(std::vector<QString> &, QString &) const override { return 0; }
    int getChannelTypes(std::vector<ElecType> &, QString &) const override { return 0; }
};

// Compared in full, not by prefix. The Dolvane test expects the same literal for a float request,
// so a change of wording has to reach both places.
const QString kWrongOverload =
    QStringLiteral("The data interface you are using tried to call the wrong specialization of getData.");

// M selects the overload by element type and by storage order. The reader is passed as a
// DataIFCommon reference, so the call is resolved among the base class's overloads.
template <typename M>
void expectWrongOverload(DataIFCommon &reader)
{
    // Both matrices start as 7 x 3, so the size sum below is 20 before the call and can reach 0
    // only if the default empties both. The shape itself is consistent with the request for 7
    // rows.
    M data(7, 3);
    DataIFCommon::ReliabilityMatrix reliab(7, 3);
    // Preset so that a default which failed without writing its text would be noticed.
    QString error = "earlier";
    EXPECT_EQ(reader.getData(0, 7, data, reliab, error), -1);
    EXPECT_EQ(error, kWrongOverload);
    // The sizes are unsigned, so a sum of 0 means that all four are 0 and nothing cancels out.
    EXPECT_EQ(data.size1() + data.size2() + reliab.size1() + reliab.size2(), 0u);
}

TEST(DataIFCommonTest, EveryGetDataOverloadDefaultsToTheWrongOverloadFailure)
{
    MinimalReader reader;
    expectWrongOverload<ublas::matrix<int, ublas::column_major>>(reader);
    expectWrongOverload<ublas::matrix<double, ublas::column_major>>(reader);
    expectWrongOverload<ublas::matrix<long, ublas::column_major>>(reader);
    expectWrongOverload<ublas::matrix<unsigned short, ublas::column_major>>(reader);
    // Short is the one element type tried in both storage orders; the two are different ublas
    // types and so reach different overloads.
    expectWrongOverload<ublas::matrix<short, ublas::row_major>>(reader);
    expectWrongOverload<ublas::matrix<short, ublas::column_major>>(reader);
    expectWrongOverload<ublas::matrix<float, ublas::column_major>>(reader);
}

TEST(DataIFCommonTest, OptionalOperationsSucceedEmpty)
{
    MinimalReader reader;
    DataIFCommon &r = reader;
    QString error = "earlier";

    // The flag starts as the opposite of the expected answer before both calls, so a default that
    // did not write it would fail.
    bool flag = true;
    EXPECT_EQ(r.getIsDiscontinous(flag, error), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(error, "earlier") << "getIsDiscontinous leaves the error text";
    flag = false;
    EXPECT_EQ(r.getPatientFinished(flag, error), 0);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(error.isEmpty());

    // One entry goes in and one must remain: this default touches neither the list nor the error
    // text, unlike the list getters further down, which clear what they are given.
    QList<FilePhysicalSegments> segments{FilePhysicalSegments()};
    error = "earlier";
    EXPECT_EQ(r.getPhysicalSegments(segments, error), 0);
    EXPECT_EQ(segments.size(), 1);
    EXPECT_EQ(error, "earlier");

    DataIFCommon::Matrix<float> data(4, 4);
    EXPECT_EQ(r.getNewData(10, data, error), 0);
    EXPECT_EQ(data.size1() + data.size2(), 0u);

    QList<AnnotationFromFile> annotations{AnnotationFromFile()};
    QVector<VideoInformation> videos{VideoInformation()};
    QMap<QString, QString> montages{{"a", "b"}};
    QMap<qint64, qint64> leaks{{1, 2}};
    QList<ImpedanceFromFile> impedances{ImpedanceFromFile()};
    // Set once for the five calls below; the text is looked at only after the last of them.
    error = "x";
    EXPECT_EQ(r.getAnnotations(annotations, error), 0);
    EXPECT_EQ(r.getVideoInformation(videos, error), 0);
    EXPECT_EQ(r.getMontages(montages, error), 0);
    EXPECT_EQ(r.getLeaks(leaks, error), 0);
    EXPECT_EQ(r.getImpedance(impedances, error), 0);
    EXPECT_TRUE(annotations.isEmpty() && videos.isEmpty() && montages.isEmpty() && leaks.isEmpty() &&
                impedances.isEmpty());
    EXPECT_TRUE(error.isEmpty());

    QString label = "l", first = "f", last = "s", birth = "b";
    error = "x";
    EXPECT_EQ(r.getPatientInfo(label, first, last, birth, error), 0);
    EXPECT_TRUE(label.isEmpty() && first.isEmpty() && last.isEmpty() && birth.isEmpty() && error.isEmpty());

    // Two separate values, 4 and 15, so a comparison with one does not match the other. The
    // numbers are pinned, and inserting an enumerator before them would show here.
    EXPECT_NE(int(ELEC_ECG), int(ELEC_EKG));
    EXPECT_EQ(int(ELEC_ECG), 4);
    EXPECT_EQ(int(ELEC_EKG), 15);
}

}  // namespace
