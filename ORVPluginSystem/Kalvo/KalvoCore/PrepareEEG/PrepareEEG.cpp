// PrepareEEG: the spike pipeline's pre-processing. The referential EEG band-passed with a
// high-pass edge between 0.333 and 1 Hz and a low-pass edge between 47 and 49 Hz, twice: as
// bipolar derivations, on the connector whose name says so, whose channels the spike plug-in
// counts to learn whether the input electrodes allow bipolar derivations at all; and referential,
// every input channel, for the spike module (the pipeline resamples it to the module's cycle).
#include "BipolarMontage.h"

class PrepareEEG : public BipolarMontage
{
public:
    PrepareEEG(QString name, std::map<QString, QString> parameters, std::map<QString, s_connect> inputs,
               std::map<QString, s_connect> outputs)
        // The band's edges at the middle of each transition, the narrower transition for both.
        // A band text of the algorithm file that is no number, or a band that does not fit, is
        // refused rather than read as 0 or as its leading digits.
        // The filter reaches 2.5 s to either side at 256 samples per second: started from 0, it
        // would turn each electrode's offset into a step at the recording's first sample, and the
        // rows whose reach covers the time before it would be absent, which the resampler feeds
        // the spike module as 0, blanking the first 2.5 s and putting a step where they end. The
        // time before the first sample takes the signal mirrored at that sample instead.
        : BipolarMontage(name, parameters, inputs, outputs, QStringLiteral("Raw_recording_0p333to1_47to49_128"),
                         "0.6665", "48", "0.667", QStringLiteral("Ref_recording_0p333to1_47to49"),
                         /*mirrorLeadIn=*/true, /*strictBand=*/true)
    {
    }
};

LIRRAN_MODULE_EXPORTS(PrepareEEG)
