#include <stdexcept>

#include "driver/profile_builder.hpp"

namespace quarn {

DatasetProfile ProfileBuilder::build(bool, int64_t, bool) {
    throw std::runtime_error("[quarn] profiling of delimited text is not available yet");
}

}  // namespace quarn
