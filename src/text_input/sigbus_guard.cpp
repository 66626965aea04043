#include "text_input/sigbus_guard.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quarn {

namespace {

// Concurrent builds each guard one mapping; the probe's and the build's are one.
constexpr int kSlots = 256;

struct Slot {
    std::atomic<bool> used{false};         // claimed by a mapping
    std::atomic<uintptr_t> begin{0};       // first guarded byte; 0 while being set up
    std::atomic<uintptr_t> end{0};         // one past the last guarded byte
    std::atomic<bool> faulted{false};      // a read in the range hit a truncated page
};

Slot slots[kSlots];
struct sigaction previous_action {};
uintptr_t page_size = 4096;
std::once_flag installed;

// Passes a SIGBUS that is not ours to whoever handled it before.
void chain(int signal_number, siginfo_t* info, void* context) {
    if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
        previous_action.sa_sigaction(signal_number, info, context);
        return;
    }
    if (previous_action.sa_handler == SIG_DFL || previous_action.sa_handler == SIG_IGN) {
        // Returning re-runs the faulting access, which now takes the default action.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(SIGBUS, &fallback, nullptr);
        return;
    }
    previous_action.sa_handler(signal_number);
}

// Async-signal-safe: atomics and one mmap system call.
void on_sigbus(int signal_number, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : slots) {
        if (!slot.used.load(std::memory_order_acquire)) continue;
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
        void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
        if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        slot.faulted.store(true, std::memory_order_release);
        return;
    }
    chain(signal_number, info, context);
}

void install() noexcept {
    const long size = sysconf(_SC_PAGESIZE);
    if (size > 0) page_size = static_cast<uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

int guard_mapping(const void* begin, size_t size) noexcept {
    if (begin == nullptr || size == 0) return -1;
    std::call_once(installed, install);
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!slots[i].used.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
        slots[i].faulted.store(false, std::memory_order_relaxed);
        slots[i].end.store(reinterpret_cast<uintptr_t>(begin) + size, std::memory_order_release);
        slots[i].begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
        return i;
    }
    return -1;
}

bool mapping_faulted(int slot) noexcept {
    return slot >= 0 && slot < kSlots && slots[slot].faulted.load(std::memory_order_acquire);
}

void unguard_mapping(int slot) noexcept {
    if (slot < 0 || slot >= kSlots) return;
    slots[slot].begin.store(0, std::memory_order_release);
    slots[slot].end.store(0, std::memory_order_release);
    slots[slot].used.store(false, std::memory_order_release);
}

}  // namespace quarn
