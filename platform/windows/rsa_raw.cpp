/*
 * Raises a big-endian number to a public exponent modulo n, by square-and-multiply on 32-bit
 * limbs. rsa_public_raw checks its input, turns the bytes into limbs, moves base and accumulator
 * into Montgomery form, walks the exponent from its top bit and converts the result back. Staying
 * in that form replaces division by n with multiplications and limb shifts.
 */
#include "platform/windows/rsa_raw.h"

#include <vector>

namespace plat::win {
namespace {

using Limbs = std::vector<uint32_t>;  // little-endian 32-bit limbs

// limbs has to cover n bytes, or the index runs past out. Of the bytes 01 00 00 00 02, the first
// sits at bit 32 and so lands in limb 1.
Limbs from_bytes(const uint8_t* p, size_t n, size_t limbs) {
    Limbs out(limbs, 0);
    for (size_t i = 0; i < n; ++i) {
        size_t bit = (n - 1 - i) * 8;
        out[bit / 32] |= static_cast<uint32_t>(p[i]) << (bit % 32);
    }
    return out;
}

// a >= b, both of b's length (a may carry one limb more).
bool at_least(const Limbs& a, const Limbs& b) {
    if (a.size() > b.size() && a[b.size()] != 0) return true;
    for (size_t i = b.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

void subtract(Limbs& a, const Limbs& b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // A negative difference wraps around 2^64 and sets bit 63, which becomes the next borrow:
        // 0 - 1 stores 0xFFFFFFFF and borrows 1.
        uint64_t d = uint64_t{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
        a[i] = static_cast<uint32_t>(d);
        borrow = d >> 63;
    }
}

class Montgomery {
  public:
    explicit Montgomery(const Limbs& n) : n_(n), s_(n.size()) {
        // -n^-1 mod 2^32 by Newton's iteration (n odd).
        uint32_t inv = 1;
        // 1 is right modulo 2 for odd n, and each round doubles the number of correct low bits: 2,
        // 4, 8, 16, 32.
        for (int i = 0; i < 5; ++i) inv *= 2 - n[0] * inv;
        n_inv_ = 0 - inv;
        // R^2 mod n, R = 2^(32 s), by doubling 1 modulo n.
        r2_.assign(s_ + 1, 0);
        r2_[0] = 1;
        for (size_t i = 0; i < 64 * s_; ++i) {
            uint32_t carry = 0;
            for (size_t j = 0; j <= s_; ++j) {
                uint32_t next = r2_[j] >> 31;
                r2_[j] = r2_[j] << 1 | carry;
                carry = next;
            }
            if (at_least(r2_, n_)) subtract(r2_, n_);
        }
        r2_.resize(s_);
    }

    // a b R^-1 mod n (CIOS).
    Limbs mul(const Limbs& a, const Limbs& b) const {
        Limbs t(s_ + 2, 0);
        for (size_t i = 0; i < s_; ++i) {
            uint64_t c = 0;
            for (size_t j = 0; j < s_; ++j) {
                uint64_t x = uint64_t{t[j]} + uint64_t{a[j]} * b[i] + c;
                t[j] = static_cast<uint32_t>(x);
                c = x >> 32;
            }
            uint64_t x = uint64_t{t[s_]} + c;
            t[s_] = static_cast<uint32_t>(x);
            t[s_ + 1] = static_cast<uint32_t>(x >> 32);
            // m makes the lowest limb of t + m n zero, so that limb is dropped and the rest move
            // down by one. With n_[0] = 7, n_inv_ is 0x49249249; t[0] = 1 then gives a sum of 2 *
            // 2^32 and a carry of 2.
            uint32_t m = t[0] * n_inv_;
            c = (uint64_t{t[0]} + uint64_t{m} * n_[0]) >> 32;
            for (size_t j = 1; j < s_; ++j) {
                x = uint64_t{t[j]} + uint64_t{m} * n_[j] + c;
                t[j - 1] = static_cast<uint32_t>(x);
                c = x >> 32;
            }
            x = uint64_t{t[s_]} + c;
            t[s_ - 1] = static_cast<uint32_t>(x);
            t[s_] = t[s_ + 1] + static_cast<uint32_t>(x >> 32);
        }
        t.resize(s_ + 1);
        if (at_least(t, n_)) subtract(t, n_);
        t.resize(s_);
        return t;
    }

    Limbs to_form(const Limbs& a) const { return mul(a, r2_); }
    Limbs from_form(const Limbs& a) const {
        Limbs one(s_, 0);
        one[0] = 1;
        return mul(a, one);
    }

  private:
    // A reference, not a copy: the modulus must outlive this object.
    const Limbs& n_;
    size_t s_;
    uint32_t n_inv_ = 0;
    Limbs r2_;
};

}  // namespace

int rsa_public_raw(const uint8_t* n, size_t n_len, const uint8_t* e, size_t e_len,
                   const uint8_t* in, uint8_t* out) {
    if (n_len == 0 || n[0] == 0 || !(n[n_len - 1] & 1) || e_len == 0) return -1;
    size_t limbs = (n_len + 3) / 4;
    Limbs mod = from_bytes(n, n_len, limbs);
    Limbs m = from_bytes(in, n_len, limbs);
    if (at_least(m, mod)) return -1;

    Montgomery mont(mod);
    Limbs base = mont.to_form(m);
    Limbs one(limbs, 0);
    one[0] = 1;
    // This is 1 in Montgomery form, so leading zero bits of the exponent leave it at 1. For e = 01
    // 00 01 the loop does 24 squarings and 2 multiplications.
    Limbs x = mont.to_form(one);
    for (size_t i = 0; i < e_len; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            x = mont.mul(x, x);
            if (e[i] >> bit & 1) x = mont.mul(x, base);
        }
    x = mont.from_form(x);
    for (size_t i = 0; i < n_len; ++i) {
        size_t bit = (n_len - 1 - i) * 8;
        out[i] = static_cast<uint8_t>(x[bit / 32] >> (bit % 32));
    }
    return 0;
}

}  // namespace plat::win
