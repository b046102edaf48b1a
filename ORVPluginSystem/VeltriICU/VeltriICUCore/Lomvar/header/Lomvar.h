/* The ICU seizure-burden inference library: a plain C interface through which an outside ICU
 * monitoring host runs the seizure-burden model on live EEG, one 0.5-s cycle at a time.
 *
 *   create -> initialise (labels "electrode-reference" with one common reference, samples per
 *   cycle 80/125/250, start time "YYYY-MM-DDTHH:MM:SS[.fraction]") -> calculate once per cycle
 *   -> destroy.
 *
 * A calculation that completes a block of results hands back a getResult XML text, enciphered
 * with the installation's result key (AES-256, ECB, zero padding) and Base64-encoded, in a
 * buffer without terminator that the host releases with free(). The model files come from the
 * Resources folder beside the library. No call starts a thread or keeps global state; an object
 * must not be used by two threads at once. */
#ifndef QUORVEX_LOMVAR_H
#define QUORVEX_LOMVAR_H

#ifdef __cplusplus
extern "C" {
#endif

#define LOMVAR_EXPORT __attribute__((visibility("default")))

/* A new library object; null when it cannot be made. */
LOMVAR_EXPORT void *seizureICUCreateLomvarObj(void);
/* Destroys the object and its network; null is ignored. */
LOMVAR_EXPORT void seizureICUDestroyLomvarObj(void *object);
/* 0 ready; -1 on any failure (also a null object, null labels or a null label). */
LOMVAR_EXPORT int seizureICUInitialize(void *object, const char **channelLabels, int channelCount,
                                       int samplesPerCycle, const char *startTime);
/* One cycle, channel after channel (channelCount x samplesPerCycle values). 0 on success, the
 * result null (nothing new) or a malloc'ed buffer of *resultLength bytes; -1 on failure (also
 * a null object or a block of another size); -2 when the object is not initialised. */
LOMVAR_EXPORT int seizureICUCalculate(void *object, float *samples, int sampleCount, char **result,
                                      int *resultLength);
/* The device identification text, NUL-terminated, malloc'ed; 0, or -1 when it cannot be made. */
LOMVAR_EXPORT int seizureICUReadUDI(char **text);

#ifdef __cplusplus
}
#endif

#endif
