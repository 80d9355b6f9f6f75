// The command numbers of the engine's protocol (docs/protocol.md): every
// client and the engine share them, so they live with the messaging.
#pragma once

namespace pm {

inline constexpr int CMD_STATUS = 1;
inline constexpr int CMD_SUBSCRIBE = 2;
inline constexpr int CMD_CHECKOUT = 3;
inline constexpr int CMD_LOOKUP_PATH = 4;
inline constexpr int CMD_LIST_TREE = 5;
inline constexpr int CMD_CREATE_DEVICE = 6;
inline constexpr int CMD_LIST_COMMITS = 7;
inline constexpr int CMD_LIST_DEVICES = 8;
inline constexpr int CMD_QUERY_UNLOCKED = 9;
inline constexpr int CMD_CHANGE_PASSWD = 10;
inline constexpr int CMD_UNLOCK = 11;
inline constexpr int CMD_WATCH_UI = 12;
inline constexpr int CMD_DELETE_DEVICE = 13;
inline constexpr int CMD_LIST_SUBSCRIPTIONS = 14;
inline constexpr int CMD_UNSUBSCRIBE = 15;
inline constexpr int CMD_REMOVE_COMMIT = 16;
inline constexpr int CMD_NOP = 17;
inline constexpr int CMD_PATH_STAT = 18;
inline constexpr int CMD_CHECK_UPDATE = 19;
// Beyond the 19: back up now (sets the backup-requested flag, answers 0).
inline constexpr int CMD_BACKUP_NOW = 20;
// What the last backup pass over a device left out, and why.
inline constexpr int CMD_LIST_SKIPPED = 21;

}  // namespace pm
