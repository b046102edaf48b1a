#pragma once
// The bytes a reader reads a block of frames into. It stays with the open reader from request to
// request (a viewer asks for block after block of the same size) and only grows.
#include <cstddef>
#include <memory>
#include <new>

class ReadBuffer
{
public:
    // At least bytes of room; nullptr when the memory cannot be had (the old room is gone then).
    char *reserve(std::ptrdiff_t bytes)
    {
        if (size < bytes) {
            data.reset();
            size = 0;
            data.reset(new (std::nothrow) char[std::size_t(bytes)]);
            if (data)
                size = bytes;
        }
        return data.get();
    }

private:
    std::unique_ptr<char[]> data;
    std::ptrdiff_t size = 0;
};
