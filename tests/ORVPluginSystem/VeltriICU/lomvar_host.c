/* A plain C host of the ICU inference library, as an outside monitoring host uses it: the
 * library loaded by path, its five functions resolved by name.
 *
 *   lomvar_host LIBRARY EEG_FILE SAMPLES_PER_CYCLE START_TIME REINIT_CYCLE OUT_FOLDER LABEL...
 *
 * Feeds EEG_FILE (float32 cycles, channel after channel) one cycle at a time, initialising again
 * before cycle REINIT_CYCLE (-1: never). Each result is written to OUT_FOLDER/result_<n>.b64 as
 * the library handed it; standard output gets "udi <text with \n as |>", "result <n> <cycle>
 * <length>" per result and "rc <cycle> <code>" for every call that did not answer 0. The misuse
 * checks (null object, calculation before initialisation) print "misuse <codes>". The host changes
 * its working folder to "/" after loading the library, as a host may (the other paths are best
 * given absolute). */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void *(*create_fn)(void);
typedef void (*destroy_fn)(void *);
typedef int (*init_fn)(void *, const char **, int, int, const char *);
typedef int (*calc_fn)(void *, float *, int, char **, int *);
typedef int (*udi_fn)(char **);

int main(int argc, char **argv)
{
    if (argc < 8) {
        fprintf(stderr, "usage: lomvar_host LIBRARY EEG SPC START REINIT OUT LABEL...\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    if (chdir("/") != 0) return 2;
    create_fn create = (create_fn)dlsym(lib, "seizureICUCreateLomvarObj");
    destroy_fn destroy = (destroy_fn)dlsym(lib, "seizureICUDestroyLomvarObj");
    init_fn initialize = (init_fn)dlsym(lib, "seizureICUInitialize");
    calc_fn calculate = (calc_fn)dlsym(lib, "seizureICUCalculate");
    udi_fn readUdi = (udi_fn)dlsym(lib, "seizureICUReadUDI");
    if (!create || !destroy || !initialize || !calculate || !readUdi) {
        fprintf(stderr, "missing export\n");
        return 2;
    }
    const int spc = atoi(argv[3]);
    const char *start = argv[4];
    const long reinit = atol(argv[5]);
    const char *out = argv[6];
    const char **labels = (const char **)(argv + 7);
    const int channels = argc - 7;

    char *udi = NULL;
    if (readUdi(&udi) != 0 || !udi) return 3;
    for (char *p = udi; *p; ++p)
        if (*p == '\n') *p = '|';
    printf("udi %s\n", udi);
    free(udi);

    destroy(NULL);
    char *result = (char *)1;
    int length = 7;
    float probe[4] = {0};
    void *object = create();
    if (!object) return 3;
    printf("misuse %d %d %d", initialize(NULL, labels, channels, spc, start),
           calculate(NULL, probe, 4, &result, &length), calculate(object, probe, 4, &result, &length));
    printf(" %d %d\n", result == NULL, length);
    printf("misuse-init %d %d %d\n", initialize(object, NULL, channels, spc, start),
           initialize(object, labels, channels, spc, "2024-03-01"), initialize(object, labels, channels, spc, "2024-03-01T"));

    if (initialize(object, labels, channels, spc, start) != 0) {
        printf("init failed\n");
        destroy(object);
        return 4;
    }
    FILE *eeg = fopen(argv[2], "rb");
    if (!eeg) return 2;
    const size_t count = (size_t)channels * (size_t)spc;
    float *block = malloc(count * sizeof(float));
    long cycle = 0;
    int results = 0;
    while (fread(block, sizeof(float), count, eeg) == count) {
        if (cycle == reinit && initialize(object, labels, channels, spc, start) != 0) printf("reinit failed\n");
        result = NULL;
        length = -1;
        const int rc = calculate(object, block, (int)count, &result, &length);
        if (rc != 0) printf("rc %ld %d\n", cycle, rc);
        if (result) {
            char path[4096];
            snprintf(path, sizeof path, "%s/result_%d.b64", out, ++results);
            FILE *f = fopen(path, "wb");
            if (!f || fwrite(result, 1, (size_t)length, f) != (size_t)length) return 2;
            fclose(f);
            printf("result %d %ld %d\n", results, cycle, length);
            free(result);
        }
        ++cycle;
    }
    /* A block of the wrong size is refused. */
    printf("short %d\n", calculate(object, block, (int)count - 1, &result, &length));
    fclose(eeg);
    free(block);
    destroy(object);
    dlclose(lib);
    return 0;
}
