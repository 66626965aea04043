// Compact open-addressing sets for the exact distinct values of a column.
//
// Contract: linear probing over a power-of-two table of 8-byte keys (texts:
// 32-byte entries pointing into an arena owned by the set), kept at most half
// full. Each value carries the count of its insertions (weights added): a
// number's in tables of their own beside the keys, a text's in its entry. insert
// allocates only when the table grows or, for texts, when the
// arena needs a new block; lookups never allocate. Iteration order is
// unspecified. Numbers: doubles compare numerically (+0.0 and -0.0 are one
// value; the first one seen is kept), so NaN must not be inserted.
//
// PERF NOTE: a profile looks up one of these sets per cell. Small slots keep
// more of the table in cache, the hash can be handed in (the cardinality
// sketch computes the same one) and prefetch lets a caller start the memory
// access for a value before it inserts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "stats/value_hash.hpp"

namespace quarn {

// The `length` bytes at a and b are the same.
// PERF NOTE: the texts compared here are mostly short and mostly equal (their
// hashes matched): up to 16 bytes are compared as two overlapping words
// without a call or a loop; longer ones go to memcmp.
[[nodiscard]] inline bool same_bytes(const char* a, const char* b, size_t length) noexcept {
    if (length > 16) return std::memcmp(a, b, length) == 0;
    uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (length >= 8) {
        std::memcpy(&x0, a, 8);
        std::memcpy(&y0, b, 8);
        std::memcpy(&x1, a + length - 8, 8);
        std::memcpy(&y1, b + length - 8, 8);
    } else if (length >= 4) {
        uint32_t u[4];
        std::memcpy(&u[0], a, 4);
        std::memcpy(&u[1], b, 4);
        std::memcpy(&u[2], a + length - 4, 4);
        std::memcpy(&u[3], b + length - 4, 4);
        x0 = u[0];
        y0 = u[1];
        x1 = u[2];
        y1 = u[3];
    } else {
        for (size_t i = 0; i < length; ++i) {
            x0 = x0 << 8 | static_cast<unsigned char>(a[i]);
            y0 = y0 << 8 | static_cast<unsigned char>(b[i]);
        }
    }
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// The slots of a table that holds `values` keys, at most half full: what
// inserting them one by one grows it to (none for no key).
[[nodiscard]] constexpr size_t table_size_for(size_t values) noexcept {
    if (values == 0) return 0;
    size_t slots = 16;
    while (slots < 2 * values) slots *= 2;
    return slots;
}

// How a number type maps to the 64-bit key a FlatSet stores.
template <typename T>
struct FlatKey {
    static uint64_t raw(T v) noexcept { return static_cast<uint64_t>(v); }
    static uint64_t canonical(uint64_t raw) noexcept { return raw; }
    static T value(uint64_t raw) noexcept { return static_cast<T>(raw); }
};

template <>
struct FlatKey<double> {
    static uint64_t raw(double x) noexcept {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits;
    }
    // Both zeros map to key 0, as in number_key.
    static uint64_t canonical(uint64_t raw) noexcept { return (raw << 1) == 0 ? 0 : raw; }
    static double value(uint64_t raw) noexcept {
        double x;
        std::memcpy(&x, &raw, sizeof x);
        return x;
    }
};

// Slots of numbers ahead of the one read that take() starts loading (512
// bytes; half as many of texts, 1 KiB).
constexpr size_t kTakeAhead = 64;

template <typename T>
class FlatSet {
public:
    // The hash of a value: fmix64 of its canonical key (for doubles this is
    // hash_number, the sketch's hash).
    [[nodiscard]] static uint64_t hash_of(T v) noexcept {
        return fmix64(FlatKey<T>::canonical(FlatKey<T>::raw(v)));
    }

    // Adds v `weight` times; true when it was not there yet.
    bool insert(T v, uint64_t weight = 1) { return insert_hashed(v, hash_of(v), weight); }

    // insert with hash == hash_of(v).
    bool insert_hashed(T v, uint64_t hash, uint64_t weight = 1) {
        const uint64_t raw = FlatKey<T>::raw(v);
        if (FlatKey<T>::canonical(raw) == 0) {
            zero_count_ += weight;
            if (has_zero_) return false;
            has_zero_ = true;
            zero_raw_ = raw;
            return true;
        }
        if ((table_count_ + 1) * 2 > slots_.size()) grow();
        const size_t mask = mask_;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == raw) {
                add_count(i, weight);
                return false;
            }
            if (slots_[i] == 0) {
                slots_[i] = raw;
                if (weight > 1) add_count(i, weight - 1);
                ++table_count_;
                return true;
            }
        }
    }

    // Fills an empty set with distinct values, each with its count (at
    // least 1), and builds no table (as FlatTextSet::restore): the first
    // insert builds it, as large as inserting them one by one would have
    // made it. Until then iteration gives them in the order given (the zero
    // first, as always).
    void restore(const T* values, const uint64_t* counts, size_t n) {
        slots_.clear();
        slots_.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            const uint64_t raw = FlatKey<T>::raw(values[k]);
            if (FlatKey<T>::canonical(raw) != 0) {
                slots_.push_back(raw);
            } else {
                has_zero_ = true;
                zero_raw_ = raw;
                zero_count_ = counts[k];
            }
        }
        // The counts once every slot is known (add_count sizes its carries by them).
        low_counts_.assign(slots_.size(), 0);
        size_t i = 0;
        for (size_t k = 0; k < n; ++k) {
            if (FlatKey<T>::canonical(FlatKey<T>::raw(values[k])) != 0) add_count(i++, counts[k] - 1);
        }
        table_count_ = slots_.size();
        mask_ = 0;
        listed_ = table_count_ > 0;
    }

    // Starts loading the slot where a value of this hash would go. Only for
    // a set with a table (capacity() > 0): a prefetch into the absent table
    // costs a walk of the page tables.
    void prefetch(uint64_t hash) const noexcept {
        __builtin_prefetch(slots_.data() + (static_cast<size_t>(hash) & mask_));
    }

    // prefetch, and the count beside the slot too (a value found there adds to it).
    void prefetch_with_count(uint64_t hash) const noexcept {
        prefetch(hash);
        __builtin_prefetch(low_counts_.data() + (static_cast<size_t>(hash) & mask_));
    }

    [[nodiscard]] size_t size() const noexcept { return table_count_ + (has_zero_ ? 1 : 0); }
    [[nodiscard]] size_t capacity() const noexcept { return slots_.size(); }  // slots allocated
    // Bytes of the keys' slots, what the byte budget of the exact sets counts
    // (the counts beside them are not). Grows with the values held, never shrinks.
    [[nodiscard]] size_t footprint() const noexcept {
        return (listed_ ? table_size_for(table_count_) : slots_.size()) * sizeof(uint64_t);
    }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = T;

        iterator(const FlatSet* set, size_t i) : set_(set), i_(i) { skip(); }
        T operator*() const noexcept {
            return FlatKey<T>::value(i_ == 0 ? set_->zero_raw_ : set_->slots_[i_ - 1]);
        }
        // How many times the value was inserted (weights added).
        [[nodiscard]] uint64_t count() const noexcept { return i_ == 0 ? set_->zero_count_ : set_->count_at(i_ - 1); }
        iterator& operator++() noexcept {
            ++i_;
            skip();
            return *this;
        }
        bool operator!=(const iterator& o) const noexcept { return i_ != o.i_; }
        bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }

    private:
        // Position 0 is the zero key, position i > 0 is slot i - 1.
        void skip() noexcept {
            if (i_ == 0 && !set_->has_zero_) ++i_;
            while (i_ > 0 && i_ <= set_->slots_.size() && set_->slots_[i_ - 1] == 0) ++i_;
        }
        const FlatSet* set_;
        size_t i_;
    };
    [[nodiscard]] iterator begin() const noexcept { return iterator(this, 0); }
    [[nodiscard]] iterator end() const noexcept { return iterator(this, slots_.size() + 1); }

    // The values from position *at on (0: the first), in iteration order,
    // with their counts: at most `room` of them; returns how many and moves
    // *at past them. 0 once all were taken.
    // PERF NOTE: the slots are walked without a branch per slot (half of
    // them are empty, at random), loading 512 bytes ahead: a merge walks a
    // table that has long left the caches, between probes elsewhere.
    size_t take(size_t* at, T* values, uint64_t* counts, size_t room) const noexcept {
        size_t n = 0;
        size_t i = *at;
        if (i == 0) {
            if (has_zero_ && room > 0) {
                values[n] = FlatKey<T>::value(zero_raw_);
                counts[n++] = zero_count_;
            }
            i = 1;
        }
        const size_t end = slots_.size() + 1;
        for (; i < end && n < room; ++i) {
            if (i + kTakeAhead < end) __builtin_prefetch(slots_.data() + i + kTakeAhead);
            const uint64_t raw = slots_[i - 1];
            values[n] = FlatKey<T>::value(raw);
            counts[n] = count_at(i - 1);
            n += raw != 0 ? 1 : 0;
        }
        *at = i;
        return n;
    }

private:
    [[nodiscard]] uint64_t count_at(size_t i) const noexcept {
        return 1 + low_counts_[i] + (carries_.empty() ? 0 : carries_[i]);
    }
    void add_count(size_t i, uint64_t weight) {
        const uint64_t low = low_counts_[i] + weight;
        if (low <= kLowMax) {
            low_counts_[i] = static_cast<uint16_t>(low);
            return;
        }
        if (carries_.empty()) carries_.assign(slots_.size(), 0);
        carries_[i] += low;
        low_counts_[i] = 0;
    }
    void grow() {
        std::vector<uint64_t> old = std::move(slots_);
        std::vector<uint16_t> old_low = std::move(low_counts_);
        std::vector<uint64_t> old_carries = std::move(carries_);
        // Room for one more key (a restored set's table is built here).
        slots_.assign(table_size_for(table_count_ + 1), 0);
        low_counts_.assign(slots_.size(), 0);
        listed_ = false;
        if (!old_carries.empty()) carries_.assign(slots_.size(), 0);
        mask_ = slots_.size() - 1;
        const size_t mask = mask_;
        for (size_t k = 0; k < old.size(); ++k) {
            if (old[k] == 0) continue;
            size_t i = static_cast<size_t>(fmix64(old[k])) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = old[k];
            low_counts_[i] = old_low[k];
            if (!old_carries.empty()) carries_[i] = old_carries[k];
        }
    }

    // PERF NOTE: a count is held as its excess over 1: a value inserted once
    // (most values of a column of many distinct values) never touches the
    // counts. The excess is a 16-bit counter beside the key, plus a carry
    // table made only when some counter first overflows and touched once in
    // 65,535 increments: a slot takes 10 bytes, not 16.
    static constexpr uint64_t kLowMax = 0xFFFF;
    std::vector<uint64_t> slots_;       // raw keys; 0 marks an empty slot; a restored set's keys in order while listed_
    std::vector<uint16_t> low_counts_;  // the count of the key in the same slot, less 1, below kLowMax + 1
    std::vector<uint64_t> carries_;     // what each count holds beyond its 16-bit counter; empty while none does
    size_t mask_ = 0;              // slots_.size() - 1, or 0 while there is no table (or it is listed_)
    bool listed_ = false;          // restored: slots_ holds the keys in order, with no table built
    size_t table_count_ = 0;       // keys in slots_
    bool has_zero_ = false;        // the key whose canonical form is 0 is held apart
    uint64_t zero_raw_ = 0;        // its raw bits as first seen (+0.0 or -0.0)
    uint64_t zero_count_ = 0;      // its count
};

// Distinct texts, compared byte for byte. The bytes live in arena blocks owned
// by the set, so adding a text costs no allocation of its own.
class FlatTextSet {
public:
    FlatTextSet() = default;
    FlatTextSet(const FlatTextSet& other) { *this = other; }
    FlatTextSet& operator=(const FlatTextSet& other);
    FlatTextSet(FlatTextSet&&) noexcept = default;
    FlatTextSet& operator=(FlatTextSet&&) noexcept = default;

    // The hash a text is filed under: hash_bytes, the sketch's hash.
    [[nodiscard]] static uint64_t hash_of(std::string_view s) noexcept { return hash_bytes(s.data(), s.size()); }

    // Adds s `weight` times; true when it was not there yet.
    bool insert(std::string_view s, uint64_t weight = 1) { return insert_hashed(s, hash_of(s), weight); }
    // insert with hash == hash_of(s).
    bool insert_hashed(std::string_view s, uint64_t hash, uint64_t weight = 1);
    // Counts s once more when the table holds it already (hash == hash_of(s));
    // false, and nothing changed, when it does not or no table is built.
    // PERF NOTE: inline, for the loops that count a column's repeated texts.
    bool add_if_held(std::string_view s, uint64_t hash) noexcept {
        if (mask_ == 0) return false;
        Entry& e = slots_[probe(s, hash)];
        if (e.data == nullptr) return false;
        ++e.count;
        return true;
    }
    [[nodiscard]] bool contains(std::string_view s) const noexcept { return count_of(s) != 0; }
    // How many times s was inserted (weights added); 0 when it is not there.
    [[nodiscard]] uint64_t count_of(std::string_view s) const noexcept;
    // Fills an empty set with distinct texts, ascending byte-wise, each with
    // its count (at least 1), and builds no table: a set read back from a
    // stored state is mostly listed, counted or merged into another, and
    // hashing 100,000 texts into slots would cost more than reading the
    // state. The first insert builds the table, as large as inserting the
    // texts one by one would have made it, so footprint() does not change.
    // Until then iteration gives the texts in their ascending order.
    void restore(const std::vector<std::string_view>& texts, const uint64_t* counts);
    // Starts loading the slot where a text of this hash would go. Only for
    // a set with a table (capacity() > 0): a prefetch into the absent table
    // costs a walk of the page tables.
    void prefetch(uint64_t hash) const noexcept {
        __builtin_prefetch(slots_.data() + (static_cast<size_t>(hash) & mask_));
    }
    // The second step, once the slot is loaded: starts loading the bytes of
    // the text filed there when its hash matches (the compare reads them).
    void prefetch_text(uint64_t hash) const noexcept {
        if (slots_.empty()) return;
        const Entry& e = slots_[static_cast<size_t>(hash) & mask_];
        if (e.hash == hash && e.data != nullptr) __builtin_prefetch(e.data);
    }

    [[nodiscard]] size_t size() const noexcept { return count_; }
    [[nodiscard]] size_t capacity() const noexcept { return slots_.size(); }  // slots allocated
    // Bytes of the texts held.
    [[nodiscard]] size_t text_bytes() const noexcept { return text_bytes_; }
    // Bytes the set holds: its slots and its texts (not the arena's unused
    // tail, so a set's footprint depends only on the texts it holds). As in
    // FlatSet, what the byte budget counts leaves the counts out.
    [[nodiscard]] size_t footprint() const noexcept { return table_slots() * kKeyBytes + text_bytes_; }
    [[nodiscard]] bool empty() const noexcept { return count_ == 0; }

    // PERF NOTE: the count lives in the slot, so a probe that finds its text
    // touches no second table before the text's bytes. (Slots aligned to 32
    // bytes, never straddling a cache line, were no faster and cost the
    // allocator about 20 MB on a Parquet file of 4 million rows.)
    struct Entry {
        const char* data = nullptr;  // null marks an empty slot
        size_t length = 0;
        uint64_t hash = 0;           // 0: not computed yet (restored texts; a hash of 0 computes again to 0)
        uint64_t count = 0;          // how many times the text was inserted (weights added)
    };
    // Bytes of a slot without its count.
    static constexpr size_t kKeyBytes = sizeof(Entry) - sizeof(uint64_t);
    [[nodiscard]] static uint64_t hash_of_entry(const Entry& e) noexcept {
        return e.hash != 0 ? e.hash : hash_of({e.data, e.length});
    }
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        iterator(const Entry* at, const Entry* end) : at_(at), end_(end) { skip(); }
        std::string_view operator*() const noexcept { return {at_->data, at_->length}; }
        // How many times the text was inserted (weights added).
        [[nodiscard]] uint64_t count() const noexcept { return at_->count; }
        // The text's hash_of, kept with it: another set takes it without hashing again.
        [[nodiscard]] uint64_t hash() const noexcept { return hash_of_entry(*at_); }
        iterator& operator++() noexcept {
            ++at_;
            skip();
            return *this;
        }
        bool operator!=(const iterator& o) const noexcept { return at_ != o.at_; }
        bool operator==(const iterator& o) const noexcept { return at_ == o.at_; }

    private:
        void skip() noexcept {
            while (at_ != end_ && at_->data == nullptr) ++at_;
        }
        const Entry* at_;
        const Entry* end_;
    };
    [[nodiscard]] iterator begin() const noexcept { return {slots_.data(), slots_.data() + slots_.size()}; }
    [[nodiscard]] iterator end() const noexcept {
        return {slots_.data() + slots_.size(), slots_.data() + slots_.size()};
    }
    // The texts from position *at on (0: the first), in iteration order, with
    // their counts and stored hashes (0: not computed yet): at most `room` of
    // them; returns how many and moves *at past them. 0 once all were taken.
    // PERF NOTE: as FlatSet::take, 1 KiB ahead.
    size_t take(size_t* at, std::string_view* texts, uint64_t* hashes, uint64_t* counts,
                size_t room) const noexcept {
        size_t n = 0;
        size_t i = *at;
        for (; i < slots_.size() && n < room; ++i) {
            if (i + kTakeAhead / 2 < slots_.size()) __builtin_prefetch(slots_.data() + i + kTakeAhead / 2);
            const Entry& e = slots_[i];
            texts[n] = {e.data, e.length};
            hashes[n] = e.hash;
            counts[n] = e.count;
            n += e.data != nullptr ? 1 : 0;
        }
        *at = i;
        return n;
    }

private:
    // The slot of the table that holds s, or the free slot where it would go
    // (hash == hash_of(s)); the table must exist and have a free slot.
    [[nodiscard]] size_t probe(std::string_view s, uint64_t hash) const noexcept {
        const size_t mask = mask_;
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            const Entry& e = slots_[i];
            if (e.data == nullptr) return i;
            if (e.hash == hash && e.length == s.size() && same_bytes(e.data, s.data(), s.size())) return i;
        }
    }
    const char* store(std::string_view s);
    void grow();
    // The slots of the table: those of a restored set once it is built.
    [[nodiscard]] size_t table_slots() const noexcept { return listed_ ? table_size_for(count_) : slots_.size(); }

    std::vector<Entry> slots_;  // the table; a restored set's texts in order while listed_
    size_t mask_ = 0;  // slots_.size() - 1, or 0 while there is no table (or it is listed_)
    bool listed_ = false;  // restored: slots_ holds the texts in order, with no table built
    size_t count_ = 0;
    size_t text_bytes_ = 0;  // bytes of the texts held
    std::vector<std::unique_ptr<char[]>> blocks_;  // the arena; never moves a stored byte
    char* free_ = nullptr;                         // next free byte of the last block
    size_t free_left_ = 0;                         // bytes left there
};

}  // namespace quarn
