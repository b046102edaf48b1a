#pragma once
// Rhythmic and periodic patterns of the bipolar EEG with their ACNS main term 2 (README.md
// beside this folder).
#include "DorvikSeg.h"
#include "ModuleBase.h"
#include "Orlane.h"

#include <QStringList>

#include <vector>

class RhythmicPatterns : public ModuleBase
{
public:
    RhythmicPatterns(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
                     std::map<QString, s_connect> outputs);
    ~RhythmicPatterns() override;

    int init() override;
    int calculate() override;
    int cleanUp() override;

    // The classes a derivation can show in one analysis step; the order is that of kTerms.
    enum Kind { PD = 0, RDA, RTA, RAA, KindCount, None = KindCount };

    // What one derivation shows in the analysis window ending at one step.
    struct Finding
    {
        Kind kind = None;
        double frequency = 0.0;   // Hz
        double amplitude = 0.0;   // µV
        long long first = 0;      // periodic discharges: positions of the first and last discharge
        long long last = 0;
        double width = 0.0;       // periodic discharges: median width at half height (s)
        std::vector<long long> peaks;  // periodic discharges: their positions
    };

    // Periodic discharges in `x` (n samples, all usable, sampled at fs): transients of one
    // polarity exceeding ratio times the median absolute deviation, recurring with an interval
    // variation below maxCv at minHz..maxHz, still going at the stretch's end, and with the
    // typical largest value of the same polarity between two of them below separation times
    // their median height. Positions of the
    // finding are indexes into x. Public so that the rule can be checked on its own.
    struct PdRule
    {
        double ratio = 3.0, maxCv = 0.25, minHz = 0.5, maxHz = 3.0, refractory = 0.25, separation = 0.4;
        int minTransients = 5;
        // A discharge keeps most of its height through a 40-ms moving mean; a burst of muscle
        // activity (chewing) averages out. Trains whose typical kept share is below this are
        // no discharges.
        double minSmoothShare = 0.5;
        // Discharges of one train are of about one height: a transient below this share of the
        // train's median height is a background wave, no discharge of it.
        double minHeightShare = 0.6;
    };
    static Finding findPeriodic(const float *x, int n, double fs, const PdRule &rule,
                                std::vector<float> &scratch);

private:
    struct Run
    {
        Kind kind = None;
        double hz = 0.0;          // periodic discharges: the rate of the train this run follows
        bool active = false;
        bool reported = false;    // a part of this run went out
        long long begin = 0;      // of the whole run
        long long end = 0;        // last position the pattern was seen
        long long chunkBegin = 0; // begin of the part not yet reported
        long long reportedUpTo = -1;
        int missed = 0;           // steps without the pattern since it was last seen
        std::vector<double> ampSum, freqSum;  // per derivation, over the unreported part
        std::vector<int> hits;
        std::vector<double> fieldSum;  // per derivation, the pattern's amplitude wherever it shows
        std::vector<int> fieldSeen;    // per derivation, the steps that had its EEG
        int fieldSteps = 0;
    };

    // One periodic train of this step: the derivations that recognised it at one rate, the
    // discharge times of the strongest, and per derivation the amplitude of the discharge-locked
    // mean (the train's own field, free of what is not time-locked to its discharges).
    struct Train
    {
        double hz = 0.0;
        std::vector<int> members;
        int reference = -1;
        long long first = 0, last = 0;
        std::vector<double> field;
    };

    void analyse(long long stepEnd);
    // Groups the periodic findings of this step into trains of one rate each; drops trains that
    // are eye blinks (slow waves confined to the frontopolar derivations).
    void groupTrains(long long stepEnd);
    // Per derivation the peak-to-peak amplitude of the mean over the train's discharges.
    void lockedField(Train &train, long long stepEnd);
    // Posterior-predominant alpha-band rhythm is the posterior dominant rhythm of the
    // background, not a rhythmic pattern: its findings are dropped.
    void dropPosteriorDominantRhythm();
    // One step of a run: the derivations that show its pattern now (amplitude above 0), their
    // frequencies and the pattern's field over all derivations; `any` false when it was missed.
    void advanceRun(Run &run, bool any, long long begin, long long end, const std::vector<double> &amp,
                    const std::vector<double> &freq, const std::vector<double> &field);
    // Whether a run has lasted a pattern's minimum number of its cycles (or has reported).
    bool lasted(const Run &run) const;
    // The power of the second and third harmonics of hz beside that of hz itself in the
    // derivation's recent spectra (infinite where it has none).
    double harmonicShare(int channel, double hz) const;
    // The rhythmic rule on the mean band power (bins m_binLow - 1 .. m_binHigh + 1).
    void spectral(const double *power, Finding &f);
    void report(Kind kind, Run &run, long long end);
    // The amplitude-weighted mean frequency of the part of a run not yet reported.
    double runFrequency(const Run &run) const;
    // Copies n samples of a derivation from position `from` on; false when any is absent.
    bool copyStretch(int channel, long long from, int n, float *out) const;

    ConnectorTSuBMfc m_input{QStringLiteral("EEG"), true, true};
    ConnectorBin m_output{QStringLiteral("Output"), true};

    Parameter<double> m_windowLength{QStringLiteral("WindowLength")};
    Parameter<double> m_hop{QStringLiteral("Hop")};
    Parameter<double> m_bandLow{QStringLiteral("BandLow")};
    Parameter<double> m_bandHigh{QStringLiteral("BandHigh")};
    Parameter<double> m_peakShare{QStringLiteral("PeakShare")};
    Parameter<double> m_peakProminence{QStringLiteral("PeakProminence")};
    Parameter<double> m_minDuration{QStringLiteral("MinDuration")};
    Parameter<double> m_maxGap{QStringLiteral("MaxGap")};
    Parameter<double> m_deltaMax{QStringLiteral("DeltaMax")};
    Parameter<double> m_thetaMax{QStringLiteral("ThetaMax")};
    Parameter<double> m_alphaMax{QStringLiteral("AlphaMax")};
    Parameter<double> m_pdWindow{QStringLiteral("PdWindow")};
    Parameter<double> m_pdRatio{QStringLiteral("PdRatio")};
    Parameter<double> m_pdMaxCv{QStringLiteral("PdMaxCV")};
    Parameter<double> m_pdFreqMin{QStringLiteral("PdFreqMin")};
    Parameter<double> m_pdFreqMax{QStringLiteral("PdFreqMax")};
    Parameter<double> m_pdRefractory{QStringLiteral("PdRefractory")};
    Parameter<int> m_pdMinTransients{QStringLiteral("PdMinTransients")};
    Parameter<double> m_pdSeparation{QStringLiteral("PdSeparation")};
    Parameter<double> m_localisationShare{QStringLiteral("LocalisationShare")};
    Parameter<double> m_maxSegmentLength{QStringLiteral("MaxSegmentLength")};
    Parameter<double> m_maxSegmentDelay{QStringLiteral("MaxSegmentDelay")};

    int m_spc = 0;
    double m_fs = 0.0;
    long long m_delay = 0;
    int m_channels = 0;
    int m_window = 0, m_hopSamples = 0, m_pdSamples = 0, m_ring = 0, m_binLow = 0, m_binHigh = 0;
    long long m_maxChunkSamples = 0;
    long long m_halfSpan = 0;       // half the averaged span, in samples
    int m_spectra = 1;              // windows whose mean spectrum the rhythmic rule judges
    long long m_stepCount = 0;
    std::vector<double> m_trainsNow, m_lastTrains;  // discharge rates of this step, of the last step with a lasting train
    // and the step they were last seen in
    long long m_lastPdStep = 0;
    std::vector<int> m_validSpectra;     // per derivation, usable windows in a row (at most m_spectra)
    std::vector<double> m_bandPower;     // per derivation, ring of m_spectra band powers
    std::vector<double> m_average, m_fitted, m_logPower;
    std::vector<float> m_stretch;
    int m_maxMissed = 0;
    double m_windowPower = 0.0;  // sum of the squared taper
    PdRule m_pdRule;
    std::vector<float> m_samples;       // ring per derivation, NaN where absent
    std::vector<double> m_taper, m_logFreq;
    std::vector<double> m_fftIn, m_fftOut;
    std::vector<float> m_scratch;
    std::vector<char> m_windowUsable;
    std::vector<Finding> m_findings;
    ORV_DFTI_DESCRIPTOR_HANDLE m_fft = nullptr;
    long long m_nextPos = 0;        // position of the next sample to arrive
    long long m_nextStepEnd = 0;    // last position of the next analysis window
    std::vector<std::vector<int>> m_electrodesOf;  // per derivation, its electrode indexes
    QStringList m_electrodes;
    // The runs of periodic trains (several at once, one per independent train), then one run
    // per rhythmic kind.
    std::vector<Run> m_runs;
    std::vector<Train> m_trains;
    std::vector<char> m_frontopolar, m_posterior;  // per derivation: touches such an electrode
    std::vector<double> m_amp, m_freq, m_field;   // scratch of one run's step
    std::vector<DorvikSeg> m_out;
    double m_nextId = 1.0;
};
