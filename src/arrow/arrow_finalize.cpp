// ArrowProfiler::finalize: the profile of everything consumed, computed once.
#include "arrow/arrow_profiler.hpp"

namespace quarn {

DatasetProfile ArrowProfiler::finalize() {
    if (finalized) return cached_profile;
    TableSource source;
    source.kind = SourceKind::kArrow;
    source.path = file_name;
    if (!count_rows) source.announced_rows = total_rows;
    DatasetProfile profile = state.finalize(source);
    state.pairs = PairState();  // the pair records are not needed again
    finalized = true;
    cached_profile = profile;
    return profile;
}

}  // namespace quarn
