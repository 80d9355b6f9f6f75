// Verifies objects (their content gives their FID again) on every core,
// while one thread walks the versions in order and asks for each result as
// it comes to the object. Each object is verified once per verifier: an
// object shared by many versions or files is read only the first time.
//
// Threads: prefetch and verify on the walking thread; reading, decrypting
// and hashing on the workers.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/fid.h"
#include "engine/base/worker_pool.h"
#include "platform/mutex.h"

namespace pm {

struct repository;

class ObjectVerifier {
  public:
    explicit ObjectVerifier(repository& repo);
    ~ObjectVerifier();
    ObjectVerifier(const ObjectVerifier&) = delete;
    ObjectVerifier& operator=(const ObjectVerifier&) = delete;

    // Starts verifying these objects on the workers, in this order; objects
    // known already are left out. Small objects go in batches, so their
    // identifiers are hashed side by side.
    void prefetch(std::span<const FID> fids);
    // 0 when the object reads, decrypts and hashes to its FID; -1 (reported
    // here, in the walk's order) otherwise. Waits for a prefetched object;
    // verifies any other on this thread.
    int verify(const FID& fid);
    // Whether a prefetched object turned out good, once it has been
    // verified; false for objects never prefetched. Reports nothing: the
    // walk reports a bad object when it comes to it, through verify.
    bool settled_ok(const FID& fid);

  private:
    enum class State { queued, ok, unreadable, mismatch };
    void verify_batch(std::vector<FID>& batch);
    State check(const FID& fid);

    repository& repo_;
    plat::Mutex lock_;
    plat::CondVar done_;
    std::map<FID, State> states_ GUARDED_BY(lock_);
    std::unique_ptr<WorkerPool<std::vector<FID>>> pool_;
};

}  // namespace pm
