// What this machine itself can do, for the figures beside the engine's:
// MD5 and AES-256-CBC on one core (OpenSSL, the engine's own primitives) and
// a plain stat walk of a folder. Prints key=value lines.
//
//     machine_limits FOLDER
#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// MD5 over 64 KiB pieces: the engine hashes in windows of that size.
double md5_mbs() {
    std::vector<unsigned char> buf(65536, 0x5a);
    unsigned char out[16];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    size_t bytes = 0;
    auto t0 = Clock::now();
    while (seconds_since(t0) < 1.0) {
        for (int i = 0; i < 64; ++i) {
            unsigned int len = 16;
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, buf.data(), buf.size());
            EVP_DigestFinal_ex(ctx, out, &len);
            bytes += buf.size();
        }
    }
    double s = seconds_since(t0);
    EVP_MD_free(md);
    EVP_MD_CTX_free(ctx);
    return bytes / s / (1 << 20);
}

// AES-256-CBC encryption over 2 MiB blocks, the size of a large file's block.
double aes_mbs() {
    std::vector<unsigned char> buf(2 << 20, 0x5a), out(buf.size() + 32);
    unsigned char key[32] = {1}, iv[16] = {2};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    size_t bytes = 0;
    auto t0 = Clock::now();
    while (seconds_since(t0) < 1.0) {
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &n, buf.data(), static_cast<int>(buf.size()));
        bytes += buf.size();
    }
    double s = seconds_since(t0);
    EVP_CIPHER_CTX_free(ctx);
    return bytes / s / (1 << 20);
}

// lstat of every entry below a folder, as a scan for changes must do at least.
void walk(const std::string& dir, long& count) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        ++count;
        if (S_ISDIR(st.st_mode)) walk(path, count);
    }
    closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: machine_limits FOLDER\n");
        return 2;
    }
    std::printf("md5_mbs=%.1f\n", md5_mbs());
    std::printf("aes_mbs=%.1f\n", aes_mbs());
    long count = 0;
    walk(argv[1], count);  // warms the caches as the engine's runs find them
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        count = 0;
        auto t0 = Clock::now();
        walk(argv[1], count);
        best = std::min(best, seconds_since(t0));
    }
    std::printf("stat_seconds=%.6f\nstat_files=%ld\n", best, count);
    return 0;
}
