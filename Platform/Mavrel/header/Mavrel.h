#pragma once
// The pipeline runner: C functions through which the calculation cores and the viewer run a
// processing pipeline. A processor is made from a processor-setup XML, which names the input,
// the algorithm file (the modules, their parameters and wiring), the cycle length and the
// outputs; it is configured (input channels and rate, start time), initialised, then fed blocks
// of samples of any length; after each block the outputs hold what the cycles completed by it
// produced.
//
// Ownership: every pointer a function hands out belongs to the processor. Stream buffers stay
// valid until the next orvSend or orvDestroyOrvProcessor; configuration texts and parameter
// blocks until the next request for the same output. A processor is used from one thread at a
// time. Failures return a negative value or null and are written to the log with the module's
// instance name where one is at fault; no exception leaves these functions.
//
// Processor-setup XML (root "ORVProcessorSetup"):
//   <Input Name="EEG" Type="TSuBM_FC"/>
//   <AlgorithmDefinition Inline="false">full path of the algorithm file</AlgorithmDefinition>
//       (Inline="true": the algorithm document itself as the element's content)
//   <SecondsPerCycle num="1" den="2" />
//   <Output Name="Output3" Type="TSuBM_FC"><ModuleName>BG_AEEG</ModuleName>
//       <ConnectorName>Output</ConnectorName></Output>       (Type TSuBM_FC, TSVuBM_FC or Bin)
//   <ModulePath Path="<application folder>/Modules/"></ModulePath>
// Modules are loaded only from the Modules folder beside this library. The module "Engine" is
// the runner's own input stage: its connector named after each Input carries that input.

#ifdef __cplusplus
extern "C" {
#endif

void *orvCreateOrvProcessor(const char *setupXml, int reserved);
void orvDestroyOrvProcessor(void *processor);

// One text per channel (positive electrode, negative electrode, channel type such as "EEG",
// "ECG", "EOG"; unknown types count as other). rate is {numerator, denominator} in samples per
// second. The arrays are not kept.
int orvConfigureInput(void *processor, const char *input, const int rate[2], int channelCount,
                      const char *const *positive, const char *const *negative,
                      const char *const *types, int reserved);
// "yyyy-MM-ddThh:mm:ss[.f]"; handed to every module that has a parameter "ReferenceTime".
int orvSetStartTime(void *processor, const char *startTime);
// Initialises the modules in dependency order. On failure (< 0) the configurations of the
// modules initialised before the failing one stay readable. Then runs one cycle on silent,
// unreliable input whose results are dropped, so that the first block runs in module cycle 1
// and the positions modules stamp on segments equal the input's sample indexes.
int orvInit(void *processor);

// Why the processor's last failed call failed: the runner's text and, where a module is at
// fault, the reason that module gave, e.g. "module Cavrel failed in init: Cavrel::init - failed,
// reference time invalid.". UTF-8, NUL-terminated, never null; empty while no call has failed,
// and after a failure that has no text (an output that is not there). Valid until the next call
// on the processor.
const char *orvGetErrorText(void *processor);

// The output's configuration XML (rate, delay, channels); null when there is none.
const char *orvGetOutputConfig(void *processor, const char *output);
const char *orvGetOutputConfigThreeD(void *processor, const char *output);
// A binary output's subtype and parameter block (NUL-terminated; the lengths exclude the NUL).
int orvGetOutputConfigBF(void *processor, const char *output, int *subtypeLength, char **subtype,
                         unsigned *blockLength, char **block);

// Appends nSamples samples of every channel (column-major: channel after channel) and runs
// every whole cycle they complete; the rest waits for the next block. reliability may be null
// (all 1). After a cycle failed, every later call is refused.
int orvSend(void *processor, const char *input, int nSamples, int nChannels, const float *data,
            const float *reliability, int reserved);

// The rows of the cycles the last orvSend completed: dim1 rows by dim2 channels, column-major.
// -1 when those cycles produced none.
int orvGetOutputStream(void *processor, const char *output, float **data, float **reliability,
                       int *dim1, int *dim2);
// Three dimensions: element (t, ch, k) at t + d0 * (ch + d1 * k).
int orvGetOutputStreamThreeD(void *processor, const char *output, float **data,
                             float **reliability, int *d0, int *d1, int *d2);
int orvGetOutputStreamThreeDD(void *processor, const char *output, double **data,
                              double **reliability, int *d0, int *d1, int *d2);
// One packet per completed cycle whose block was not empty, back to back; count 0 when none.
int orvGetOutputStreamBF(void *processor, const char *output, int *packetCount, char **packets,
                         unsigned **sizes);

#ifdef __cplusplus
}
#endif
