#include "stats/flat_set.hpp"

namespace quarn {

namespace {

constexpr size_t kArenaBlock = 64 * 1024;

// Any non-null address serves an empty text: it is never read.
const char kEmptyText[1] = {0};

}  // namespace

FlatTextSet& FlatTextSet::operator=(const FlatTextSet& other) {
    if (this == &other) return *this;
    FlatTextSet copy;
    for (auto it = other.begin(); it != other.end(); ++it) copy.insert_hashed(*it, it.hash(), it.count());
    *this = std::move(copy);
    return *this;
}

const char* FlatTextSet::store(std::string_view s) {
    if (s.empty()) return kEmptyText;
    if (s.size() > free_left_) {
        const size_t block = s.size() > kArenaBlock ? s.size() : kArenaBlock;
        blocks_.push_back(std::make_unique<char[]>(block));
        free_ = blocks_.back().get();
        free_left_ = block;
    }
    char* at = free_;
    std::memcpy(at, s.data(), s.size());
    free_ += s.size();
    free_left_ -= s.size();
    return at;
}

void FlatTextSet::grow() {
    std::vector<Entry> old = std::move(slots_);
    std::vector<uint64_t> old_counts = std::move(counts_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Entry{});
    counts_.assign(slots_.size(), 0);
    mask_ = slots_.size() - 1;
    const size_t mask = mask_;
    for (size_t k = 0; k < old.size(); ++k) {
        const Entry& e = old[k];
        if (e.data == nullptr) continue;
        size_t i = static_cast<size_t>(e.hash) & mask;
        while (slots_[i].data != nullptr) i = (i + 1) & mask;
        slots_[i] = e;
        counts_[i] = old_counts[k];
    }
}

bool FlatTextSet::insert_hashed(std::string_view s, uint64_t hash, uint64_t weight) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = mask_;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
        Entry& e = slots_[i];
        if (e.data == nullptr) {
            e.data = store(s);
            e.length = s.size();
            e.hash = hash;
            counts_[i] = weight;
            ++count_;
            text_bytes_ += s.size();
            return true;
        }
        if (e.hash == hash && e.length == s.size() &&
            same_bytes(e.data, s.data(), s.size())) {
            counts_[i] += weight;
            return false;
        }
    }
}

bool FlatTextSet::contains(std::string_view s) const noexcept {
    if (slots_.empty()) return false;
    const uint64_t hash = hash_of(s);
    const size_t mask = mask_;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
        const Entry& e = slots_[i];
        if (e.data == nullptr) return false;
        if (e.hash == hash && e.length == s.size() &&
            same_bytes(e.data, s.data(), s.size())) {
            return true;
        }
    }
}

}  // namespace quarn
