// Ports and packets between the engine and its clients on one session.
//
// A port is a mailbox "port_%u" plus up to 127 peers it talks to. A packet is
// a 12-byte header and a body: below 1024 bytes it goes through the
// receiver's mailbox; from 1024 bytes it waits in a temporary block that the
// receiver copies and acknowledges. The engine binds port 1 and runs a
// routing thread that hands packets to handlers by type; a client binds a
// free port from 1025 up and reads its replies itself.
//
// Threads: every port operation takes the port's lock (recursive: handlers
// run under it and may send). The routing thread is the only reader of a
// server port's mailbox.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pm {

struct ipc_port;

inline constexpr uint16_t kEnginePort = 1;
inline constexpr uint16_t kFirstClientPort = 1025;
inline constexpr uint32_t kLargePacket = 1024;
inline constexpr uint32_t kRegistrySize = 524292;
inline constexpr int kPeerSlots = 127;
inline constexpr int kPendingRing = 128;

enum IpcType : uint16_t {
    kIpcPing = 1,
    kIpcPingReply = 2,
    kIpcLargeNotice = 3,
    kIpcLargeTaken = 4,
    kIpcStopped = 5,
    kIpcPeerClosed = 6,
    kIpcRequest = 11,
};

struct IpcHeader {
    uint16_t from;
    uint16_t to;
    uint32_t length;
    uint16_t type;
    uint16_t reserved;
};
static_assert(sizeof(IpcHeader) == 12);

// Called with the port's lock held; peer is the sender's slot (1..127), or
// -1 for the local types 5 and 6.
using IpcHandler = void (*)(ipc_port* port, const uint8_t* packet, uint32_t length, int peer);

// role 1: server (makes the session's port registry), 0: client. 0, -1
// (client: no registry), -107 (server: the registry exists), -110 (server:
// the registry cannot be locked). Once per process.
int ipc_init(int role);
// Binds a port (0: any free client port) with a mailbox of that size.
ipc_port* ipc_bind(uint16_t port, uint32_t mailbox_size);
uint16_t ipc_port_number(const ipc_port* port);
// 0, or -1 when that type has a handler already. Flag bit 0: only for peers
// that already have a slot.
int ipc_register(ipc_port* port, uint16_t type, uint32_t flags, IpcHandler fn);
int ipc_start(ipc_port* port);
int ipc_stop(ipc_port* port);
void ipc_close(ipc_port* port);

void ipc_header(uint8_t* packet, uint16_t type, uint16_t from, uint16_t to);
// Sends a packet whose receiver and type are filled in. Flag bit 0: open a
// peer slot when there is none. The length, or -1.
int ipc_send(ipc_port* port, uint32_t flags, uint8_t* packet, uint32_t length);
// The next packet (large ones copied out and acknowledged). Its length, 0
// when timeout_ms passed without one, or -1 (reported). timeout_ms 0 waits
// as long as the port runs.
int ipc_recv(ipc_port* port, std::vector<uint8_t>& packet, uint32_t timeout_ms);
// A client's receive: pings, ping replies and acknowledgements are handled
// on the way; the first application packet (type 10 or above) is returned.
int ipc_recv_reply(ipc_port* port, std::vector<uint8_t>& packet, uint32_t timeout_ms = 0);

// The process serving a fixed port (the engine's port 1): its pid, or 0 when
// nobody serves it (never bound, being bound, or withdrawn by an engine on
// its way out). A server publishes its pid only once its mailbox is ready,
// so a packet sent after reading a live owner reaches that owner.
uint32_t ipc_port_owner(uint16_t port);
// Closes the door of a server port: clients reading the owner from now on
// find none, while packets already sent are still received.
void ipc_withdraw(ipc_port* port);
// Whether nothing waits in the port's own mailbox.
bool ipc_mailbox_empty(ipc_port* port);

// A command packet: type 11 to `to`, the 4-byte request id, the JSON text
// and its terminating zero (docs/protocol.md). Requests and replies alike.
std::vector<uint8_t> ipc_command_packet(uint16_t to, uint32_t id, std::string_view json_text);

// Large packets sent to a peer and not acknowledged yet (tests).
int ipc_pending(ipc_port* port, uint16_t peer_port);

}  // namespace pm
