#pragma once
// Vandrel: phase and wave analysis (instance "PWA" in the source-localisation pipelines). For
// every channel and every period of a logarithmic grid between two frequency limits it forms the
// windowed Fourier coefficients of the first Ncoeff harmonics over PerPerWin periods, all windows
// centred on one instant in the past and all phases referred to the first sample after init.
// From them: each channel's dominant period, its periodicity, the dominant channel and the
// fundamental of every channel and period (README.md beside this folder).
//
// Each block is multiplied by the kernels once, when it arrives: per period its contribution to
// the window that starts in it, to the windows it lies inside and to the window that ends in it
// are kept in rings, and a window's coefficient is the sum of its blocks' contributions.
#include "ModuleBase.h"

#include <complex>
#include <vector>

class Vandrel : public ModuleBase
{
public:
    Vandrel(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
            std::map<QString, s_connect> outputs);
    ~Vandrel() override;

    int init() override;
    int calculate() override;
    int cyclic() override;
    int cleanUp() override;

    using Complex = std::complex<double>;

    // A fixed number of elements, full from the start: append drops the oldest, and
    // at(size() - 1 + b) is the element of block b (b <= 0, 0 the newest).
    template <typename T>
    class Ring
    {
    public:
        void reset(int capacity, const T &zero)
        {
            m_items.assign(size_t(capacity), zero);
            m_oldest = 0;
        }
        void clear()
        {
            m_items.clear();
            m_oldest = 0;
        }
        int size() const { return int(m_items.size()); }
        T &at(int i) { return m_items[(m_oldest + size_t(i)) % m_items.size()]; }
        T &newest() { return at(size() - 1); }
        // The oldest element becomes the newest, set to `zero` (its storage is reused).
        void appendZero(const T &zero)
        {
            T &slot = m_items[m_oldest];
            slot = zero;
            m_oldest = (m_oldest + 1) % m_items.size();
        }

    private:
        std::vector<T> m_items;
        size_t m_oldest = 0;
    };

private:
    int initModule();
    int calculateCycle();
    int fail(const QString &text);
    void profile(const char *phase, qint64 &mark);

    ConnectorTSuBMfc m_input{QStringLiteral("Input"), true, true};
    ConnectorTSuBMfc m_output{QStringLiteral("Output"), true, true};
    ConnectorTSuBMfc m_ff{QStringLiteral("FF"), true, true};
    ConnectorTSuBMfc m_rgh{QStringLiteral("Rgh"), true, true};
    ConnectorTSuBMfc m_norm{QStringLiteral("Norm"), true, true};
    ConnectorTSuBMfc m_pei{QStringLiteral("PEI"), true, true};
    ConnectorTSuBMfc m_iTau{QStringLiteral("ITau"), true, true};
    ConnectorTSuBMfc m_pwcDomReal{QStringLiteral("PWCdom_real"), true, true};
    ConnectorTSuBMfc m_pwcDomImag{QStringLiteral("PWCdom_imag"), true, true};
    ConnectorTSVuBMfc m_pwcAllReal{QStringLiteral("PWC_all_real"), true, true};
    ConnectorTSVuBMfc m_pwcAllImag{QStringLiteral("PWC_all_imag"), true, true};
    ConnectorTSVuBMfc m_peiAll{QStringLiteral("PEI_all"), true, true};
    ConnectorTSuBMfc m_pwiDom{QStringLiteral("PWIdom"), true, true};
    ConnectorTSuBMfc m_ffDom{QStringLiteral("FFdom"), true, true};
    ConnectorTSuBMfc m_iTauDom{QStringLiteral("ITaudom"), true, true};
    ConnectorTSuBMfc m_chDom{QStringLiteral("CHdom"), true, true};

    Parameter<int> m_perPerWin{QStringLiteral("PerPerWin")};
    Parameter<std::vector<float>> m_freqLimits{QStringLiteral("FreqLimits")};
    Parameter<int> m_nCoeffParam{QStringLiteral("Ncoeff")};
    Parameter<int> m_nTauPerOkt{QStringLiteral("nTauPerOkt")};
    Parameter<float> m_alphaRghParam{QStringLiteral("alphaRgh")};
    Parameter<float> m_minReliabRatio{QStringLiteral("minReliabRatio")};

    // Copies and tables of init.
    double m_fs = 0.0;
    int m_n = 0, m_nCh = 0, m_nCoeff = 0, m_nTau = 0;
    float m_alphaRgh = 1.0f, m_minReliab = 0.0f;
    std::vector<double> m_vTau;
    std::vector<int> m_length, m_c1, m_c2, m_r1, m_r2;
    std::vector<std::vector<Complex>> m_kernels;  // per period, Ncoeff x n, column-major
    std::vector<Complex> m_advance;               // Ncoeff x nTau
    std::vector<Complex> m_phaseRef;              // Ncoeff x nTau

    // Rings of block contributions: coefficients (per period, Ncoeff x nCh), energy and
    // reliability (nTau x nCh).
    using Coefficients = std::vector<std::vector<Complex>>;
    Coefficients m_zeroCoefficients;
    std::vector<double> m_zeroEnergy;
    std::vector<float> m_zeroReliability;
    Ring<Coefficients> m_coefStart, m_coefFull, m_coefEnd;
    Ring<std::vector<double>> m_energyStart, m_energyFull, m_energyEnd;
    Ring<std::vector<float>> m_relStart, m_relFull, m_relEnd;

    // Working storage of a cycle.
    std::vector<double> m_x, m_x2, m_staging;  // n x nCh
    std::vector<std::vector<Complex>> m_window;  // per period, Ncoeff x nCh
    std::vector<double> m_p1, m_ph, m_ratio, m_q;  // nCh x nTau
    std::vector<float> m_diff, m_peak;             // nCh x (nTau - 1), nCh x (nTau - 2)
    std::vector<float> m_meanRel;                  // nCh
    std::vector<int> m_iMax, m_iMax2;
    std::vector<double> m_copyRow;
    std::vector<float> m_relUsed;  // n x nCh: the reliability each sample counts with
};
