/*
 * Imports serialised networks into OpenCV's dnn module and runs them behind plain handles, turning
 * the library's exceptions into status codes or null results. Data goes from a buffer into the
 * network that a graph owns; a run copies the caller's tensors into float matrices, computes, and
 * copies the results into new tensors. Import comes before name lookups and sessions, and a run
 * names its inputs and outputs by the operations looked up. Sessions only point at their graph, so
 * sessions of one graph share its network and the inputs last set in it. Calls on one graph must
 * not overlap, since they change this shared state without a lock.
 */
#include "Inference.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace Inference {

// A name with its role in the network. Lookup makes one object per name and graph, and sessionRun
// relies on that when it compares operations by address.
struct Operation
{
    std::string name;
    bool isInput = false;
};

// Raw bytes plus shape and type. allocateTensor keeps the byte count equal to the product of the
// dimensions times the element size, and the conversions below read by that count without checking
// again.
struct Tensor
{
    DataType type = Float;
    std::vector<int64_t> dims;
    std::vector<unsigned char> bytes;
};

class Graph
{
public:
    cv::dnn::Net net;
    bool imported = false;
    // Operations handed out stay valid as long as the graph.
    std::vector<std::unique_ptr<Operation>> operations;
};

class Session
{
public:
    // Not owned: deleting a session leaves the graph alone, and the graph must live until the last
    // run of the session has ended.
    Graph *graph = nullptr;
    bool closed = false;
};

namespace {

// A null status is accepted, so callers may do without one. Success passes no message, which
// erases the text of an earlier failure when a status is used again.
void set(Status *status, int code, const std::string &message = std::string())
{
    if (!status)
        return;
    status->code = code;
    status->message = message;
}

std::size_t elementSize(DataType type)
{
    switch (type) {
    case Float: return 4;
    case Double: return 8;
    case Int32: return 4;
    case Int64: return 8;
    }
    // Reached when a caller casts some other number to DataType; the size 0 makes allocateTensor
    // refuse it.
    return 0;
}

// A serialised ONNX model starts with a small varint field (its format version, field 1); a
// TensorFlow graph with a length-delimited node (field 1). Both are protocol buffers.
enum class Format { Unknown, Onnx, TensorFlow };

// A protocol buffer key is the field number shifted left by three bits plus the wire type: field 1
// as a varint gives 1 * 8 + 0 = 0x08, length-delimited 1 * 8 + 2 = 0x0A. Only this first byte
// decides; whether the rest is a network is left to the importer.
Format sniff(const unsigned char *bytes, std::size_t length)
{
    if (length < 2)
        return Format::Unknown;
    if (bytes[0] == 0x08)
        return Format::Onnx;
    if (bytes[0] == 0x0A)
        return Format::TensorFlow;
    return Format::Unknown;
}

bool isNetworkInput(cv::dnn::Net &net, const std::string &name)
{
    // Layer 0 is the network's input layer; its outputs carry the names of the inputs.
    try {
        cv::Ptr<cv::dnn::Layer> inputs = net.getLayer(0);
        return inputs && inputs->outputNameToIndex(name) >= 0;
    } catch (const cv::Exception &) {
        return false;
    }
}

// Copies a tensor into a new single-precision matrix of the same shape. On false, `problem` holds
// the text for the status.
bool toInputMat(const Tensor &tensor, cv::Mat &mat, std::string &problem)
{
    std::vector<int> sizes;
    std::size_t count = 1;
    for (int64_t d : tensor.dims) {
        // allocateTensor accepts a dimension of 0, but a network input with one is refused here.
        // The upper bound is there because cv::Mat keeps its sizes as int.
        if (d <= 0 || d > INT32_MAX) {
            problem = "a dimension of an input is not positive";
            return false;
        }
        sizes.push_back(static_cast<int>(d));
        count *= static_cast<std::size_t>(d);
    }
    // A tensor without dimensions is a scalar: count stayed 1, so the matrix needs one element as
    // well.
    if (sizes.empty())
        sizes.push_back(1);
    mat.create(static_cast<int>(sizes.size()), sizes.data(), CV_32F);
    float *out = mat.ptr<float>();
    const unsigned char *in = tensor.bytes.data();
    switch (tensor.type) {
    case Float: std::memcpy(out, in, count * sizeof(float)); break;
    case Double:
        for (std::size_t i = 0; i < count; ++i) {
            // The data area is a plain byte array, so each value is copied out with memcpy instead
            // of being read through a cast pointer, which the language's aliasing rules forbid.
            double v;
            std::memcpy(&v, in + i * sizeof v, sizeof v);
            out[i] = static_cast<float>(v);
        }
        break;
    case Int32:
        for (std::size_t i = 0; i < count; ++i) {
            int32_t v;
            std::memcpy(&v, in + i * sizeof v, sizeof v);
            out[i] = static_cast<float>(v);
        }
        break;
    case Int64:
        for (std::size_t i = 0; i < count; ++i) {
            int64_t v;
            std::memcpy(&v, in + i * sizeof v, sizeof v);
            // A float holds whole numbers exactly only up to 2^24, so 16777217 arrives as
            // 16777216. The same goes for large Int32 values.
            out[i] = static_cast<float>(v);
        }
        break;
    }
    return true;
}

}  // namespace

Status *newStatus() { return new (std::nothrow) Status(); }

void deleteStatus(Status *status) { delete status; }

Buffer *newBuffer() { return new (std::nothrow) Buffer(); }

// Without a deallocator the bytes remain the caller's. With one, it is called even when `data` is
// null or the length is 0, so it has to cope with both.
void deleteBuffer(Buffer *buffer)
{
    if (!buffer)
        return;
    if (buffer->deallocator)
        buffer->deallocator(const_cast<void *>(buffer->data), buffer->length);
    delete buffer;
}

Graph *newGraph() { return new (std::nothrow) Graph(); }

void deleteGraph(Graph *graph) { delete graph; }

void importGraph(Graph *graph, const Buffer *buffer, Status *status)
{
    if (!graph || !buffer || !buffer->data || buffer->length == 0) {
        set(status, InvalidArgument, "no network bytes");
        return;
    }
    if (graph->imported) {
        set(status, FailedPrecondition, "the graph already holds a network");
        return;
    }
    const auto *bytes = static_cast<const unsigned char *>(buffer->data);
    const Format format = sniff(bytes, buffer->length);
    // The network is built in a local variable and stored only once it is complete, so a failed
    // import leaves the graph empty and open to another attempt. The handlers go from specific to
    // general: cv::Exception and std::bad_alloc both derive from std::exception, which would
    // otherwise catch them first.
    try {
        cv::dnn::Net net;
        if (format == Format::Onnx)
            net = cv::dnn::readNetFromONNX(reinterpret_cast<const char *>(bytes), buffer->length);
        else if (format == Format::TensorFlow)
            net = cv::dnn::readNetFromTensorflow(reinterpret_cast<const char *>(bytes), buffer->length);
        if (format == Format::Unknown || net.empty()) {
            set(status, InvalidArgument, "the bytes hold no network of a known format");
            return;
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        graph->net = net;
        graph->imported = true;
        set(status, Ok);
    } catch (const cv::Exception &e) {
        set(status, InvalidArgument, std::string("the network cannot be imported: ") + e.what());
    } catch (const std::bad_alloc &) {
        set(status, ResourceExhausted, "no memory for the network");
    } catch (const std::exception &e) {
        set(status, Internal, e.what());
    }
}

Operation *graphOperationByName(Graph *graph, const char *name)
{
    if (!graph || !graph->imported || !name)
        return nullptr;
    // Known operations are searched first, so asking twice for a name returns the same pointer.
    const std::string wanted(name);
    for (const auto &op : graph->operations)
        if (op->name == wanted)
            return op.get();
    bool input = false;
    try {
        // Inputs are tried before layers, because the role stored here decides whether sessionRun
        // accepts the operation as an input or as an output.
        input = isNetworkInput(graph->net, wanted);
        if (!input && graph->net.getLayerId(wanted) < 0)
            return nullptr;
    } catch (const cv::Exception &) {
        return nullptr;
    }
    try {
        auto op = std::make_unique<Operation>();
        op->name = wanted;
        op->isInput = input;
        graph->operations.push_back(std::move(op));
        return graph->operations.back().get();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

Session *newSession(Graph *graph, Status *status)
{
    if (!graph || !graph->imported) {
        set(status, InvalidArgument, "the graph holds no network");
        return nullptr;
    }
    Session *session = new (std::nothrow) Session();
    if (!session) {
        set(status, ResourceExhausted, "no memory for a session");
        return nullptr;
    }
    // The runners call from their own worker thread and expect the work to stay there.
    cv::setNumThreads(0);
    session->graph = graph;
    set(status, Ok);
    return session;
}

void closeSession(Session *session, Status *status)
{
    if (!session) {
        set(status, InvalidArgument, "no session");
        return;
    }
    // Closing only bars further runs; the memory stays until deleteSession, which does not require
    // a close beforehand.
    session->closed = true;
    set(status, Ok);
}

void deleteSession(Session *session, Status *status)
{
    delete session;
    set(status, Ok);
}

// The caller states the length and it must match exactly: Float with dimensions 2 and 3 needs 6 *
// 4 = 24 bytes. No dimensions means one element, and a dimension of 0 means a length of 0. The
// data starts out zeroed.
Tensor *allocateTensor(DataType type, const int64_t *dims, int numDims, std::size_t length)
{
    const std::size_t size = elementSize(type);
    if (size == 0 || numDims < 0 || (numDims > 0 && !dims))
        return nullptr;
    // The element count and the byte count must not wrap around: a wrapped product would pass
    // for a small tensor whose dimensions promise far more.
    std::size_t count = 1;
    for (int i = 0; i < numDims; ++i) {
        if (dims[i] < 0)
            return nullptr;
        const auto d = static_cast<std::size_t>(dims[i]);
        // Dividing tests the product before it is formed. The check for 0 avoids a division by
        // zero.
        if (d != 0 && count > SIZE_MAX / d)
            return nullptr;
        count *= d;
    }
    if (count > SIZE_MAX / size || count * size != length)
        return nullptr;
    Tensor *tensor = new (std::nothrow) Tensor();
    if (!tensor)
        return nullptr;
    try {
        tensor->type = type;
        tensor->dims.assign(dims, dims + numDims);
        tensor->bytes.assign(length, 0);
    } catch (const std::bad_alloc &) {
        delete tensor;
        return nullptr;
    }
    return tensor;
}

void deleteTensor(Tensor *tensor) { delete tensor; }

DataType tensorType(const Tensor *tensor) { return tensor ? tensor->type : Float; }

int numDims(const Tensor *tensor) { return tensor ? static_cast<int>(tensor->dims.size()) : 0; }

int64_t dim(const Tensor *tensor, int index)
{
    if (!tensor || index < 0 || index >= static_cast<int>(tensor->dims.size()))
        return -1;
    return tensor->dims[static_cast<std::size_t>(index)];
}

// Null also for a tensor with no elements, so a null result alone does not mean that the tensor is
// missing.
void *tensorData(Tensor *tensor) { return tensor && !tensor->bytes.empty() ? tensor->bytes.data() : nullptr; }

std::size_t tensorByteSize(const Tensor *tensor) { return tensor ? tensor->bytes.size() : 0; }

void sessionRun(Session *session, const Output *inputs, Tensor *const *inputValues, int numInputs,
                const Output *outputs, Tensor **outputValues, int numOutputs, Status *status)
{
    if (!session || session->closed || !session->graph || numInputs <= 0 || numOutputs <= 0 || !inputs
        || !inputValues || !outputs || !outputValues) {
        set(status, InvalidArgument, "a session, inputs and outputs are needed");
        return;
    }
    // Cleared before the inputs are looked at, so each later failure leaves null slots rather than
    // old pointers that the caller might delete again.
    for (int i = 0; i < numOutputs; ++i)
        outputValues[i] = nullptr;
    cv::dnn::Net &net = session->graph->net;
    std::vector<cv::String> names;
    std::vector<const Operation *> fed;
    try {
        for (int i = 0; i < numInputs; ++i) {
            const Operation *op = inputs[i].oper;
            // An operation stands for a single tensor here, so 0 is the one index accepted, for
            // inputs and outputs alike.
            if (!op || !op->isInput || inputs[i].index != 0 || !inputValues[i]) {
                set(status, InvalidArgument, "input " + std::to_string(i) + " is no input of the network");
                return;
            }
            cv::Mat mat;
            std::string problem;
            if (!toInputMat(*inputValues[i], mat, problem)) {
                set(status, InvalidArgument, problem);
                return;
            }
            net.setInput(mat, op->name);
            fed.push_back(op);
        }
        // The network keeps the tensors of the last run; an input this run leaves out is emptied,
        // so the run fails as the first run without it does, instead of reusing the older tensor.
        for (const auto &op : session->graph->operations)
            if (op->isInput && std::find(fed.begin(), fed.end(), op.get()) == fed.end())
                net.setInput(cv::Mat(), op->name);
        for (int i = 0; i < numOutputs; ++i) {
            const Operation *op = outputs[i].oper;
            if (!op || op->isInput || outputs[i].index != 0) {
                set(status, InvalidArgument, "output " + std::to_string(i) + " is no layer of the network");
                return;
            }
            names.push_back(op->name);
        }
        std::vector<cv::Mat> results;
        // The results come back in the order of `names`, which is the order of the caller's output
        // slots.
        net.forward(results, names);
        if (results.size() != names.size()) {
            set(status, Internal, "the network gave fewer outputs than asked for");
            return;
        }
        // Tensors are held here until all of them exist. If a later one fails, the earlier ones
        // are freed and the caller receives none, not a partial set.
        std::vector<std::unique_ptr<Tensor>> made;
        for (const cv::Mat &result : results) {
            // The copy below takes one unbroken block of floats. A result of another type or with
            // gaps between its rows is converted into a new matrix, which has no gaps.
            cv::Mat values;
            if (result.type() == CV_32F && result.isContinuous())
                values = result;
            else
                result.convertTo(values, CV_32F);
            std::vector<int64_t> dims;
            for (int d = 0; d < values.dims; ++d)
                dims.push_back(values.size[d]);
            auto tensor = std::unique_ptr<Tensor>(
                allocateTensor(Float, dims.data(), static_cast<int>(dims.size()), values.total() * sizeof(float)));
            if (!tensor) {
                set(status, ResourceExhausted, "no memory for an output");
                return;
            }
            if (values.total() > 0)
                std::memcpy(tensor->bytes.data(), values.ptr<float>(), values.total() * sizeof(float));
            made.push_back(std::move(tensor));
        }
        // Ownership passes to the caller here; release cannot throw, so the slots are filled
        // completely.
        for (int i = 0; i < numOutputs; ++i)
            outputValues[i] = made[static_cast<std::size_t>(i)].release();
        set(status, Ok);
    } catch (const cv::Exception &e) {
        set(status, InvalidArgument, std::string("the network refused the run: ") + e.what());
    } catch (const std::bad_alloc &) {
        set(status, ResourceExhausted, "no memory for the run");
    } catch (const std::exception &e) {
        set(status, Internal, e.what());
    }
}

}  // namespace Inference
