#include "tf_utils.h"

#include "AES_Decrypt.h"
#include "PlatformSystem.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <unistd.h>

namespace {

void freeBlock(void *data, std::size_t) { std::free(data); }

// AES-256 in ECB mode with the model key, block by block; the last 1 to 16 bytes are deciphered
// from a zero-filled block and as many bytes are kept as there were.
QByteArray decipherModel(const QByteArray &bytes)
{
    struct ModelBlocks : AES_Decrypt_Model
    {
        void decipher(const unsigned char *from, unsigned char *to)
        {
            std::memcpy(in, from, 16);
            decryptBlock();
            std::memcpy(to, out, 16);
        }
    } cipher;
    cipher.keyExpansion();
    QByteArray plain(bytes.size(), '\0');
    const auto *from = reinterpret_cast<const unsigned char *>(bytes.constData());
    auto *to = reinterpret_cast<unsigned char *>(plain.data());
    // A whole block is taken only while it ends before the end of the data, so the last block,
    // whole or not, always goes through the zero-filled copy.
    int at = 0;
    for (; at + 16 < bytes.size(); at += 16)
        cipher.decipher(from + at, to + at);
    const int rest = bytes.size() - at;
    if (rest > 0) {
        unsigned char block[16] = {};
        unsigned char result[16];
        std::memcpy(block, from + at, static_cast<std::size_t>(rest));
        cipher.decipher(block, result);
        std::memcpy(to + at, result, static_cast<std::size_t>(rest));
    }
    return plain;
}

}  // namespace

namespace tf_utils {

Inference::Buffer *ReadBufferFromFile(const char *path, unsigned int modelByteSize)
{
    const QString name = QString::fromLocal8Bit(path ? path : "");
    // Only a regular file is a network: a FIFO under the name would hold the initialisation at
    // open() waiting for a writer, a device would be read for as long as it gives bytes.
    QString problem;
    const int fd = PlatformSystem::openRegularFileForReading(name, problem);
    QFile file;
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        problem = file.errorString();
        ::close(fd);
    }
    if (!file.isOpen()) {
        qCritical().noquote() << QStringLiteral("tf_utils - Fyrel::initTensorFlow - error opening file \"%1\" for read. Error: \"%2\"")
                                     .arg(name, problem);
        return nullptr;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty()) {
        qCritical().noquote() << QStringLiteral("tf_utils - Fyrel::initTensorFlow -  file %1 is empty.").arg(name);
        return nullptr;
    }
    if (name.contains(QLatin1String(".dat"))) {
        // An enciphered network is always whole blocks: a file cut inside its last block can only
        // give wrong bytes from that block's zero-filled copy. Refused when the bytes to keep reach
        // into it; a model size that ends within the whole blocks keeps what the uncut file gives.
        const int wholeBlocks = bytes.size() - bytes.size() % 16;
        if (std::min(static_cast<qint64>(bytes.size()), static_cast<qint64>(modelByteSize)) > wholeBlocks) {
            qCritical().noquote() << QStringLiteral("tf_utils - Fyrel::initTensorFlow -  file %1 of %2 bytes is cut "
                                                    "inside its last 16-byte block.")
                                         .arg(name)
                                         .arg(bytes.size());
            return nullptr;
        }
        bytes = decipherModel(bytes);
        if (static_cast<unsigned int>(bytes.size()) > modelByteSize)
            bytes.truncate(static_cast<int>(modelByteSize));
    }
    void *block = std::malloc(static_cast<std::size_t>(bytes.size()));
    if (!block || bytes.isEmpty()) {
        std::free(block);
        qCritical().noquote() << QStringLiteral("tf_utils - Fyrel::initTensorFlow -  unable to allocate buffer.");
        return nullptr;
    }
    std::memcpy(block, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    Inference::Buffer *buffer = Inference::newBuffer();
    if (!buffer) {
        std::free(block);
        qCritical().noquote() << QStringLiteral("tf_utils - Fyrel::initTensorFlow -  unable to allocate buffer with TF_NewBuffer.");
        return nullptr;
    }
    buffer->data = block;
    buffer->length = static_cast<std::size_t>(bytes.size());
    buffer->deallocator = freeBlock;
    return buffer;
}

Inference::Graph *ImportModelGraph(const char *path, int modelByteSize)
{
    if (!path)
        return nullptr;
    Inference::Buffer *buffer = ReadBufferFromFile(path, static_cast<unsigned int>(std::max(0, modelByteSize)));
    if (!buffer)
        return nullptr;
    Inference::Graph *graph = Inference::newGraph();
    Inference::Status *status = Inference::newStatus();
    if (!graph || !status) {
        Inference::deleteGraph(graph);
        Inference::deleteStatus(status);
        Inference::deleteBuffer(buffer);
        return nullptr;
    }
    Inference::importGraph(graph, buffer, status);
    Inference::deleteBuffer(buffer);
    if (status->code != Inference::Ok) {
        Inference::deleteGraph(graph);
        graph = nullptr;
    }
    Inference::deleteStatus(status);
    return graph;
}

Inference::Session *OpenModelSession(Inference::Graph *graph)
{
    Inference::Status *status = Inference::newStatus();
    if (!status)
        return nullptr;
    Inference::Session *session = Inference::newSession(graph, status);
    if (status->code != Inference::Ok) {
        if (session)
            CloseModelSession(session);
        session = nullptr;
    }
    Inference::deleteStatus(status);
    return session;
}

void CloseModelSession(Inference::Session *session)
{
    Inference::Status *status = Inference::newStatus();
    if (!status)
        return;
    Inference::closeSession(session, status);
    if (status->code != Inference::Ok)
        Inference::closeSession(session, status);
    Inference::deleteSession(session, status);
    Inference::deleteStatus(status);
}

void ReleaseGraph(Inference::Graph *graph) { Inference::deleteGraph(graph); }

Inference::Tensor *MakeTensor(Inference::DataType dataType, const int64_t *dims, int numDims, const void *data,
                              std::size_t length)
{
    if (!dims || !data)
        return nullptr;
    Inference::Tensor *tensor = Inference::allocateTensor(dataType, dims, numDims, length);
    if (!tensor)
        return nullptr;
    void *area = Inference::tensorData(tensor);
    if (!area) {
        Inference::deleteTensor(tensor);
        return nullptr;
    }
    std::memcpy(area, data, std::min(Inference::tensorByteSize(tensor), length));
    return tensor;
}

void ReleaseTensors(std::vector<Inference::Tensor *> &tensors)
{
    for (Inference::Tensor *&tensor : tensors) {
        Inference::deleteTensor(tensor);
        tensor = nullptr;
    }
}

int RunModelSession(Inference::Session *session, const std::vector<Inference::Output> &inputs,
                    const std::vector<Inference::Tensor *> &inputTensors, const std::vector<Inference::Output> &outputs,
                    std::vector<Inference::Tensor *> &outputTensors)
{
    if (!session || inputs.empty() || inputTensors.empty() || outputs.empty() || outputTensors.empty())
        return Inference::InvalidArgument;
    // One tensor for each input and a slot for each output: the run reads both lists of a pair
    // with one count.
    if (inputTensors.size() != inputs.size() || outputTensors.size() != outputs.size())
        return Inference::InvalidArgument;
    Inference::Status *status = Inference::newStatus();
    if (!status)
        return Inference::ResourceExhausted;
    Inference::sessionRun(session, inputs.data(), inputTensors.data(), static_cast<int>(inputTensors.size()),
                          outputs.data(), outputTensors.data(), static_cast<int>(outputTensors.size()), status);
    const int code = status->code;
    Inference::deleteStatus(status);
    return code;
}

}  // namespace tf_utils
