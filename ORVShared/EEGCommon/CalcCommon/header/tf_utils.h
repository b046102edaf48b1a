#pragma once
// The model helpers of the deep-learning model runners: read a trained network file (deciphering
// it with the installation's model key when its path names an enciphered ".dat" file), import it
// as a graph, open and close sessions, make and release tensors and run a session, over the
// inference layer. Every function gives null or a status code; file problems are logged as
// critical messages. Nothing throws.
#include "Inference.h"

#include <vector>

namespace tf_utils {

// The network bytes of a file, deciphered and cut to modelByteSize when the path contains
// ".dat"; null (with a critical message) when the file cannot be read, is empty or is no regular
// file (a FIFO, folder or device is never waited on nor read), or when a ".dat" file is cut inside
// its last 16-byte block and the bytes to keep reach into that block.
Inference::Buffer *ReadBufferFromFile(const char *path, unsigned int modelByteSize);

Inference::Graph *ImportModelGraph(const char *path, int modelByteSize);
Inference::Session *OpenModelSession(Inference::Graph *graph);
void CloseModelSession(Inference::Session *session);
void ReleaseGraph(Inference::Graph *graph);

Inference::Tensor *MakeTensor(Inference::DataType dataType, const int64_t *dims, int numDims, const void *data,
                              std::size_t length);
void ReleaseTensors(std::vector<Inference::Tensor *> &tensors);

// The status code of the run (0 for success; 3 when the session is null or a list is empty).
int RunModelSession(Inference::Session *session, const std::vector<Inference::Output> &inputs,
                    const std::vector<Inference::Tensor *> &inputTensors, const std::vector<Inference::Output> &outputs,
                    std::vector<Inference::Tensor *> &outputTensors);

}  // namespace tf_utils
