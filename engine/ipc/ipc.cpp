#include "engine/ipc/ipc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/ipc/order_array.h"
#include "engine/ipc/shared_memory.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/process.h"

namespace pm {

namespace {

struct Pending {
    uint16_t seq = 0;
    SmBlock block;
};

struct PeerSlot {
    uint16_t port = 0;  // 0: free
    SmBlock mailbox;
    uint32_t last_recv = 0;
    uint32_t last_send = 0;
    Pending ring[kPendingRing];
    int head = 0;
    int tail = 0;
};

struct HandlerRecord {
    uint32_t type;
    uint32_t flags;
    IpcHandler fn;
};

int compare_handlers(const void* element, const void* key) {
    auto a = static_cast<const HandlerRecord*>(element)->type,
         b = static_cast<const HandlerRecord*>(key)->type;
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

struct ipc_port {
    uint16_t number = 0;  // fixed once bound
    SmBlock mailbox;      // fixed once bound
    int64_t created = 0;
    std::atomic<bool> running{false};

    plat::Mutex stop_lock;
    plat::CondVar stop_cv;
    bool routing GUARDED_BY(stop_lock) = false;

    plat::RecursiveMutex lock;
    PeerSlot peers[kPeerSlots + 1] GUARDED_BY(lock);  // slot 0 unused
    uint16_t seq GUARDED_BY(lock) = 1;
    OrderArray* handlers GUARDED_BY(lock) = nullptr;
    std::vector<std::unique_ptr<HandlerRecord>> records GUARDED_BY(lock);
};

namespace {

thread_local bool t_wait_failed = false;  // why the last ipc_recv failed

plat::Mutex g_init_lock;
bool g_initialised GUARDED_BY(g_init_lock) = false;
bool g_server GUARDED_BY(g_init_lock) = false;  // this process serves the registry
// Once set it is of full size and stays for the life of the process, so a
// thread may use what registry() gave it without the lock. It is never
// destroyed: ports held by objects of static lifetime elsewhere (a
// program's engine client) are withdrawn from it while the process exits,
// in whatever order those objects go.
SmBlock& g_registry GUARDED_BY(g_init_lock) = *new SmBlock;

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The registry block (null before it was opened): the hint at 0, per port
// an in-use byte at 4 + 8p and the owner's pid at 8 + 8p.
sm_handle* registry() {
    plat::MutexLock g(g_init_lock);
    return g_registry.get();
}
uint8_t* registry_data(sm_handle& registry) {
    return registry.view + 8;
}

// Whether the process recorded for a port still runs. A port whose owner
// died without closing it (killed) is free to be taken again.
bool owner_alive(uint32_t pid) {
    if (pid == 0) return false;
    if (pid == plat::current_pid()) return true;
    auto p = plat::open_process(pid);
    return p && p->wait(0) == plat::WaitResult::timeout;
}

// A server's fixed port is claimed here and published (its owner's pid
// written) only once its mailbox is ready: a client reads the owner before
// it sends, so whatever it sends to a published port is read by that owner.
uint16_t allocate_port(uint16_t wanted) {
    sm_handle* registry = pm::registry();
    if (!registry || sm_lock(*registry, -1) != 0) return 0;
    uint8_t* r = registry_data(*registry);
    uint16_t result = 0;
    if (wanted != 0) {
        if (r[4 + 8 * wanted]) {
            // A port still marked in use: a server that did not close. Ends
            // only if it really is one of ours; a pid reused by an unrelated
            // program is never touched.
            uint32_t owner = get32(r + 8 + 8 * wanted);
            if (plat::same_program(owner)) plat::terminate_process(owner);
        }
        result = wanted;
        r[4 + 8 * result] = 1;
        put32(r + 8 + 8 * result, 0);  // claimed, not yet serving
    } else {
        // From the hint round the client range once; a port whose owner was
        // killed is taken again, so ports of crashed clients never run out.
        uint16_t hint = get16(r);
        uint32_t span = 65536 - kFirstClientPort;
        uint32_t first = hint >= kFirstClientPort ? hint - kFirstClientPort : 0;
        for (uint32_t i = 0; i < span && !result; ++i) {
            auto p = static_cast<uint16_t>(kFirstClientPort + (first + i) % span);
            if (!r[4 + 8 * p] || !owner_alive(get32(r + 8 + 8 * p))) result = p;
        }
        if (result) {
            put16(r, result);
            r[4 + 8 * result] = 1;
            put32(r + 8 + 8 * result, plat::current_pid());
        }
    }
    sm_unlock(*registry);
    return result;
}

void publish_port(uint16_t port) {
    sm_handle* registry = pm::registry();
    if (!registry || sm_lock(*registry, -1) != 0) return;
    uint8_t* r = registry_data(*registry);
    r[4 + 8 * port] = 1;
    put32(r + 8 + 8 * port, plat::current_pid());
    sm_unlock(*registry);
}

void free_port(uint16_t port) {
    sm_handle* registry = pm::registry();
    if (!registry || sm_lock(*registry, -1) != 0) return;
    uint8_t* r = registry_data(*registry);
    // Only our own entry: a port withdrawn earlier may belong to a new
    // owner by now.
    uint32_t owner = get32(r + 8 + 8 * port);
    if (owner != 0 && owner != plat::current_pid()) {
        sm_unlock(*registry);
        return;
    }
    r[4 + 8 * port] = 0;
    put32(r + 8 + 8 * port, 0);
    if (port >= kFirstClientPort && port < get16(r)) put16(r, port);
    sm_unlock(*registry);
}

std::string block_name(uint16_t from, uint16_t to, uint16_t seq) {
    return strformat("%u_to_%u_%u", from, to, seq);
}

void close_slot(ipc_port* port, int i) REQUIRES(port->lock);

int find_peer(ipc_port* port, uint16_t peer, bool create) REQUIRES(port->lock) {
    int free_slot = -1;
    for (int i = 1; i <= kPeerSlots; ++i) {
        if (port->peers[i].port == peer) return i;
        if (port->peers[i].port == 0 && free_slot < 0) free_slot = i;
    }
    if (!create || peer == 0) return -1;
    SmBlock mb = sm_open(strformat("port_%u", peer));
    if (!mb) return -1;
    if (free_slot < 0) {
        // Every slot taken: a long-lived engine meets far more than 127
        // clients in its life (each command of a terminal client is one).
        // The slot quiet for longest goes; that peer gets a new one if it
        // ever speaks again.
        free_slot = 1;
        uint32_t now = tick_count(), oldest = 0;
        for (int i = 1; i <= kPeerSlots; ++i) {
            const PeerSlot& s = port->peers[i];
            uint32_t quiet = std::min(now - s.last_recv, now - s.last_send);
            if (quiet >= oldest) oldest = quiet, free_slot = i;
        }
        close_slot(port, free_slot);
    }
    PeerSlot& s = port->peers[free_slot];
    s.port = peer;
    s.mailbox = std::move(mb);
    s.last_recv = s.last_send = tick_count();
    return free_slot;
}

void release_oldest(PeerSlot& s) {
    Pending& p = s.ring[s.head];
    if (p.seq == 0) return;
    p.seq = 0;
    // A reader still copying finishes first.
    sm_lock(*p.block, -1);
    sm_unlock(*p.block);
    p.block.reset();
    s.head = (s.head + 1) % kPendingRing;
}

void on_ping(ipc_port* port, const uint8_t* packet, uint32_t length, int) {
    if (length < 16) return;
    uint8_t reply[16];
    ipc_header(reply, kIpcPingReply, port->number, get16(packet));
    std::memcpy(reply + 12, packet + 12, 4);
    ipc_send(port, 0, reply, 16);
}

void on_ping_reply(ipc_port*, const uint8_t*, uint32_t, int) {}

void on_taken(ipc_port* port, const uint8_t*, uint32_t length, int peer) REQUIRES(port->lock) {
    if (length >= 14 && peer > 0) release_oldest(port->peers[peer]);
}

const HandlerRecord* handler_for(ipc_port* port, uint16_t type) REQUIRES(port->lock) {
    HandlerRecord key{type, 0, nullptr};
    void** slot = order_array_find(port->handlers, &key);
    return slot ? static_cast<const HandlerRecord*>(*slot) : nullptr;
}

// Finds the sender's slot and calls the handler, as routing does.
void dispatch(ipc_port* port, const HandlerRecord* h, const uint8_t* packet, uint32_t length)
    REQUIRES(port->lock) {
    int peer = find_peer(port, get16(packet), !(h->flags & 1));
    if (peer > 0) port->peers[peer].last_recv = tick_count();
    if (!(h->flags & 1) || peer > 0) h->fn(port, packet, length, peer);
}

void close_slot(ipc_port* port, int i) REQUIRES(port->lock) {
    PeerSlot& s = port->peers[i];
    uint16_t peer = s.port;
    s.mailbox.reset();
    for (Pending& p : s.ring) {
        p.seq = 0;
        p.block.reset();
    }
    s.head = s.tail = 0;
    s.port = 0;
    if (const HandlerRecord* h = handler_for(port, kIpcPeerClosed)) {
        uint8_t hdr[12];
        ipc_header(hdr, kIpcPeerClosed, peer, port->number);
        put32(hdr + 4, 12);
        h->fn(port, hdr, 12, -1);
    }
}

void routing_main(void* arg) {
    auto* port = static_cast<ipc_port*>(arg);
    thread_started();
    std::vector<uint8_t> packet;
    while (port->running.load()) {
        int n = ipc_recv(port, packet, 0);
        if (n < 0) {
            if (!port->running.load()) break;
            // A malformed packet from a misbehaving peer is reported and
            // dropped; it must not end the routing of every other client.
            if (!t_wait_failed) continue;
            plat::RecursiveLock g(port->lock);
            if (const HandlerRecord* h = handler_for(port, kIpcStopped)) {
                uint8_t hdr[12];
                ipc_header(hdr, kIpcStopped, 0, port->number);
                put32(hdr + 4, 12);
                h->fn(port, hdr, 12, -1);
            }
            break;
        }
        plat::RecursiveLock g(port->lock);
        if (const HandlerRecord* h = handler_for(port, get16(packet.data() + 8)))
            dispatch(port, h, packet.data(), static_cast<uint32_t>(n));
    }
    plat::MutexLock g(port->stop_lock);
    port->running = false;
    port->routing = false;
    port->stop_cv.notify_all();
}

}  // namespace

// A registry smaller than its fixed size is never kept: every port number
// indexes into it.
bool full_size(const SmBlock& registry) {
    return registry && registry->usable + 8 >= kRegistrySize;
}

int ipc_init(int role) {
    plat::MutexLock g(g_init_lock);
    if (g_initialised && (role != 1 || g_server)) return 0;
    if (role == 1) {
        // A process that was a client first (an engine start that tried to
        // hand over) keeps the registry it opened.
        bool opened_here = !g_registry;
        bool fresh = false;
        if (!g_registry) {
            SmBlock made = sm_create("IPC_PORTS", kRegistrySize);
            fresh = made != nullptr;
            // Clients keep the registry of a server that ended or died: a new
            // server takes it over with their ports, unless its server lives.
            if (!made) made = sm_open("IPC_PORTS");
            if (!full_size(made)) return -107;
            g_registry = std::move(made);
        }
        // Refused: a registry opened here is dropped again (no other thread
        // has seen it: this one holds the lock).
        int refused = 0;
        if (sm_lock(*g_registry, -1) != 0) {
            refused = -110;
        } else {
            uint32_t server = get32(registry_data(*g_registry) + 8);
            if (!fresh && registry_data(*g_registry)[4] && server != plat::current_pid() &&
                plat::same_program(server)) {
                sm_unlock(*g_registry);
                refused = -107;
            }
        }
        if (refused) {
            if (opened_here) g_registry.reset();
            return refused;
        }
        uint8_t* r = registry_data(*g_registry);
        if (fresh || get16(r) < kFirstClientPort) {
            std::memset(g_registry->view, 0, g_registry->usable + 8);
            put16(r, kFirstClientPort);
        }
        // Slot 0 (never a port) names the server.
        r[4] = 1;
        put32(r + 8, plat::current_pid());
        sm_unlock(*g_registry);
        g_server = true;
    } else if (!g_registry) {
        SmBlock opened;
        for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
            opened = sm_open("IPC_PORTS");
            if (!opened) plat::sleep_ms(100);
        }
        if (!full_size(opened)) return -1;
        g_registry = std::move(opened);
    }
    g_initialised = true;
    return 0;
}

ipc_port* ipc_bind(uint16_t number, uint32_t mailbox_size) {
    auto port = std::make_unique<ipc_port>();
    port->created = static_cast<int64_t>(std::time(nullptr));
    // Frees the handlers of a port that is not handed out.
    auto drop = [](ipc_port* p) {
        plat::RecursiveLock g(p->lock);
        order_array_free(p->handlers);
        return nullptr;
    };
    {
        plat::RecursiveLock g(port->lock);
        port->handlers = order_array_create(16, 16, compare_handlers, nullptr);
        if (!port->handlers) return nullptr;
    }
    ipc_register(port.get(), kIpcPing, 1, on_ping);
    ipc_register(port.get(), kIpcPingReply, 1, on_ping_reply);
    ipc_register(port.get(), kIpcLargeTaken, 1, on_taken);
    port->number = allocate_port(number);
    if (port->number == 0) return drop(port.get());
    std::string name = strformat("port_%u", port->number);
    port->mailbox = sm_create(name, mailbox_size);
    if (!port->mailbox) {
        // A block left by an earlier holder of the number (a peer may still
        // hold it open).
        port->mailbox = sm_open(name);
        if (port->mailbox && (mailbox_size <= 8 || port->mailbox->usable + 8 < mailbox_size))
            port->mailbox.reset();
        if (port->mailbox) {
            sm_lock(*port->mailbox, -1);
            std::memset(port->mailbox->view, 0, 8);
            sm_unsignal(*port->mailbox);
            sm_unlock(*port->mailbox);
        } else {
            port->mailbox = sm_create(name, mailbox_size);
        }
    }
    if (!port->mailbox) {
        free_port(port->number);
        return drop(port.get());
    }
    if (number != 0) publish_port(port->number);
    port->running = true;  // a client receives directly
    return port.release();
}

uint32_t ipc_port_owner(uint16_t port) {
    sm_handle* registry;
    {
        // Also before ipc_init: a client starting the engine watches for it.
        plat::MutexLock g(g_init_lock);
        if (!g_registry) {
            SmBlock opened = sm_open("IPC_PORTS");
            if (full_size(opened)) g_registry = std::move(opened);
        }
        registry = g_registry.get();
    }
    if (!registry || port == 0 || sm_lock(*registry, -1) != 0) return 0;
    const uint8_t* r = registry_data(*registry);
    uint32_t owner = r[4 + 8 * port] ? get32(r + 8 + 8 * port) : 0;
    sm_unlock(*registry);
    return owner;
}

void ipc_withdraw(ipc_port* port) {
    sm_handle* registry = pm::registry();
    if (!registry || sm_lock(*registry, -1) != 0) return;
    uint8_t* r = registry_data(*registry);
    if (get32(r + 8 + 8 * port->number) == plat::current_pid()) put32(r + 8 + 8 * port->number, 0);
    sm_unlock(*registry);
}

bool ipc_mailbox_empty(ipc_port* port) {
    plat::RecursiveLock g(port->lock);
    return mailbox_empty(*port->mailbox);
}

uint16_t ipc_port_number(const ipc_port* port) {
    return port->number;
}

int ipc_register(ipc_port* port, uint16_t type, uint32_t flags, IpcHandler fn) {
    plat::RecursiveLock g(port->lock);
    HandlerRecord key{type, 0, nullptr};
    if (order_array_find(port->handlers, &key)) return -1;
    auto rec = std::make_unique<HandlerRecord>(HandlerRecord{type, flags, fn});
    if (!order_array_add(port->handlers, rec.get())) return -1;
    port->records.push_back(std::move(rec));
    return 0;
}

int ipc_start(ipc_port* port) {
    {
        plat::MutexLock g(port->stop_lock);
        port->running = true;
        port->routing = true;
    }
    thread_start(routing_main, port);
    return 0;
}

int ipc_stop(ipc_port* port) {
    plat::MutexLock g(port->stop_lock);
    port->running = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    while (port->routing)
        if (!port->stop_cv.wait_until(g, deadline)) return port->routing ? -1 : 0;
    return 0;
}

void ipc_close(ipc_port* port) {
    if (!port) return;
    bool routing;
    {
        plat::MutexLock g(port->stop_lock);
        routing = port->routing;
    }
    if (routing && ipc_stop(port) != 0) {
        // The routing thread still runs and uses the port: it cannot be freed.
        error("ipc_close: routing thread of port %u did not stop", port->number);
        return;
    }
    port->running = false;
    free_port(port->number);
    {
        plat::RecursiveLock g(port->lock);
        for (int i = 1; i <= kPeerSlots; ++i)
            if (port->peers[i].port) close_slot(port, i);
        order_array_free(port->handlers);
    }
    delete port;
}

void ipc_header(uint8_t* packet, uint16_t type, uint16_t from, uint16_t to) {
    put16(packet, from);
    put16(packet + 2, to);
    put32(packet + 4, 0);
    put16(packet + 8, type);
    put16(packet + 10, 0);
}

int ipc_send(ipc_port* port, uint32_t flags, uint8_t* packet, uint32_t length) {
    if (length < 12) return -1;
    plat::RecursiveLock g(port->lock);
    put16(packet, port->number);
    put32(packet + 4, length);
    uint16_t to = get16(packet + 2);
    int peer = find_peer(port, to, flags & 1);
    if (peer < 0) return -1;
    PeerSlot& s = port->peers[peer];
    int result;
    if (length < kLargePacket) {
        result = mailbox_put(*s.mailbox, packet, length);
    } else {
        if ((s.tail + 1) % kPendingRing == s.head)
            return -1;  // 127 waiting: the peer is not reading
        uint16_t seq = port->seq;
        SmBlock block = sm_create(block_name(port->number, to, seq), length + 4);
        if (!block) return -1;
        sm_lock(*block, -1);
        put32(block->view, length);
        std::memcpy(block->view + 4, packet, length);
        sm_unlock(*block);
        uint8_t notice[14];
        ipc_header(notice, kIpcLargeNotice, port->number, to);
        put32(notice + 4, 14);
        put16(notice + 12, seq);
        if (mailbox_put(*s.mailbox, notice, 14) < 0) return -1;
        port->seq = static_cast<uint16_t>(port->seq + 1);
        if (port->seq == 0) port->seq = 1;
        s.ring[s.tail] = Pending{seq, std::move(block)};
        s.tail = (s.tail + 1) % kPendingRing;
        result = static_cast<int>(length);
    }
    s.last_send = tick_count();
    return result;
}

int ipc_recv(ipc_port* port, std::vector<uint8_t>& out, uint32_t timeout_ms) {
    t_wait_failed = false;
    constexpr uint32_t kBuffer = 65536;
    std::vector<uint8_t> buf(kBuffer);
    uint32_t start = tick_count();
    int n = 0;
    bool failed = false;
    while (port->running.load()) {
        {
            plat::RecursiveLock g(port->lock);
            n = mailbox_get(*port->mailbox, buf.data(), kBuffer);
        }
        if (n > 0) break;
        if (sm_wait(*port->mailbox, 1000) < 0) {
            failed = t_wait_failed = true;
            break;
        }
        if (!g_running.load()) port->running = false;
        if (timeout_ms > 0 && tick_elapsed(tick_count(), start, timeout_ms)) break;
    }
    if (n == 0 && !failed && port->running.load()) return 0;  // time-out: not a failure
    if (n <= 0 || failed) return error("error or stopped");
    if (n < 12) return error("package is too short");
    uint16_t to = get16(buf.data() + 2);
    if (to != port->number) return error("error package, not to me %u <> %u", to, port->number);
    uint16_t type = get16(buf.data() + 8);
    if (type != kIpcLargeNotice) {
        out.assign(buf.begin(), buf.begin() + n);
        return n;
    }
    if (n < 14) return error("bad format");
    uint16_t from = get16(buf.data()), seq = get16(buf.data() + 12);
    std::string name = block_name(from, to, seq);
    SmBlock block = sm_open(name);
    if (!block) return error("Failed to create share memory %s", name);
    if (sm_lock(*block, 5000) != 0) return error("Failed to sm_lock()");
    uint32_t inner = get32(block->view);
    const uint8_t* p = block->view + 4;
    bool ok = inner >= 12 && inner <= block->usable + 4 && get16(p) == from && get16(p + 2) == to &&
              get16(p + 8) >= 10;
    if (ok) out.assign(p, p + inner);
    sm_unlock(*block);
    block.reset();
    if (!ok) return error("bad new buffer");
    uint8_t ack[14];
    ipc_header(ack, kIpcLargeTaken, port->number, from);
    put32(ack + 4, 14);
    put16(ack + 12, seq);
    // The slot is opened if need be: the first large packet of a new peer
    // arrives before routing made its slot, and an acknowledgement dropped
    // there would leave the sender's block pending for good.
    ipc_send(port, 1, ack, 14);
    return static_cast<int>(inner);
}

int ipc_recv_reply(ipc_port* port, std::vector<uint8_t>& packet, uint32_t timeout_ms) {
    for (;;) {
        int n = ipc_recv(port, packet, timeout_ms);
        if (n <= 0) return n;
        uint16_t type = get16(packet.data() + 8);
        if (type >= 10) return n;
        if (type == kIpcPing || type == kIpcPingReply || type == kIpcLargeTaken) {
            plat::RecursiveLock g(port->lock);
            if (const HandlerRecord* h = handler_for(port, type))
                dispatch(port, h, packet.data(), static_cast<uint32_t>(n));
        }
    }
}

std::vector<uint8_t> ipc_command_packet(uint16_t to, uint32_t id, std::string_view json_text) {
    std::vector<uint8_t> packet(17 + json_text.size());
    ipc_header(packet.data(), kIpcRequest, 0, to);
    put32(packet.data() + 12, id);
    std::memcpy(packet.data() + 16, json_text.data(), json_text.size());
    packet.back() = 0;
    return packet;
}

int ipc_pending(ipc_port* port, uint16_t peer_port) {
    plat::RecursiveLock g(port->lock);
    int i = find_peer(port, peer_port, false);
    if (i < 0) return 0;
    const PeerSlot& s = port->peers[i];
    return (s.tail - s.head + kPendingRing) % kPendingRing;
}

}  // namespace pm
