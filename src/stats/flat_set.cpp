/*
 * Keeps distinct texts with their counts, their bytes copied into arena blocks that the slots
 * point into. The slots are either a hash table or, after a restore, a plain ascending list with
 * no hashes. The first insert into a list always passes the load check and so rebuilds it as a
 * table, while lookups serve both forms and build nothing.
 */
#include "stats/flat_set.hpp"

#include <algorithm>

namespace quarn {

namespace {

constexpr size_t kArenaBlock = 64 * 1024;

// Any non-null address serves an empty text: it is never read.
const char kEmptyText[1] = {0};

}  // namespace

FlatTextSet& FlatTextSet::operator=(const FlatTextSet& other) {
    if (this == &other) return *this;
    // Built aside and moved in last, so an allocation that throws leaves this set unchanged.
    FlatTextSet copy;
    if (other.listed_) {
        std::vector<std::string_view> texts;
        std::vector<uint64_t> counts;
        texts.reserve(other.count_);
        counts.reserve(other.count_);
        for (auto it = other.begin(); it != other.end(); ++it) {
            texts.push_back(*it);
            counts.push_back(it.count());
        }
        copy.restore(texts, counts.data());
    } else {
        for (auto it = other.begin(); it != other.end(); ++it) copy.insert_hashed(*it, it.hash(), it.count());
    }
    *this = std::move(copy);
    return *this;
}

void FlatTextSet::restore(const std::vector<std::string_view>& texts, const uint64_t* counts) {
    if (texts.empty()) return;
    size_t bytes = 0;
    for (const std::string_view s : texts) bytes += s.size();
    // One block for all the texts; a later insert opens a block of its own.
    if (bytes > 0) {
        blocks_.push_back(std::make_unique<char[]>(bytes));
        free_ = blocks_.back().get();
        free_left_ = bytes;
    }
    slots_.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string_view s = texts[i];
        slots_[i] = Entry{store(s), s.size(), 0, counts[i]};  // hashed when the table is built
    }
    count_ = texts.size();
    text_bytes_ = bytes;
    // A zero mask makes add_if_held refuse, as the full list has no empty slot to end a probe.
    mask_ = 0;
    listed_ = true;
}

const char* FlatTextSet::store(std::string_view s) {
    // A null pointer would mark the slot as empty.
    if (s.empty()) return kEmptyText;
    if (s.size() > free_left_) {
        // The rest of the old block is given up: with 100 bytes left, a text of 200 opens a block
        // of 65536 and leaves 65336 free. A text of 70000 gets a block of exactly its size.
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
    // Room for one more text (a restored set's table is built here, at the
    // size its texts inserted one by one would have grown it to).
    slots_.assign(table_size_for(count_ + 1), Entry{});
    listed_ = false;
    mask_ = slots_.size() - 1;
    const size_t mask = mask_;
    for (size_t k = 0; k < old.size(); ++k) {
        const Entry& e = old[k];
        if (e.data == nullptr) continue;
        const uint64_t hash = hash_of_entry(e);
        // The texts are distinct, so the first free slot will do without comparing. Only entries
        // move; their bytes stay put.
        size_t i = static_cast<size_t>(hash) & mask;
        while (slots_[i].data != nullptr) i = (i + 1) & mask;
        slots_[i] = Entry{e.data, e.length, hash, e.count};
    }
}

bool FlatTextSet::insert_hashed(std::string_view s, uint64_t hash, uint64_t weight) {
    // Checked before the probe, which needs a free slot to end: with 8 texts in 16 slots, 18 > 16
    // grows the table to 32, even if the text is already held.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Entry& e = slots_[probe(s, hash)];
    if (e.data != nullptr) {
        e.count += weight;
        return false;
    }
    e = Entry{store(s), s.size(), hash, weight};
    ++count_;
    text_bytes_ += s.size();
    return true;
}

uint64_t FlatTextSet::count_of(std::string_view s) const noexcept {
    if (slots_.empty()) return 0;
    if (listed_) {
        // Relies on the ascending byte order that restore requires.
        const auto at = std::lower_bound(slots_.begin(), slots_.end(), s, [](const Entry& e, std::string_view t) {
            return std::string_view(e.data, e.length) < t;
        });
        if (at == slots_.end() || std::string_view(at->data, at->length) != s) return 0;
        return at->count;
    }
    const Entry& e = slots_[probe(s, hash_of(s))];
    return e.data != nullptr ? e.count : 0;
}

}  // namespace quarn
