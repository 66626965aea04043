// The two structures of the Arrow C Data Interface, laid out as that ABI
// requires so that a producer in another library (pyarrow) can hand them over
// by address. The consumer that takes a structure calls its release callback
// exactly once; the callback frees the producer's memory and sets `release`
// to null.
#pragma once

#include <cstdint>

namespace quarn {

struct ArrowSchema {
    const char* format;               // type description, e.g. "i" (int32), "+s" (struct)
    const char* name;                 // field name, may be null
    const char* metadata;             // binary key/value metadata, may be null
    int64_t flags;                    // nullable, dictionary-ordered, map-keys-sorted bits
    int64_t n_children;               // number of child fields
    ArrowSchema** children;           // n_children child schemas
    ArrowSchema* dictionary;          // value type of a dictionary-encoded field, or null
    void (*release)(ArrowSchema*);    // null once released
    void* private_data;               // the producer's own
};

struct ArrowArray {
    int64_t length;                   // logical number of elements
    int64_t null_count;               // -1 when not computed
    int64_t offset;                   // logical index of the first element in the buffers
    int64_t n_buffers;                // entries of `buffers`
    int64_t n_children;               // number of child arrays
    const void** buffers;             // validity first, then the format's buffers; entries may be null
    ArrowArray** children;            // n_children child arrays
    ArrowArray* dictionary;           // values of a dictionary-encoded array, or null
    void (*release)(ArrowArray*);     // null once released
    void* private_data;               // the producer's own
};

}  // namespace quarn
