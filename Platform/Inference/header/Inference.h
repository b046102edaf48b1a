#pragma once
// The inference layer of the deep-learning model runners: trained networks (ONNX, or a frozen
// TensorFlow graph; the format is recognised from the bytes) imported as a graph, run by
// OpenCV's dnn module on the caller's thread.
//
// The handles and calls follow the usual shape of a graph runtime's C interface: a buffer holds
// the network's bytes, a graph is imported from it, a session runs the graph, tensors carry the
// inputs and receive the outputs, and a status reports each call. Status codes are the familiar
// numbers of such runtimes (0 success, 3 invalid argument, 5 not found, 13 internal), so callers
// can report them as they always have. Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Inference {

enum StatusCode : int {
    Ok = 0,
    Cancelled = 1,
    Unknown = 2,
    InvalidArgument = 3,
    NotFound = 5,
    ResourceExhausted = 8,
    FailedPrecondition = 9,
    Internal = 13,
};

// Element types of a tensor, numbered as graph runtimes number them. The networks compute in
// single precision; inputs of the other types are converted on the way in.
enum DataType : int {
    Float = 1,
    Double = 2,
    Int32 = 3,
    Int64 = 9,
};

struct Status
{
    int code = Ok;
    std::string message;
};

// The bytes of a network. The deallocator, when set, releases `data` with the buffer.
struct Buffer
{
    const void *data = nullptr;
    std::size_t length = 0;
    void (*deallocator)(void *data, std::size_t length) = nullptr;
};

class Graph;
class Session;
struct Operation;
struct Tensor;

// One output (or input) of an operation of a graph.
struct Output
{
    Operation *oper = nullptr;
    int index = 0;
};

Status *newStatus();
void deleteStatus(Status *status);

Buffer *newBuffer();
void deleteBuffer(Buffer *buffer);

Graph *newGraph();
void deleteGraph(Graph *graph);
// Imports the network held by the buffer into an empty graph. Errors: InvalidArgument for bytes
// that are neither format or that the runtime refuses, FailedPrecondition for a graph that
// already holds a network.
void importGraph(Graph *graph, const Buffer *buffer, Status *status);
// The operation of that name: an input of the network or one of its layers (outputs included);
// null when the graph has none of that name.
Operation *graphOperationByName(Graph *graph, const char *name);

// A session on an imported graph; null with InvalidArgument for a graph without a network.
Session *newSession(Graph *graph, Status *status);
void closeSession(Session *session, Status *status);
void deleteSession(Session *session, Status *status);

// A tensor of the given element type and dimensions whose data area holds `length` bytes;
// null for an unknown type, negative dimensions or a length that does not match them.
Tensor *allocateTensor(DataType type, const int64_t *dims, int numDims, std::size_t length);
void deleteTensor(Tensor *tensor);
DataType tensorType(const Tensor *tensor);
int numDims(const Tensor *tensor);
int64_t dim(const Tensor *tensor, int index);
void *tensorData(Tensor *tensor);
std::size_t tensorByteSize(const Tensor *tensor);

// Runs the network: each input operation receives its tensor, and each output slot receives a
// new single-precision tensor of the named output, which the caller deletes. On failure the
// slots stay null and the status says why (InvalidArgument for unknown operations or tensors
// whose shape the network refuses, Internal for a failing computation).
void sessionRun(Session *session, const Output *inputs, Tensor *const *inputValues, int numInputs,
                const Output *outputs, Tensor **outputValues, int numOutputs, Status *status);

}  // namespace Inference
