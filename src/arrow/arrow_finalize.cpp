// ArrowProfiler::finalize and profile_state: the profile of everything
// consumed, computed once, and the state it is computed from.
#include "arrow/arrow_profiler.hpp"

#include <stdexcept>

namespace quarn {

namespace {

TableSource arrow_source(const ArrowProfiler& p) {
    TableSource source;
    source.kind = SourceKind::kArrow;
    source.path = p.file_name;
    if (!p.count_rows) source.announced_rows = p.total_rows;
    return source;
}

}  // namespace

DatasetProfile ArrowProfiler::finalize() {
    if (finalized) return cached_profile;
    DatasetProfile profile = state.finalize(arrow_source(*this));
    state.pairs = PairState();  // the pair records are not needed again
    finalized = true;
    cached_profile = profile;
    return profile;
}

ProfileState ArrowProfiler::profile_state() const {
    if (finalized) throw std::runtime_error("[quarn] Cannot take the state of a finalized profiler");
    ProfileState out;
    out.table = state;
    out.table.settle_meanings();
    out.source = arrow_source(*this);
    out.file_name = file_name;
    out.null_words = null_words;
    return out;
}

}  // namespace quarn
