#include "engine/store/object_verifier.h"

#include "engine/base/error.h"
#include "engine/store/object.h"

namespace pm {
namespace {

// Contents below one 64 KiB window hash as one padded window each: up to
// this many go to a worker together, as many as calc_fids hashes side by
// side. Larger objects (a large file's blocks) go a few together, so their
// check values are hashed side by side too; a worker holds them all.
constexpr size_t kBatch = 64;
constexpr size_t kLargeBatch = 4;
constexpr uint64_t kSmall = 65536;

}  // namespace

ObjectVerifier::ObjectVerifier(repository& repo)
    : repo_(repo),
      pool_(std::make_unique<WorkerPool<std::vector<FID>>>(
          [this](std::vector<FID>& b) { verify_batch(b); }, 0, io_worker_threads())) {}

// The workers finish what was queued before the states they fill go.
ObjectVerifier::~ObjectVerifier() {
    pool_.reset();
}

ObjectVerifier::State ObjectVerifier::check(const FID& fid) {
    ObjectData d = read_object(repo_, fid);
    if (!d) return State::unreadable;
    auto again = calc_fid(d.data.get(), d.size, fid.type());
    return again && *again == fid ? State::ok : State::mismatch;
}

void ObjectVerifier::verify_batch(std::vector<FID>& batch) {
    if (batch.size() == 1) {
        State s = check(batch[0]);
        plat::MutexLock g(lock_);
        states_[batch[0]] = s;
        done_.notify_all();
        return;
    }
    std::vector<ObjectData> contents = read_objects(repo_, batch);
    std::vector<std::pair<const void*, size_t>> spans(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) spans[i] = {contents[i].data.get(), contents[i].size};
    // One type per call: a batch holds the small files of one folder.
    std::vector<std::optional<FID>> again(batch.size());
    for (uint8_t type : {kTypeBlob, kTypeFile, kTypeTree, kTypeCommit}) {
        std::vector<std::pair<const void*, size_t>> of_type;
        std::vector<size_t> at;
        for (size_t i = 0; i < batch.size(); ++i)
            if (contents[i] && batch[i].type() == type)
                of_type.push_back(spans[i]), at.push_back(i);
        if (of_type.empty()) continue;
        std::vector<std::optional<FID>> fids(of_type.size());
        calc_fids(of_type, type, fids);
        for (size_t k = 0; k < at.size(); ++k) again[at[k]] = fids[k];
    }
    plat::MutexLock g(lock_);
    for (size_t i = 0; i < batch.size(); ++i)
        states_[batch[i]] = !contents[i]                        ? State::unreadable
                            : again[i] && *again[i] == batch[i] ? State::ok
                                                                : State::mismatch;
    done_.notify_all();
}

void ObjectVerifier::prefetch(std::span<const FID> fids) {
    std::vector<FID> small, large;
    auto post = [&](std::vector<FID>& batch) {
        if (!batch.empty()) pool_->post(std::move(batch));
        batch.clear();
    };
    for (const FID& fid : fids) {
        if (fid.is_null()) continue;
        {
            plat::MutexLock g(lock_);
            if (!states_.emplace(fid, State::queued).second) continue;
        }
        std::vector<FID>& batch = fid.size() >= kSmall ? large : small;
        batch.push_back(fid);
        if (batch.size() == (&batch == &large ? kLargeBatch : kBatch)) post(batch);
    }
    post(small);
    post(large);
}

bool ObjectVerifier::settled_ok(const FID& fid) {
    plat::MutexLock g(lock_);
    auto it = states_.find(fid);
    if (it == states_.end()) return false;
    while (it->second == State::queued) done_.wait(g);
    return it->second == State::ok;
}

int ObjectVerifier::verify(const FID& fid) {
    if (fid.is_null()) return 0;
    State s = State::queued;
    {
        plat::MutexLock g(lock_);
        auto [it, fresh] = states_.emplace(fid, State::queued);
        if (!fresh) {
            while (it->second == State::queued) done_.wait(g);
            s = it->second;
        }
    }
    if (s == State::queued) {  // not asked for before: here, now
        s = check(fid);
        plat::MutexLock g(lock_);
        states_[fid] = s;
        done_.notify_all();
    }
    if (s == State::unreadable) return error("failed to read file(%s)", fid_text(fid));
    if (s == State::mismatch) return error("%s: check sum not match", fid_text(fid));
    return 0;
}

}  // namespace pm
