// md5_many: the choice of implementation, the scalar path through the
// platform's MD5 (OpenSSL's assembly on Linux), and the lane scheduler that
// feeds the vector kernels.
//
// Each lane hashes one job at a time and takes the next job when its own
// ends. A job's padded message is walked as segments of whole 64-byte
// blocks that the kernel reads where they are: the head's full blocks in
// place, the block that straddles head and body copied into the lane's
// buffer, the body's full blocks in place, then the padded tail (one or two
// blocks) from the lane's buffer. Every kernel call runs as many blocks as
// the shortest current segment holds, so a 64 KiB body costs only a few
// calls.
#include "engine/base/md5_many.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/md5_kernels.h"
#include "platform/crypto.h"
#include "platform/thread_slot.h"

namespace pm {
namespace {

namespace k = md5_kernels;

// ---- Scalar: the system's MD5 (OpenSSL's assembly on Linux) is the
// fastest single stream ----

// The block function in plain C, for a lane left alone at the end: it goes
// on from the lane's state, which the system's interface cannot take.
void scalar_blocks(uint32_t s[4], const uint8_t* p, size_t n) {
    for (size_t blk = 0; blk < n; ++blk, p += 64) md5_block::compress(s, p);
}

// ---- The lane scheduler ----

// A vector implementation: its kernels from one register group to four
// interleaved ones. A group's steps are one chain of dependent
// instructions; more groups in flight keep more of the vector units busy,
// so a block costs little more in the widest kernel than in the narrowest.
struct Kernels {
    struct Width {
        size_t lanes;
        k::Kernel run;
    };
    Width widths[4];  // ascending
    // A vector step waits on a longer chain than a scalar one: with this
    // many lanes busy or fewer, and no job left to start, one scalar stream
    // per lane after the other is faster.
    size_t scalar_tail;

    // The narrowest kernel with room for this many lanes.
    const Width& fitting(size_t lanes) const {
        for (const Width& w : widths)
            if (w.lanes >= lanes) return w;
        return widths[3];
    }
};

uint64_t padded_length(const Md5Job& j) {
    const uint64_t n = uint64_t{j.head_len} + j.body_len;
    return ((n + 8) / 64 + 1) * 64;
}

struct Lane {
    const Md5Job* job = nullptr;   // null: idle
    uint64_t pos = 0;              // bytes of the padded message hashed
    uint64_t end = 0;              // its padded length
    const uint8_t* ptr = nullptr;  // the current segment's next block
    size_t left = 0;               // blocks left in the segment
    alignas(64) uint8_t buf[128];  // the straddling block or the padded tail
};

// Copies message bytes [from, from + n) into dst.
void copy_message(const Md5Job& j, uint64_t from, size_t n, uint8_t* dst) {
    if (from < j.head_len) {
        const size_t h = std::min<uint64_t>(n, j.head_len - from);
        std::memcpy(dst, j.head + from, h);
        dst += h;
        n -= h;
        from = 0;
    } else {
        from -= j.head_len;
    }
    if (n) std::memcpy(dst, j.body + from, n);
}

// Points the lane at the segment starting at lane.pos (< lane.end).
void next_segment(Lane& lane) {
    const Md5Job& j = *lane.job;
    const uint64_t pos = lane.pos;
    const uint64_t head = j.head_len;
    const uint64_t total = head + j.body_len;
    if (pos + 64 <= head) {
        lane.ptr = j.head + pos;
        lane.left = static_cast<size_t>((head - pos) / 64);
    } else if (pos >= head && pos + 64 <= total) {
        lane.ptr = j.body + (pos - head);
        lane.left = static_cast<size_t>((total - pos) / 64);
    } else if (pos + 64 <= total) {
        copy_message(j, pos, 64, lane.buf);
        lane.ptr = lane.buf;
        lane.left = 1;
    } else {
        // The tail: the last bytes, the 0x80 marker, zeros and the length
        // in bits, in one block or, when fewer than 9 bytes are free, two.
        const size_t rest = static_cast<size_t>(total - pos);
        std::memset(lane.buf, 0, sizeof lane.buf);
        copy_message(j, pos, rest, lane.buf);
        lane.buf[rest] = 0x80;
        lane.left = rest + 9 <= 64 ? 1 : 2;
        const uint64_t bits = total * 8;
        for (int i = 0; i < 8; ++i)
            lane.buf[64 * lane.left - 8 + static_cast<size_t>(i)] =
                static_cast<uint8_t>(bits >> (8 * i));
        lane.ptr = lane.buf;
    }
}

void start_lane(Lane& lane, uint32_t* state, size_t slot, const Md5Job& job) {
    lane.job = &job;
    lane.pos = 0;
    lane.end = padded_length(job);
    for (size_t r = 0; r < 4; ++r) state[r * k::kStride + slot] = k::kInit[r];
    next_segment(lane);
}

void finish_lane(const Lane& lane, const uint32_t* state, size_t slot) {
    for (size_t r = 0; r < 4; ++r) {
        const uint32_t w = state[r * k::kStride + slot];
        for (size_t i = 0; i < 4; ++i)
            lane.job->out[4 * r + i] = static_cast<uint8_t>(w >> (8 * i));
    }
}

// The rest of the lane's job, block after block on the scalar path.
void finish_on_scalar(Lane& lane, uint32_t* state, size_t slot) {
    uint32_t s[4];
    for (size_t r = 0; r < 4; ++r) s[r] = state[r * k::kStride + slot];
    for (;;) {
        scalar_blocks(s, lane.ptr, lane.left);
        lane.pos += 64 * uint64_t{lane.left};
        if (lane.pos == lane.end) break;
        next_segment(lane);
    }
    for (size_t r = 0; r < 4; ++r) state[r * k::kStride + slot] = s[r];
    finish_lane(lane, state, slot);
    lane.job = nullptr;
}

// One job after the other through the system's MD5; through the plain C
// block function where the system offers none (a configuration limited to
// FIPS algorithms), rather than leave the digests unwritten.
void md5_scalar(std::span<const Md5Job> jobs) {
    static plat::PerThread<plat::crypto::Md5> contexts;
    plat::crypto::Md5& h = contexts.get();
    if (!h.ok()) {
        for (const Md5Job& j : jobs) {
            Lane lane;
            uint32_t state[4 * k::kStride];
            start_lane(lane, state, 0, j);
            finish_on_scalar(lane, state, 0);
        }
        return;
    }
    for (const Md5Job& j : jobs) {
        if (j.head_len) h.update(j.head, j.head_len);
        if (j.body_len) h.update(j.body, j.body_len);
        h.finish(j.out);
    }
}

void move_lane(Lane* lanes, uint32_t* state, size_t from, size_t to) {
    Lane& dst = lanes[to];
    Lane& src = lanes[from];
    const bool in_buffer = src.ptr >= src.buf && src.ptr < src.buf + sizeof src.buf;
    dst.job = src.job;
    dst.pos = src.pos;
    dst.end = src.end;
    dst.left = src.left;
    std::memcpy(dst.buf, src.buf, sizeof dst.buf);
    dst.ptr = in_buffer ? dst.buf + (src.ptr - src.buf) : src.ptr;
    for (size_t r = 0; r < 4; ++r) state[r * k::kStride + to] = state[r * k::kStride + from];
    src.job = nullptr;
}

void md5_lanes(const Kernels& kern, std::span<const Md5Job> jobs) {
    // Longest first: the lanes then run out of work at about the same time
    // instead of one long job finishing alone at the end.
    std::vector<const Md5Job*> order(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) order[i] = &jobs[i];
    std::stable_sort(order.begin(), order.end(), [](const Md5Job* a, const Md5Job* b) {
        return padded_length(*a) > padded_length(*b);
    });

    Lane lanes[k::kStride];
    alignas(64) uint32_t state[4 * k::kStride];
    const uint8_t* ptrs[k::kStride];
    const Kernels::Width* width = &kern.fitting(order.size());
    size_t next = 0;
    size_t active = 0;
    for (size_t s = 0; s < width->lanes && next < order.size(); ++s, ++active)
        start_lane(lanes[s], state, s, *order[next++]);

    while (active) {
        if (next == order.size()) {
            if (active <= kern.scalar_tail) {
                for (size_t s = 0; s < width->lanes; ++s)
                    if (lanes[s].job) finish_on_scalar(lanes[s], state, s);
                return;
            }
            // Nothing left to hand out: gather the busy lanes into the
            // narrowest kernel that holds them, which costs less per block.
            const Kernels::Width* fit = &kern.fitting(active);
            if (fit->lanes < width->lanes) {
                size_t free = 0;
                for (size_t s = fit->lanes; s < width->lanes; ++s) {
                    if (!lanes[s].job) continue;
                    while (lanes[free].job) ++free;
                    move_lane(lanes, state, s, free);
                }
                width = fit;
            }
        }
        size_t blocks = SIZE_MAX;
        const uint8_t* any = nullptr;
        for (size_t s = 0; s < width->lanes; ++s)
            if (lanes[s].job) {
                blocks = std::min(blocks, lanes[s].left);
                any = lanes[s].ptr;
            }
        // Idle lanes hash a busy lane's blocks into a state nobody reads.
        for (size_t s = 0; s < width->lanes; ++s) ptrs[s] = lanes[s].job ? lanes[s].ptr : any;
        width->run(state, ptrs, blocks);

        for (size_t s = 0; s < width->lanes; ++s) {
            Lane& lane = lanes[s];
            if (!lane.job) continue;
            lane.pos += 64 * uint64_t{blocks};
            lane.left -= blocks;
            if (lane.left) {
                lane.ptr += 64 * blocks;
            } else if (lane.pos < lane.end) {
                next_segment(lane);
            } else {
                finish_lane(lane, state, s);
                if (next < order.size()) {
                    start_lane(lane, state, s, *order[next++]);
                } else {
                    lane.job = nullptr;
                    --active;
                }
            }
        }
    }
}

#if defined(__x86_64__)
constexpr Kernels kAvx2{{{8, k::avx2_x8}, {16, k::avx2_x16}, {24, k::avx2_x24}, {32, k::avx2_x32}},
                        2};
constexpr Kernels kAvx512{
    {{16, k::avx512_x16}, {32, k::avx512_x32}, {48, k::avx512_x48}, {64, k::avx512_x64}}, 1};
#endif

// What the processor (and the kernel, which must save the wider registers)
// supports, looked up once.
struct Features {
    bool avx2 = false;
    bool avx512 = false;
};

const Features& features() {
    static const Features f = [] {
        Features r;
#if defined(__x86_64__)
        __builtin_cpu_init();
        r.avx2 = __builtin_cpu_supports("avx2");
        r.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
#endif
        return r;
    }();
    return f;
}

}  // namespace

Md5Impl md5_impl_best() {
    if (features().avx512) return Md5Impl::avx512;
    if (features().avx2) return Md5Impl::avx2;
    return Md5Impl::scalar;
}

bool md5_impl_available(Md5Impl impl) {
    switch (impl) {
        case Md5Impl::scalar:
            return true;
        case Md5Impl::avx2:
            return features().avx2;
        case Md5Impl::avx512:
            return features().avx512;
    }
    return false;
}

size_t md5_impl_lanes(Md5Impl impl) {
    switch (impl) {
        case Md5Impl::scalar:
            return 1;
        case Md5Impl::avx2:
            return 32;
        case Md5Impl::avx512:
            return 64;
    }
    return 1;
}

void md5_many_with(Md5Impl impl, std::span<const Md5Job> jobs) {
    if (jobs.empty()) return;
    if (!md5_impl_available(impl)) impl = Md5Impl::scalar;  // never an illegal instruction
#if defined(__x86_64__)
    if (impl == Md5Impl::avx512) return md5_lanes(kAvx512, jobs);
    if (impl == Md5Impl::avx2) return md5_lanes(kAvx2, jobs);
#endif
    md5_scalar(jobs);
}

void md5_many(std::span<const Md5Job> jobs) {
    // One job gains nothing from lanes: its steps are one chain either way.
    md5_many_with(jobs.size() == 1 ? Md5Impl::scalar : md5_impl_best(), jobs);
}

}  // namespace pm
