#pragma once
// Bipolar derivations of the referential EEG through a linear-phase FIR band-pass (README.md
// beside this folder).
#include "ModuleBase.h"
#include "Orlane.h"

#include <vector>

class BipolarMontage : public ModuleBase
{
public:
    BipolarMontage(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                   std::map<QString, s_connect> outputs);
    // The same filter with its output connector named `outputName` and the band given by default
    // (a module of another pipeline that is this filter under its own connector name).
    BipolarMontage(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                   std::map<QString, s_connect> outputs, const QString &outputName, const char *lowHz,
                   const char *highHz, const char *transitionHz);
    // The same, with a second output `referentialName`: every input channel through the same
    // filter, referential, with the derivations' delay. mirrorLeadIn: the absent samples
    // before an electrode's first sample (the time before the recording began) enter the filter
    // as the signal mirrored at that sample and count as present, so the filter starts at the
    // signal's own level instead of seeing a step from 0 to the electrode's offset.
    // strictBand: init also refuses a LowHz, HighHz or TransitionHz text that is not a finite
    // number in full, and a band whose two transitions (TransitionHz wide, centred on LowHz and
    // on HighHz) do not lie apart from each other between 0 Hz and half the rate, naming the
    // parameters and their texts.
    BipolarMontage(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                   std::map<QString, s_connect> outputs, const QString &outputName, const char *lowHz,
                   const char *highHz, const char *transitionHz, const QString &referentialName,
                   bool mirrorLeadIn = false, bool strictBand = false);
    ~BipolarMontage() override;

    int init() override;
    int calculate() override;
    int cleanUp() override;

    // The default derivation list, "A-B" pairs in output order.
    static const char *defaultDerivations();
    // Windowed-sinc band-pass of `taps` (odd) taps between low and high (fractions of the
    // sampling rate), gain 1 at the centre of the band.
    static std::vector<float> designBandPass(int taps, double low, double high);

private:
    // A number parameter that keeps the text it was given, read as every number parameter reads
    // it (its leading number, 0 when it has none), so that init can judge the text itself.
    class NumberParameter : public Parameter<double>
    {
    public:
        using Parameter<double>::Parameter;
        int setValue(QString text) override
        {
            m_text = text;
            return Parameter<double>::setValue(text);
        }
        const QString &text() const { return m_text; }

    private:
        QString m_text;
    };

    int fail(const QString &text);
    // With m_strictBand: why the band's texts or values cannot be taken, empty when they can.
    QString bandRefusal() const;
    void releaseFft();

    ConnectorTSuBMfc m_input{QStringLiteral("Input"), true, true};
    ConnectorTSuBMfc m_output;
    ConnectorTSuBMfc m_referential;  // registered only when named
    bool m_hasReferential = false;

    Parameter<QString> m_derivationText{QStringLiteral("Derivations")};
    NumberParameter m_lowHz{QStringLiteral("LowHz")};
    NumberParameter m_highHz{QStringLiteral("HighHz")};
    NumberParameter m_transitionHz{QStringLiteral("TransitionHz")};
    bool m_strictBand = false;

    struct Derivation
    {
        int pos = 0, neg = 0;  // electrode slots (m_electrodeColumns)
    };
    // The input columns the derivations use, each read once per cycle: its window with absent
    // samples as 0 (in m_frames), and prefix counts of its absent samples.
    std::vector<int> m_electrodeColumns;
    int m_firstColumn = 0;  // the input column of the window's first column
    std::vector<int> m_electrodeAbsent;  // slot after slot, m_fftLength + 1 each
    // With m_mirrorLeadIn, per electrode slot: the window rows before its first usable sample
    // (-1 while it has had none, 0 once that sample has reached the window's start), that
    // sample's value, and how many rows came after it in its window (what those rows mirror).
    bool m_mirrorLeadIn = false;
    std::vector<int> m_leadRows;
    std::vector<double> m_leadValue;
    std::vector<int> m_leadSpan;  // the rows after the first sample in the window it came with
    std::vector<Derivation> m_derivations;
    std::vector<int> m_referentialSlots;  // the slot of every input channel (referential output)
    std::vector<float> m_kernel;
    // Overlap-save: every electrode's last m_fftLength samples in one batch of transforms,
    // multiplied by the kernel's spectrum; the last spc values of each circular result are the
    // filter's output for the cycle, a derivation's the difference of its two electrodes'.
    ORV_DFTI_DESCRIPTOR_HANDLE m_forward = nullptr, m_backward = nullptr;
    int m_fftLength = 0;
    std::vector<double> m_frames;          // electrode slot after slot, m_fftLength each
    std::vector<double> m_spectra;         // complex, m_fftLength / 2 + 1 each
    std::vector<double> m_kernelSpectrum;  // complex, m_fftLength / 2 + 1
    int m_spc = 0;
    int m_taps = 0;
};
