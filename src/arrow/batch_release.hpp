// Ownership of one consumed batch: once the profiler has taken the schema and
// the array, this guard releases both when the call ends, whether it returns
// or throws. The array goes first, then the schema, each only when its
// callback is still set (a release callback clears itself).
#pragma once

#include "arrow/c_data_interface.hpp"

namespace quarn {

struct BatchRelease {
    ArrowSchema* schema;
    ArrowArray* array;

    BatchRelease(ArrowSchema* schema_, ArrowArray* array_) noexcept : schema(schema_), array(array_) {}
    BatchRelease(const BatchRelease&) = delete;
    BatchRelease& operator=(const BatchRelease&) = delete;

    ~BatchRelease() {
        if (array->release != nullptr) array->release(array);
        if (schema->release != nullptr) schema->release(schema);
    }
};

}  // namespace quarn
