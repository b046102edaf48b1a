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
        : BipolarMontage(name, parameters, inputs, outputs, QStringLiteral("Raw_recording_0p333to1_47to49_128"),
                         "0.6665", "48", "0.667", QStringLiteral("Ref_recording_0p333to1_47to49"))
    {
    }
};

LIRRAN_MODULE_EXPORTS(PrepareEEG)
