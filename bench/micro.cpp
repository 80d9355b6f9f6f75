// Micro-benchmarks (Google Benchmark) of the engine's inner steps: object
// identifiers, object files, the JSON dialect and the index. They run in a
// private world of their own: a temporary folder as drive E:, a profile and
// a session nobody else uses.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/backup/index.h"
#include "engine/backup/subscription.h"
#include "engine/base/digest.h"
#include "engine/base/fid.h"
#include "engine/base/md5_many.h"
#include "engine/base/random.h"
#include "engine/json/json.h"
#include "engine/store/crypto.h"
#include "engine/store/keys.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "engine/store/seal.h"
#include "platform/unicode.h"
#include "tests/support/world.h"

namespace fs = std::filesystem;
using namespace pm;

namespace {

// Set once by main before the benchmarks run; BM_index_insert makes its files below it.
fs::path g_world;

// The generator starts from a fixed seed, so a benchmark works on the same bytes in each run and
// its figures can be compared. Each byte is the low 8 bits of one 32-bit draw.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Only puts "/C" in front, so the host path must be absolute: /tmp/w/scan becomes /C/tmp/w/scan.
std::u16string engine_path(const fs::path& host) {
    return u"/C" + plat::widen(host.string());
}

// One repository shared by the object and index benchmarks, made at the first call and kept until
// the program ends. That call must come after main has made the world, since E:/ lies in it. The
// index benchmarks replace the repository's index and leave their entries behind, so a benchmark
// that needs particular entries must set them up itself.
repository& device() {
    static repository repo;
    static bool made = false;
    if (!made) {
        made = true;
        if (create_repository(repo, u"E:/", nullptr) != 0) std::abort();
    }
    return repo;
}

// One MD5 stream over 64 KiB through OpenSSL: the speed of one window.
void BM_md5_openssl(benchmark::State& state) {
    auto data = random_bytes(65536, 1);
    // Fetched once, outside the loop, so that the search for the algorithm is not part of the
    // time.
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t out[16];
    for (auto _ : state) {
        unsigned int len = 16;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        // Makes the digest count as used, so the compiler has no ground to drop work that leads to
        // it.
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_md5_openssl);

// Many 64 KiB messages at once, through each implementation in turn: the
// windows of an identifier, side by side in one buffer. With misalign, each
// message is 16 bytes of head and the rest from a body 16 bytes into the
// window, so that every block read in place straddles two cache lines.
void BM_md5_many(benchmark::State& state, Md5Impl impl, size_t count, bool misalign = false) {
    // Running a kernel whose instructions the processor lacks would kill the program. Here the
    // case is reported as skipped and the other benchmarks go on.
    if (!md5_impl_available(impl)) {
        state.SkipWithError("not on this processor");
        return;
    }
    auto data = random_bytes(count * 65536 + 64, 2);
    // Moves base up to the next 64-byte boundary. An address 16 past a boundary gives (64 - 16) %
    // 64 = 48 bytes to skip; an aligned one gives 64 % 64 = 0, which is what the outer remainder
    // is for. At most 63 bytes are skipped, so the 64 spare ones allocated above keep the last
    // window inside the buffer.
    uint8_t* base = data.data() + (64 - reinterpret_cast<uintptr_t>(data.data()) % 64) % 64;
    // Job i writes its digest to bytes 16 * i to 16 * i + 15. The jobs hold bare pointers into
    // this vector and into data, so neither may grow or go away while the loop runs.
    std::vector<uint8_t> outs(16 * count);
    std::vector<Md5Job> jobs;
    const size_t head = misalign ? 16 : 0;
    for (size_t i = 0; i < count; ++i)
        jobs.push_back(
            {base + 65536 * i, head, base + 65536 * i + head, 65536 - head, outs.data() + 16 * i});
    for (auto _ : state) {
        md5_many_with(impl, jobs);
        benchmark::DoNotOptimize(outs.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * 65536));
}
// The second macro argument is only turned into text for the benchmark's name, so "scalar / 16" is
// never evaluated as a division. The arguments after it are what the function receives, and the
// two have to be kept in step by hand.
BENCHMARK_CAPTURE(BM_md5_many, scalar / 16, Md5Impl::scalar, 16);
// A lone job and a pair: the lane scheduler's own scalar loop, then the
// narrowest kernel.
BENCHMARK_CAPTURE(BM_md5_many, avx512 / 1, Md5Impl::avx512, 1);
BENCHMARK_CAPTURE(BM_md5_many, avx512 / 2, Md5Impl::avx512, 2);
BENCHMARK_CAPTURE(BM_md5_many, avx2 / 8, Md5Impl::avx2, 8);
BENCHMARK_CAPTURE(BM_md5_many, avx2 / 16, Md5Impl::avx2, 16);
BENCHMARK_CAPTURE(BM_md5_many, avx2 / 32, Md5Impl::avx2, 32);
BENCHMARK_CAPTURE(BM_md5_many, avx512 / 16, Md5Impl::avx512, 16);
BENCHMARK_CAPTURE(BM_md5_many, avx512 / 32, Md5Impl::avx512, 32);
BENCHMARK_CAPTURE(BM_md5_many, avx512 / 64, Md5Impl::avx512, 64);
BENCHMARK_CAPTURE(BM_md5_many, avx512 / 64 / misaligned, Md5Impl::avx512, 64, true);

void BM_calc_fid(benchmark::State& state) {
    auto data = random_bytes(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) benchmark::DoNotOptimize(calc_fid(data.data(), data.size(), kTypeBlob));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_calc_fid)->Arg(100)->Arg(4096)->Arg(65536)->Arg(2097120);

// Identifiers of many small files at once (size, count); items are files.
void BM_calc_fids(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const size_t count = static_cast<size_t>(state.range(1));
    auto data = random_bytes(count * size, 1);
    std::vector<std::pair<const void*, size_t>> contents;
    // The files lie back to back in one buffer: with a size of 100, file 3 begins at byte 300. The
    // list holds pointers, not copies, so data has to stay as it is.
    for (size_t i = 0; i < count; ++i) contents.push_back({data.data() + i * size, size});
    // One result slot per file, made before the loop so that its allocation is not timed.
    std::vector<std::optional<FID>> out(count);
    for (auto _ : state) {
        calc_fids(contents, kTypeBlob, out);
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration handles the whole batch, so it counts as 64 items when count is 64.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_calc_fids)->Args({100, 16})->Args({100, 64})->Args({4096, 64})->Args({65536, 64});

// Writes new content each time: the identical-content shortcut is not measured.
void BM_write_object(benchmark::State& state) {
    repository& repo = device();
    auto data = random_bytes(static_cast<size_t>(state.range(0)), 2);
    uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        // The counter overwrites the first 8 bytes, so each iteration of a call has content that
        // the ones before it did not have. The size must be at least 8; the smallest one
        // registered is 4096.
        std::memcpy(data.data(), &n, sizeof n);
        FID fid;
        if (write_object(repo, kTypeBlob, data.data(), data.size(), &fid) != 0)
            state.SkipWithError("write");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// The fixed count keeps the library from calling the function several times in search of a good
// one. Since n starts again at 1 in each call, a repeated call would write the same contents and
// meet objects already stored. It also bounds the disk space: 400 objects of the largest size hold
// 838,848,000 bytes of content.
BENCHMARK(BM_write_object)->Arg(4096)->Arg(65536)->Arg(2097120)->Iterations(400);

void BM_write_object_present(benchmark::State& state) {
    repository& repo = device();
    auto data = random_bytes(static_cast<size_t>(state.range(0)), 3);
    FID fid;
    // Stores the object before timing starts, so the timed writes find identical content in place.
    // This is the shortcut that BM_write_object avoids.
    write_object(repo, kTypeBlob, data.data(), data.size(), &fid);
    for (auto _ : state) write_object(repo, kTypeBlob, data.data(), data.size(), &fid);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_write_object_present)->Arg(4096)->Arg(65536);

void BM_read_object(benchmark::State& state) {
    repository& repo = device();
    auto data = random_bytes(static_cast<size_t>(state.range(0)), 4);
    FID fid;
    // Without the object there is nothing to read, so a failed write ends the program here.
    if (write_object(repo, kTypeBlob, data.data(), data.size(), &fid) != 0) std::abort();
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so freeing it is part of the
        // measured time.
        ObjectData d = read_object(repo, fid);
        if (!d) state.SkipWithError("read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_read_object)->Arg(4096)->Arg(65536)->Arg(2097120);

// Sealing and opening an object's padded block (the argument is its size,
// a multiple of 16) in memory: the check value's MD5 and AES-256-CBC, in
// one interleaved pass (seal_block, open_block) and as the two OpenSSL
// passes they replace. Opening a block opened before does the same work
// (the check then fails), so the loops run on one buffer without copies.
struct SealCase {
    std::vector<uint8_t> block;
    uint8_t header[16] = {2, 0, 1, 0};
    uint8_t key[32], iv[16];

    // p has to be a multiple of 16 and at least 16, because the last 16 bytes hold the check
    // value. The 48 bytes drawn from the second seed are split into 32 for the key and 16 for the
    // initialization vector.
    explicit SealCase(size_t p) : block(random_bytes(p, 5)) {
        auto k = random_bytes(48, 6);
        std::memcpy(key, k.data(), 32);
        std::memcpy(iv, k.data() + 32, 16);
    }
};

// The last 16 bytes of the block are used twice. The tag stands there while the MD5 runs over
// header and block, then the digest takes its place, and only then is the block encrypted in
// place. For p = 65536 these are bytes 65520 to 65535. Encrypting earlier would make the digest
// cover the ciphertext, and open_openssl would no longer match.
void seal_openssl(const SealCase& c, uint8_t* block, size_t p) {
    uint8_t check[16];
    std::memcpy(block + p - 16, kKeyFileTag, 16);
    md5_2(c.header, 16, block, p, check);
    std::memcpy(block + p - 16, check, 16);
    aes_cbc(true, c.key, 32, c.iv, block, p);
}

bool open_openssl(const SealCase& c, uint8_t* block, size_t p) {
    uint8_t stored[16], check[16];
    aes_cbc(false, c.key, 32, c.iv, block, p);
    // The stored check must be saved before the tag goes back over it. With the tag restored, the
    // MD5 sees the same bytes as it did in seal_openssl.
    std::memcpy(stored, block + p - 16, 16);
    std::memcpy(block + p - 16, kKeyFileTag, 16);
    md5_2(c.header, 16, block, p, check);
    return std::memcmp(stored, check, 16) == 0;
}

void BM_seal_block(benchmark::State& state) {
    size_t p = static_cast<size_t>(state.range(0));
    SealCase c(p);
    for (auto _ : state)
        benchmark::DoNotOptimize(seal_block(c.header, c.block.data(), p, c.key, c.iv));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p));
    // Records which way seal_one_pass reports for this machine, since figures of the two ways
    // should not be compared unawares.
    state.SetLabel(seal_one_pass() ? "one pass" : "portable");
}
BENCHMARK(BM_seal_block)->Arg(65536)->Arg(2097152);

void BM_seal_openssl(benchmark::State& state) {
    size_t p = static_cast<size_t>(state.range(0));
    SealCase c(p);
    for (auto _ : state) {
        seal_openssl(c, c.block.data(), p);
        // seal_openssl returns nothing, so this tells the compiler that memory may be read here
        // and the writes to the block have to be made.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p));
}
BENCHMARK(BM_seal_openssl)->Arg(65536)->Arg(2097152);

void BM_open_block(benchmark::State& state) {
    size_t p = static_cast<size_t>(state.range(0));
    SealCase c(p);
    seal_block(c.header, c.block.data(), p, c.key, c.iv);
    // The one opening whose result counts: it shows that the block just sealed opens again. The
    // timed calls below start from what this call left in the buffer.
    if (!open_block(c.header, c.block.data(), p, c.key, c.iv)) state.SkipWithError("open");
    for (auto _ : state)
        benchmark::DoNotOptimize(open_block(c.header, c.block.data(), p, c.key, c.iv));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p));
    state.SetLabel(seal_one_pass() ? "one pass" : "portable");
}
BENCHMARK(BM_open_block)->Arg(65536)->Arg(2097152);

void BM_open_openssl(benchmark::State& state) {
    size_t p = static_cast<size_t>(state.range(0));
    SealCase c(p);
    seal_openssl(c, c.block.data(), p);
    // Checks the pair once on a freshly sealed block, before the loop works on blocks that were
    // never sealed.
    if (!open_openssl(c, c.block.data(), p)) state.SkipWithError("open");
    for (auto _ : state) benchmark::DoNotOptimize(open_openssl(c, c.block.data(), p));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p));
}
BENCHMARK(BM_open_openssl)->Arg(65536)->Arg(2097152);

std::string sample_json() {
    json::Ref list = json::array();
    for (int i = 0; i < 200; ++i) {
        json::Ref v = json::object();
        json::object_add(v.get(), "date", json::integer(1767225600 + i));
        json::object_add(v.get(), "name",
                         json::wstring(u"备份 版本 " + plat::widen(std::to_string(i))));
        // The first byte is i and the other 23 are zero, so the identifiers differ. The cast loses
        // nothing, as i stays below 200.
        uint8_t fid[24] = {static_cast<uint8_t>(i)};
        json::object_add(v.get(), "tree_fid", json::bytes(fid, 24));
        // The shift binds tighter than the bar, and i only fills low bits that are zero, so this
        // is 2^40 + i. For i = 5 it is 1099511627781, a number that does not fit in 32 bits.
        json::object_add(v.get(), "size", json::int64(int64_t{1} << 40 | i));
        json::array_append(list.get(), std::move(v));
    }
    return json::write(list.get());
}

void BM_json_read(benchmark::State& state) {
    std::string text = sample_json();
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_json_read);

void BM_json_write(benchmark::State& state) {
    json::Ref v = json::parse(sample_json());
    size_t n = 0;
    // Adding up the lengths gives the byte count for the rate and also uses each result.
    for (auto _ : state) n += json::write(v.get()).size();
    state.SetBytesProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_json_write);

// Lookup in an index of 20,000 entries, as the change scan does per file.
void BM_index_lookup(benchmark::State& state) {
    repository& repo = device();
    std::vector<std::u16string> paths;
    {
        // The lock is held only while the index is replaced. The enclosing block ends before the
        // timed loop, which takes the same lock again for each lookup.
        plat::MutexLock g(repo.lock);
        repo.index.clear();
        for (int i = 0; i < 20000; ++i) {
            index_entry e;
            // Forty files share a folder, which makes 500 folders: entry 85 is
            // /C/data/folder2/file85.
            e.path = u"/C/data/folder" + plat::widen(std::to_string(i / 40)) + u"/file" +
                     plat::widen(std::to_string(i));
            // The flags hold the length of the path, 22 for the entry in that example.
            e.flags = static_cast<uint32_t>(e.path.size());
            // Copied before the entry is moved into the index, which takes its path along.
            paths.push_back(e.path);
            repo.index.push_back(std::move(e));
        }
        std::sort(
            repo.index.begin(), repo.index.end(),
            [](const index_entry& a, const index_entry& b) { return index_compare(a, b) < 0; });
    }
    size_t i = 0;
    for (auto _ : state) {
        plat::MutexLock g(repo.lock);
        // Goes through the paths in the order they were made and starts over after 20,000 lookups.
        // The lock taken above is part of the measured time.
        benchmark::DoNotOptimize(find_entry(repo, paths[i++ % paths.size()]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_index_lookup);

// A scan that finds 2,000 new files: their entries are made, sorted and merged.
void BM_index_insert(benchmark::State& state) {
    repository& repo = device();
    fs::path data = g_world / "scan";
    fs::create_directories(data);
    // 7919 and 2000 have no common factor, so the names f0 to f1999 each come up once, but out of
    // order: i = 1 makes f1919 and i = 2 makes f1838.
    for (int i = 0; i < 2000; ++i)
        std::ofstream(data / ("f" + std::to_string(i * 7919 % 2000))) << i;
    // Leaves the folder added next as the only subscription.
    subscriptions_reset();
    if (add_subscription(engine_path(data), engine_path(data)) != 0) std::abort();
    for (auto _ : state) {
        {
            plat::MutexLock g(repo.lock);
            // Makes the files new again for each scan; otherwise the second iteration would start
            // from the entries of the first. The lock is released before scan_path is called.
            repo.index.clear();
        }
        scan_path(repo, engine_path(data));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_index_insert);

void BM_index_parse(benchmark::State& state) {
    std::vector<index_entry> entries;
    for (int i = 0; i < 20000; ++i) {
        index_entry e;
        e.path = u"/C/data/folder" + plat::widen(std::to_string(i / 40)) + u"/file" +
                 plat::widen(std::to_string(i));
        e.flags = static_cast<uint32_t>(e.path.size());
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(),
              [](const index_entry& a, const index_entry& b) { return index_compare(a, b) < 0; });
    // Made once before the loop, so only the parsing is timed. The entries are sorted first, as in
    // BM_index_lookup.
    std::string bytes = serialize_index(entries);
    std::vector<index_entry> back;
    for (auto _ : state) parse_index(bytes, back);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}
BENCHMARK(BM_index_parse);

}  // namespace

int main(int argc, char** argv) {
    // Must come before the benchmarks run: device() makes its repository on this world's drive E:,
    // and BM_index_insert reads g_world. The BENCHMARK lines have only registered their functions
    // by now.
    g_world = test::make_world("micro").root;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
