// The C functions of the runner over Processor. Every failure is logged here, with the text the
// processor gave, and no exception leaves a function.
#include "Mavrel.h"

#include "Processor.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <cstring>

namespace {

// The Modules folder beside this library, in the installation the library itself was loaded
// from, never one relative to the working folder.
QString modulesFolder()
{
    // The address of a function in this library lets dladdr tell which file it was loaded from.
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&orvCreateOrvProcessor), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath("Modules");
}

// The cast checks nothing: the handle must come from orvCreateOrvProcessor and must not have been
// destroyed yet.
Mavrel::Processor *processor(void *handle) { return static_cast<Mavrel::Processor *>(handle); }

// Reads at most kMaxTextBytes bytes, so a longer text is cut; null becomes a null QString, which
// the lookups by name treat like an empty one.
QString text(const char *s)
{
    if (!s) return QString();
    return QString::fromUtf8(s, int(strnlen(s, size_t(Mavrel::Processor::kMaxTextBytes))));
}

// Runs one call on the processor; a failure is logged and kept as the processor's error text.
template <typename F>
int guarded(void *handle, const char *function, F &&f)
{
    QString error;
    // Stays -1 when f throws, because the assignment below is then never completed.
    int rc = -1;
    try {
        rc = f(error);
        // Success returns before the error text is touched, so the text of an earlier failure
        // remains until another call fails.
        if (rc >= 0) return rc;
    } catch (const std::exception &e) {
        error = QStringLiteral("unexpected failure: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("unexpected failure");
    }
    // A getter that finds no output leaves the error empty and is therefore not logged.
    if (!error.isEmpty()) qCritical().noquote() << "Mavrel::" + QString(function) + ":" << error;
    // Storing the text may itself throw, for example for lack of memory; that must not escape into
    // a C caller, and the result code is returned all the same.
    try {
        processor(handle)->setErrorText(error);
    } catch (...) {
    }
    return rc;
}

}  // namespace

extern "C" {

void *orvCreateOrvProcessor(const char *setupXml, int)
{
    if (!setupXml) return nullptr;
    try {
        QString error;
        // Looks for the end within 16 MiB (16,777,216 bytes), which also keeps the length within
        // an int.
        const size_t length = strnlen(setupXml, size_t(16) << 20);
        auto p = Mavrel::Processor::create(QByteArray(setupXml, int(length)), modulesFolder(), error);
        if (!p) {
            qCritical().noquote() << "Mavrel::orvCreateOrvProcessor:" << error;
            return nullptr;
        }
        // From here the caller owns the processor and has to give it back through
        // orvDestroyOrvProcessor.
        return p.release();
    } catch (...) {
        qCritical().noquote() << "Mavrel::orvCreateOrvProcessor: unexpected failure";
    }
    return nullptr;
}

void orvDestroyOrvProcessor(void *handle)
{
    try {
        // Deleting null does nothing, so a null handle is accepted.
        delete processor(handle);
    } catch (...) {
        qCritical().noquote() << "Mavrel::orvDestroyOrvProcessor: unexpected failure";
    }
}

int orvConfigureInput(void *handle, const char *input, const int rate[2], int channelCount,
                      const char *const *positive, const char *const *negative,
                      const char *const *types, int)
{
    // The rate is dereferenced below before configureInput can check anything, so null has to be
    // refused here.
    if (!handle || !rate) return -1;
    return guarded(handle, "orvConfigureInput", [&](QString &error) {
        return processor(handle)->configureInput(text(input), rate[0], rate[1], channelCount, positive,
                                                 negative, types, error);
    });
}

int orvSetStartTime(void *handle, const char *startTime)
{
    if (!handle) return -1;
    return guarded(handle, "orvSetStartTime", [&](QString &error) {
        return processor(handle)->setStartTime(text(startTime), error);
    });
}

int orvInit(void *handle)
{
    if (!handle) return -1;
    return guarded(handle, "orvInit", [&](QString &error) { return processor(handle)->init(error); });
}

const char *orvGetErrorText(void *handle)
{
    // Bypasses guarded, so asking for the text does not change it.
    return handle ? processor(handle)->errorText() : "";
}

const char *orvGetOutputConfig(void *handle, const char *output)
{
    if (!handle) return nullptr;
    try {
        // The 2 is the number of dimensions wanted: a three-dimensional output gives null here,
        // while a binary one is described by either function.
        return processor(handle)->outputConfig(text(output), 2);
    } catch (...) {
        return nullptr;
    }
}

const char *orvGetOutputConfigThreeD(void *handle, const char *output)
{
    if (!handle) return nullptr;
    try {
        return processor(handle)->outputConfig(text(output), 3);
    } catch (...) {
        return nullptr;
    }
}

int orvGetOutputConfigBF(void *handle, const char *output, int *subtypeLength, char **subtype,
                         unsigned *blockLength, char **block)
{
    if (!handle) return -1;
    return guarded(handle, "orvGetOutputConfigBF", [&](QString &) {
        // These end up pointing at arrays kept in the processor's result, not at local copies, so
        // the addresses handed out outlive this call.
        QByteArray *s = nullptr, *b = nullptr;
        if (processor(handle)->outputConfigBF(text(output), s, b) != 0) return -1;
        // Each destination may be null when the caller has no use for that value.
        if (subtypeLength) *subtypeLength = s->size();
        if (subtype) *subtype = s->data();
        if (blockLength) *blockLength = unsigned(b->size());
        if (block) *block = b->data();
        return 0;
    });
}

int orvSend(void *handle, const char *input, int nSamples, int nChannels, const float *data,
            const float *reliability, int)
{
    if (!handle) return -1;
    return guarded(handle, "orvSend", [&](QString &error) {
        // The sample count widens to 64 bits here, so multiplying it by the channel count in send
        // cannot overflow an int.
        return processor(handle)->send(text(input), nSamples, nChannels, data, reliability, error);
    });
}

int orvGetOutputStream(void *handle, const char *output, float **data, float **reliability,
                       int *dim1, int *dim2)
{
    if (!handle) return -1;
    return guarded(handle, "orvGetOutputStream", [&](QString &) {
        // Filled locally first, so the caller's variables stay as they were when the output has no
        // rows.
        float *d = nullptr, *r = nullptr;
        int d0 = 0, d1 = 0, d2 = 0;
        if (processor(handle)->outputStream(text(output), 2, d, r, d0, d1, d2) != 0) return -1;
        if (data) *data = d;
        if (reliability) *reliability = r;
        if (dim1) *dim1 = d0;
        // The third size is 1 for a two-dimensional stream and is dropped.
        if (dim2) *dim2 = d1;
        return 0;
    });
}

int orvGetOutputStreamThreeD(void *handle, const char *output, float **data, float **reliability,
                             int *d0, int *d1, int *d2)
{
    if (!handle) return -1;
    return guarded(handle, "orvGetOutputStreamThreeD", [&](QString &) {
        float *d = nullptr, *r = nullptr;
        int a = 0, b = 0, c = 0;
        // Asking for 3 dimensions makes a two-dimensional output fail here instead of being
        // reported with a depth of 1.
        if (processor(handle)->outputStream(text(output), 3, d, r, a, b, c) != 0) return -1;
        if (data) *data = d;
        if (reliability) *reliability = r;
        if (d0) *d0 = a;
        if (d1) *d1 = b;
        if (d2) *d2 = c;
        return 0;
    });
}

int orvGetOutputStreamThreeDD(void *handle, const char *output, double **data, double **reliability,
                              int *d0, int *d1, int *d2)
{
    if (!handle) return -1;
    return guarded(handle, "orvGetOutputStreamThreeDD", [&](QString &) {
        double *d = nullptr, *r = nullptr;
        int a = 0, b = 0, c = 0;
        // The doubles are converted anew from the float rows on every call, so callers should ask
        // once per block.
        if (processor(handle)->outputStreamDouble(text(output), d, r, a, b, c) != 0) return -1;
        if (data) *data = d;
        if (reliability) *reliability = r;
        if (d0) *d0 = a;
        if (d1) *d1 = b;
        if (d2) *d2 = c;
        return 0;
    });
}

int orvGetOutputStreamBF(void *handle, const char *output, int *packetCount, char **packets,
                         unsigned **sizes)
{
    if (!handle) return -1;
    return guarded(handle, "orvGetOutputStreamBF", [&](QString &) {
        int n = 0;
        char *p = nullptr;
        unsigned *s = nullptr;
        // An output without packets still succeeds with a count of 0; -1 means that it is not a
        // binary output or cannot be read yet.
        if (processor(handle)->outputStreamBF(text(output), n, p, s) != 0) return -1;
        if (packetCount) *packetCount = n;
        if (packets) *packets = p;
        if (sizes) *sizes = s;
        return 0;
    });
}

}  // extern "C"
