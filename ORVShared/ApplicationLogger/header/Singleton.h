#pragma once
// Process-wide single objects. The instance is a function-local static, so it is made on first
// use (thread-safe since C++11) and ends with the process, after main() has returned.
//
// A class T derives from Singleton<T> and befriends it so that only instance() can make it.
// Classes whose single instance must be shared between the library and the programs that link
// it declare an explicit specialisation of instance() in their header and define it in one
// source file of the library, so exactly one copy of the static exists in the process.

template <typename T>
class Singleton
{
public:
    static T &instance()
    {
        static T theInstance;
        return theInstance;
    }

    Singleton(const Singleton &) = delete;
    Singleton &operator=(const Singleton &) = delete;

protected:
    Singleton() = default;
    ~Singleton() = default;
};
