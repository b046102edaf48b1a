/*
 * Turns the EEG samples of a cycle into magnitudes at the head model's source points. init() has
 * to succeed before calculate(): it reads the parameters, loads the model, pairs input channels
 * with lead-field rows, builds the re-referencing matrix, prepares the solver and sizes the
 * connectors, in that order, because later steps use the results of earlier ones. calculate() then
 * sends WMN through wmnCycle(), which handles the cycle as one matrix product, and the other
 * methods through solveCycle(), which solves window by window. Both pack the known channels in
 * input order, so packed row i belongs to model row m_vLFMIndices[i].
 */
#include "Rastel.h"

#include "HeadModelCommon.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <cmath>

#include <algorithm>
#include <type_traits>

using Eigen::MatrixXd;

LIRRAN_MODULE_EXPORTS(Rastel)

namespace {

// Cuts at the last slash or backslash, so paths written on either kind of system work: "a/b\c.xml"
// has its last separator at 3 and gives "c.xml". Without a separator both searches return -1, and
// mid(0) keeps the whole string.
QString fileNamePart(const QString &path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

}  // namespace

Rastel::Rastel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
               std::map<QString, s_connect> outputs)
    : ModuleBase(name, inputs, outputs)
{
    // getParameters() keeps just the file name of this value, so the folder in the default does
    // not decide where the model is read from.
    registerParameter(&headModelFile, resourcesFolder() + QStringLiteral("/HeadModel.xml"), parameters);
    registerParameter(&method, QStringLiteral("WMN"), parameters);
    registerParameter(&ReferenceElectrode, QString(), parameters);
    registerParameter(&reg_fact, QStringLiteral("0.001"), parameters);
    registerParameter(&len_co, QStringLiteral("1"), parameters);
    registerParameter(&cycles_without_SL, QStringLiteral("0"), parameters);
    registerParameter(&weight_pot, QStringLiteral("2"), parameters);
    registerInput(&Input);
    registerOutput(&Output);
    // Null stands for real-valued data; initConnectors() sets the pointer when an imaginary input
    // is connected.
    m_pInputImag = nullptr;
}

Rastel::~Rastel() = default;

QString Rastel::resourcesFolder()
{
    // The module lies in Modules/ of the application folder, beside Resources/; found from the
    // library's own path, never from the working folder of whoever loads it.
    Dl_info info;
    // The address of a function of this module makes dladdr() report the library file that holds
    // it. A library at /opt/app/Modules/x.so leads to /opt/app/Resources. A return value of 0
    // means that the address could not be matched to a file.
    if (dladdr(reinterpret_cast<void *>(&Rastel::resourcesFolder), &info) != 0 && info.dli_fname) {
        const QDir modules = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
        return QDir::cleanPath(modules.absoluteFilePath(QStringLiteral("../Resources")));
    }
    return QStringLiteral("Resources");
}

// Copies the parameter values into plain members and then checks them, returning -1 with a logged
// message at the first bad one. The members hold the new values even after a refusal, except
// m_eMethod, which is assigned last, so init() must stop on a non-zero return.
int Rastel::getParameters()
{
    // The folder part of the parameter is dropped, so the model is looked up in the Resources
    // folder whatever path was configured.
    m_sHeadModelFile = resourcesFolder() + QLatin1Char('/') + fileNamePart(headModelFile.value());
    m_sRef = ReferenceElectrode.value();
    m_reg_fact = reg_fact.value();
    m_len_co = len_co.value();
    m_weight_pot = weight_pot.value();
    m_cycles_without_SL = cycles_without_SL.value();
    // Returns -1 itself so that a check can log and leave in a single return statement.
    const auto refuse = [this](const char *text, const QString &value) {
        qCritical().noquote().nospace() << "Module " << getName() << text << value;
        return -1;
    };
    // Written so that a non-number (NaN) fails every range.
    if (!(m_reg_fact > 0.0 && m_reg_fact <= 1.0))
        return refuse(": Parameter \"m_reg_fact\" is invalid. It must be in range (0, 1]. Current value=",
                      QString::number(m_reg_fact));
    // This is the window length in samples. Just MVB uses it, but the range is checked for the
    // other methods too.
    if (!(m_len_co >= 1 && m_len_co <= 1000))
        return refuse(": Parameter \"m_len_co\" is invalid. It must be in range [1, 1000]. Current value=",
                      QString::number(m_len_co));
    // The exponent of the WMN source weights; prepare() raises each block's squared norm to its
    // negative.
    if (!(m_weight_pot >= 1.0 && m_weight_pot <= 10.0))
        return refuse(": Parameter \"m_weight_pot\" is invalid. It must be in range [1, 10]. Current value=",
                      QString::number(m_weight_pot));
    if (!(m_cycles_without_SL >= 0 && m_cycles_without_SL <= 100))
        return refuse(": Parameter \"m_cycles_without_SL\" is invalid. It must be in range [0, 100]. Current value=",
                      QString::number(m_cycles_without_SL));
    // Surrounding blanks and letter case do not matter, so " wmn " selects WMN.
    const QString sMethod = method.value().trimmed();
    if (sMethod.compare(QLatin1String("WMN"), Qt::CaseInsensitive) == 0)
        m_eMethod = RastelSolver::WMN;
    else if (sMethod.compare(QLatin1String("MVB"), Qt::CaseInsensitive) == 0)
        m_eMethod = RastelSolver::MVB;
    else if (sMethod.compare(QLatin1String("LDF"), Qt::CaseInsensitive) == 0)
        m_eMethod = RastelSolver::LDF;
    else
        return refuse(": Parameter \"method\" is invalid. Allowed values: \"WMN\", \"MVB\", \"LDF\". Current value: ",
                      sMethod);
    qDebug().noquote().nospace() << "Module " << getName() << ": Parameters:"
                                 << "\n--- Param -> m_sHeadModelFile=" << m_sHeadModelFile
                                 << "\n--- Param -> m_sRef=" << m_sRef << "\n--- Param -> m_reg_fact=" << m_reg_fact
                                 << "\n--- Param -> m_len_co=" << m_len_co
                                 << "\n--- Param -> m_cycles_without_SL=" << m_cycles_without_SL
                                 << "\n--- Param -> m_weight_pot=" << m_weight_pot
                                 << "\n--- Param -> m_eMethod=" << m_eMethod << "\n--- (sMethod=" << sMethod << ")";
    return 0;
}

// Pairs input channels with rows of the lead field by electrode label, ignoring case.
// m_vKnownChannels gets one flag for each input channel, m_vLFMIndices one row number for each
// known channel, both in input order. With model labels A, B, C and channels C, X, A the flags are
// true, false, true and the indices 2, 0. Needs m_vChannelLabels, so the head model must be read
// first.
int Rastel::determineLFMIndices(TimeSeriesInfo<2> &info)
{
    // The lists grow by push_back, so entries of an earlier init() have to go first.
    m_iRefIndex = -1;
    m_vLFMIndices.clear();
    m_vKnownChannels.clear();
    QString common;
    bool first = true;
    for (const s_TSChannel &ch : info.channels) {
        // Channels of other types may carry a different reference; they take no part in this
        // comparison.
        if (ch.type != ELEC_EEG) continue;
        if (first) {
            common = ch.reference;
            first = false;
        } else if (ch.reference.compare(common, Qt::CaseInsensitive) != 0) {
            qCritical().noquote().nospace() << "Error in module " << getName()
                                            << ": different reference electrodes found. All channels must have the same reference electrode.";
            return -1;
        }
    }
    // A configured reference electrode takes precedence over the one named by the channels, but
    // the channels must still agree among themselves.
    const QString reference = !m_sRef.isEmpty() ? m_sRef : common;
    const auto electrodeRow = [this](const QString &label) {
        for (int e = 0; e < m_vChannelLabels.size(); ++e)
            if (m_vChannelLabels[e].compare(label, Qt::CaseInsensitive) == 0) return e;
        return -1;
    };
    // The index stays -1 when no reference is named or the model lacks that electrode; init() then
    // falls back to the average reference.
    if (!reference.isEmpty()) m_iRefIndex = electrodeRow(reference);
    for (const s_TSChannel &ch : info.channels) {
        const int row = electrodeRow(ch.label);
        // An unknown channel gets a flag but no index, which keeps the indices dense while the
        // flags still line up with the input columns.
        if (row >= 0) m_vLFMIndices.push_back(row);
        m_vKnownChannels.push_back(row >= 0);
    }
    return 0;
}

// Sets the ranges of the input, of the optional imaginary input and of the output. It reads the
// number of output columns from the solver, so m_solver.prepare() has to run before it.
int Rastel::initConnectors(TimeSeriesInfo<2> &source)
{
    TimeSeriesInfo<2> info = source;
    if (info.timeDim != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": Invalid time dimension (=" << info.timeDim
                                        << ") for connector \"Input\"";
        return -1;
    }
    // An MVB window reaches len_co - 1 samples back, so the input must hold that many older
    // samples to give a full set of windows. A source range of -9 to 0 with len_co 5 becomes -13
    // to 0: 14 samples, which hold 14 - 5 + 1 = 10 windows.
    const int extra = m_eMethod == RastelSolver::MVB ? m_len_co - 1 : 0;
    TimeSeriesInfo<2> in = info;
    in.first[0] = info.first[0] - extra;
    in.last[0] = 0;
    Input.setTSInfo(in);
    Input.initialize();

    // Clears the pointer of an earlier init(), as the dynamic connector may be absent this time.
    m_pInputImag = nullptr;
    if (m_dynamicConnectors) {
        for (auto &entry : *m_dynamicConnectors) {
            if (!entry.second) {
                qCritical().noquote().nospace() << "Module " << getName() << ": contains a NULL dynamic connector";
                return -1;
            }
            auto *imag = dynamic_cast<ConnectorTSuBMfc *>(entry.second);
            // The cast gives null for a connector of another type, so a wrong type is refused in
            // the same way as a wrong name.
            if (entry.first != QLatin1String("Input_imag") || !imag) {
                qCritical().noquote().nospace() << "Module " << getName() << ": unknown dynamic connector defined (name:"
                                                << entry.first << ")";
                return -1;
            }
            TimeSeriesInfo<2> imagInfo = imag->getSrcTSInfo();
            // Every channel of the input takes its imaginary part from the same column of this
            // one: fewer columns would be read past.
            if (imagInfo.size(1) != info.size(1)) {
                qCritical().noquote().nospace() << "Module " << getName() << ": dynamic input \"Input_imag\" has "
                                                << imagInfo.size(1) << " channels, \"Input\" has " << info.size(1);
                return -1;
            }
            // Both inputs get the same time range because the cycle code reads the real and the
            // imaginary part at one common offset.
            imagInfo.first[0] = in.first[0];
            imagInfo.last[0] = in.last[0];
            imag->setTSInfo(imagInfo);
            imag->initialize();
            m_pInputImag = imag;
        }
    }

    // The lead field has three columns for each source point, and the output takes one channel for
    // each column.
    const int n3 = int(m_solver.leadField().cols());
    TimeSeriesInfo<2> out = info;
    out.first[1] = 0;
    out.last[1] = n3 - 1;
    out.channels.clear();
    for (int j = 0; j < n3; ++j) {
        s_TSChannel ch;
        // Labels count from 1, so component c of source point k is labelled 3k + c + 1: the first
        // component of point 2 is "7".
        ch.label = QString::number(j + 1);
        ch.type = ELEC_EEG;
        out.channels.push_back(ch);
    }
    // An MVB result describes the middle of its window, not the newest sample. For len_co 5 this
    // adds 4/2 = 2, which matches column 2 of the window, two samples behind the newest.
    if (m_eMethod == RastelSolver::MVB) out.delay = out.delay + Rational::Rational<int>(m_len_co - 1, 2);
    Output.setTSInfo(out);
    Output.initialize();
    return 0;
}

// Prepares everything that calculate() relies on and returns -1 at the first step that fails. The
// solver and the buffers may then be half set up, so calculate() must not follow a failed init().
int Rastel::init()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": init() start";
    const auto fail = [this](const QString &text) {
        qCritical().noquote().nospace() << "Error in module " << getName() << text;
        return -1;
    };
    if (getParameters() != 0) return fail(QStringLiteral(": init(): getParameters() returned error."));
    TimeSeriesInfo<2> info = Input.getSrcTSInfo();
    m_nSamplesPerCycle = info.samplesPerCycle;
    if (info.channels.empty()) return fail(QStringLiteral(": init(): connector \"Input\" has 0 channels"));
    if (HeadModelCommon().readHeadModelXmlFile(QStringLiteral("Rastel"), resourcesFolder(), m_sHeadModelFile,
                                               m_vChannelLabels, m_LFM, m_sourceSpace, m_electrodePositions, false)
        != 0)
        return fail(QStringLiteral(": init(): readHeadModelXmlFile() returned with error."));
    if (determineLFMIndices(info) != 0) return fail(QStringLiteral(": init(): determineLFMIndices() returned with error."));
    const int n = int(m_vLFMIndices.size());
    // The average reference below drops one row, so a single channel would leave no data at all.
    if (n < 2)
        return fail(QStringLiteral(": init(): number of known (=defined in the head-model) input-source-channels must be at least 2. The current data source has only %1 known channels.")
                        .arg(n));

    MatrixXd G;
    // Average reference: C subtracts the mean of the n known channels, so for n = 4 it has 0.75 on
    // the diagonal and -0.25 elsewhere. Its rows add up to zero, which makes one of them
    // redundant; leaving out the last keeps the remaining n - 1 independent.
    if (m_iRefIndex < 0) {
        MatrixXd C = MatrixXd::Constant(n, n, -1.0 / n);
        C.diagonal().array() += 1.0;
        m_reRefMatrix = C.topRows(n - 1);
        MatrixXd rows(n, m_LFM.cols());
        // Reduces the lead field to the known electrodes in packed order, so that the same matrix
        // can be applied to it and to the data.
        for (int i = 0; i < n; ++i) rows.row(i) = m_LFM.row(m_vLFMIndices[size_t(i)]);
        m_LFM = rows;
        G = m_reRefMatrix * m_LFM;
    } else {
        // Fixed reference: row i of Q takes the lead field of channel i's electrode minus that of
        // the reference electrode. The data passes through an identity matrix and so enters the
        // solver unchanged.
        MatrixXd Q = MatrixXd::Zero(n, m_LFM.rows());
        for (int i = 0; i < n; ++i) {
            Q(i, m_vLFMIndices[size_t(i)]) = 1.0;
            // Subtracting instead of assigning matters when a channel is the reference electrode
            // itself: its 1 becomes 0 and the row vanishes, as the potential against itself does.
            Q(i, m_iRefIndex) -= 1.0;
        }
        G = Q * m_LFM;
        m_reRefMatrix = MatrixXd::Identity(n, n);
    }

    QString error;
    if (m_solver.prepare(RastelSolver::Method(m_eMethod), G, m_reg_fact, m_weight_pot, error) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": " << error;
        return fail(QStringLiteral(": init(): inv() returned with error. Calculating the inverse matrix of a general matrix failed."));
    }
    // The single-precision operator is filled for WMN alone, since no other method goes through
    // wmnCycle().
    if (m_eMethod != RastelSolver::WMN) m_LFM = m_solver.leadField();
    else m_KtF = m_solver.wmnOperatorTransposed().cast<float>();
    if (initConnectors(info) != 0) {
        qCritical().noquote().nospace() << "Module " << getName() << ": init(): initConnectors() returned with error.";
        return -1;
    }
    m_window = m_eMethod == RastelSolver::MVB ? m_len_co : 1;
    const int m = int(m_reRefMatrix.rows());
    // solveCycle() writes into these buffers by index without resizing them, so their sizes must
    // match the known channels, the referenced rows and the window length set here.
    m_data.resize(n, m_window);
    m_dataC.resize(n, m_window);
    m_dataRef.resize(m, m_window);
    m_dataRefC.resize(m, m_window);
    m_result.resize(G.cols());
    m_reliability.assign(size_t(G.cols()), 1.0f);
    qDebug().noquote().nospace() << "Module " << getName() << ": init() end OK";
    return 0;
}

// Slides a window of m_window samples over the input, and for each position packs the known
// channels, re-references them, solves and writes one output row. The matrix type selects real or
// complex data. A solver error ends the cycle with -1, and rows written before it stay in the
// output.
template <typename Matrix>
int Rastel::solveCycle(Matrix &data)
{
    const int rows = Input.rows();
    const int outRows = Output.rows();
    const float *re = Input.data();
    const float *im = m_pInputImag ? m_pInputImag->data() : nullptr;
    const int channels = int(m_vKnownChannels.size());
    // Output row r belongs to the newest sample of window r.
    const int positions = std::min({m_nSamplesPerCycle, rows - m_window + 1, outRows});
    // The middle column of the window, the earlier of the two middle ones for an even length: 5
    // gives 2, 4 gives 1 and 1 gives 0.
    const int column = (m_window + 1) / 2 - 1;
    for (int r = 0; r < positions; ++r) {
        int row = 0;
        for (int ch = 0; ch < channels; ++ch) {
            // Skipping without advancing row keeps the packed rows in step with m_vLFMIndices.
            if (!m_vKnownChannels[size_t(ch)]) continue;
            for (int t = 0; t < m_window; ++t) {
                // Samples of one channel lie next to each other. With 14 rows, r = 2, t = 3 and
                // channel 1 the offset is 5 + 14 = 19.
                const size_t at = size_t(r + t) + size_t(rows) * size_t(ch);
                if constexpr (std::is_same_v<Matrix, Eigen::MatrixXcd>)
                    data(row, t) = std::complex<double>(re[at], im[at]);
                else
                    data(row, t) = re[at];
            }
            ++row;
        }
        QString error;
        int status = 0;
        if constexpr (std::is_same_v<Matrix, Eigen::MatrixXcd>) {
            m_dataRefC.noalias() = m_reRefMatrix * data;
            status = m_solver.solve(m_dataRefC, column, m_result, m_reliability, error);
        } else {
            m_dataRef.noalias() = m_reRefMatrix * data;
            status = m_solver.solve(m_dataRef, column, m_result, m_reliability, error);
        }
        if (status != 0) {
            qCritical().noquote().nospace() << error;
            return -1;
        }
        for (int j = 0; j < m_result.size(); ++j) {
            Output.at(r, j) = float(m_result(j));
            if (Output.hasReliability()) Output.relAt(r, j) = m_reliability[size_t(j)];
        }
    }
    return 0;
}

// WMN for all positions of the cycle in one product, Y = D_ref' K', whose column-major layout
// is the output's. Real data takes it in single precision straight into the output (the output
// is single precision anyway), through Eigen's own product on the module's thread: a cycle's
// product is too small for BLAS threads to pay, and on a busy machine they cost several times
// its work. Complex data in double precision, then the moduli. A sample holding a non-number
// gives a row of zeros with reliability 0.
template <typename Matrix>
void Rastel::wmnCycle(Matrix &block, Matrix &referenced, Matrix &magnitudes)
{
    const int rows = Input.rows();
    const int outRows = Output.rows();
    // A WMN window is one sample long, so each input row is a position of its own. The minimum
    // keeps reads and writes within both connectors.
    const int positions = std::min({m_nSamplesPerCycle, rows, outRows});
    const float *re = Input.data();
    const float *im = m_pInputImag ? m_pInputImag->data() : nullptr;
    const int channels = int(m_vKnownChannels.size());
    block.resize(Eigen::Index(m_vLFMIndices.size()), positions);
    int row = 0;
    for (int ch = 0; ch < channels; ++ch) {
        if (!m_vKnownChannels[size_t(ch)]) continue;
        const size_t base = size_t(rows) * size_t(ch);
        for (int r = 0; r < positions; ++r) {
            if constexpr (std::is_same_v<Matrix, Eigen::MatrixXcd>)
                block(row, r) = std::complex<double>(re[base + size_t(r)], im[base + size_t(r)]);
            else
                block(row, r) = re[base + size_t(r)];
        }
        ++row;
    }
    float *out = Output.data();
    float *rel = Output.hasReliability() ? Output.reliability() : nullptr;
    const Eigen::MatrixXd &Kt = m_solver.wmnOperatorTransposed();
    const Eigen::Index columns = Kt.cols();
    if constexpr (std::is_same_v<Matrix, Eigen::MatrixXd>) {
        // Re-referencing is done in double precision and rounded afterwards, so the subtraction of
        // nearly equal potentials does not lose digits in float.
        m_blockRefF.noalias() = (m_reRefMatrix * block).template cast<float>();
        // The stride is the output's full row count, so columns land correctly even when fewer
        // positions than output rows are computed; the rows after them are not written.
        Eigen::Map<Eigen::MatrixXf, 0, Eigen::OuterStride<>> Y(out, positions, columns, Eigen::OuterStride<>(outRows));
        Y.noalias() = m_blockRefF.transpose() * m_KtF;
        for (Eigen::Index j = 0; j < columns; ++j) {
            // Three neighbouring columns share one source point: columns 6, 7 and 8 ask for point
            // 2.
            const bool seen = m_solver.seen(int(j / 3));
            float *o = out + size_t(outRows) * size_t(j);
            float *q = rel ? rel + size_t(outRows) * size_t(j) : nullptr;
            for (int r = 0; r < positions; ++r) {
                // The product left signed values in the output; they are replaced by their
                // magnitudes in place.
                const float v = std::fabs(o[r]);
                const bool finite = std::isfinite(v);
                o[r] = finite && seen ? v : 0.0f;
                if (q) q[r] = finite && seen ? 1.0f : 0.0f;
            }
        }
    } else {
        referenced.noalias() = m_reRefMatrix * block;
        // The modulus needs the real and the imaginary part of the sum together, so the product
        // goes to a buffer first and not into the real output.
        magnitudes.noalias() = referenced.transpose() * Kt;
        for (Eigen::Index j = 0; j < columns; ++j) {
            const float seen = m_solver.seen(int(j / 3)) ? 1.0f : 0.0f;
            float *o = out + size_t(outRows) * size_t(j);
            float *q = rel ? rel + size_t(outRows) * size_t(j) : nullptr;
            for (int r = 0; r < positions; ++r) {
                const double v = std::abs(magnitudes(r, j));
                const bool finite = std::isfinite(v);
                o[r] = finite && seen != 0.0f ? float(v) : 0.0f;
                if (q) q[r] = finite ? seen : 0.0f;
            }
        }
    }
    // Goes by the packed input, one column for each sample: a non-number in one known channel
    // blanks that sample at every source point, while neighbouring samples keep their results.
    // Unknown channels are not packed and have no influence.
    for (int r = 0; r < positions; ++r) {
        if (block.col(r).allFinite()) continue;
        for (Eigen::Index j = 0; j < columns; ++j) {
            out[size_t(outRows) * size_t(j) + size_t(r)] = 0.0f;
            if (rel) rel[size_t(outRows) * size_t(j) + size_t(r)] = 0.0f;
        }
    }
}

// Handles one cycle. Skipped cycles and missing buffers count as success and leave the output
// untouched; -1 comes just from a failing solveCycle().
int Rastel::calculate()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": calculate() start (cycle=" << m_cycle << ")";
    // With cycles_without_SL at 3, cycles numbered 0, 1 and 2 return here.
    if (m_cycle < m_cycles_without_SL) return 0;
    if (!Input.data() || !Output.data()) return 0;
    // Both parts are read at the same offsets, so the imaginary input counts only when it has data
    // and as many rows as the real one. Otherwise the cycle is solved as real data.
    const bool complex = m_pInputImag && m_pInputImag->data() && m_pInputImag->rows() == Input.rows();
    // The WMN operator does not depend on the data, which allows one product for the whole cycle;
    // MVB and LDF have to look at each window.
    if (m_eMethod == RastelSolver::WMN) {
        if (complex)
            wmnCycle(m_blockC, m_blockRefC, m_YC);
        else
            wmnCycle(m_block, m_blockRef, m_Y);
        return 0;
    }
    return complex ? solveCycle(m_dataC) : solveCycle(m_data);
}

int Rastel::cyclic()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": cyclic() - doing nothing. (cycle=" << m_cycle << ")";
    return 0;
}

// Releases the model, the buffers and the solver's state. Nothing is left to compute with, so
// init() has to run again before the next calculate().
int Rastel::cleanUp()
{
    qDebug().noquote().nospace() << "Module " << getName() << ": cleanUp() start";
    m_vChannelLabels.clear();
    m_LFM.resize(0, 0);
    m_sourceSpace.resize(0, 0);
    m_electrodePositions.resize(0, 0);
    m_vLFMIndices.clear();
    m_vKnownChannels.clear();
    m_reRefMatrix.resize(0, 0);
    m_data.resize(0, 0);
    m_dataC.resize(0, 0);
    m_dataRef.resize(0, 0);
    m_dataRefC.resize(0, 0);
    m_result.resize(0);
    m_reliability.clear();
    m_block.resize(0, 0);
    m_blockRef.resize(0, 0);
    m_Y.resize(0, 0);
    m_KtF.resize(0, 0);
    m_blockRefF.resize(0, 0);
    m_blockC.resize(0, 0);
    m_blockRefC.resize(0, 0);
    m_YC.resize(0, 0);
    m_solver = RastelSolver();
    qDebug().noquote().nospace() << "Module " << getName() << ": cleanUp() end OK";
    return 0;
}
