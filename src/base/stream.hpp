#pragma once
// A command's streamed output: the pieces of a model reply, or the progress
// records of a long read, handed over in order as they come. The shell wires
// every such sink to the call's streaming channel the same way.

#include <functional>

namespace talvex {

// Called once per item, in order, on the producing thread. A sink that
// throws loses only that item: producers catch and go on.
template <class T>
using StreamSink = std::function<void(const T& item)>;

}  // namespace talvex
