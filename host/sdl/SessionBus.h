// The session bus SDL may use, set before SDL starts so that libdbus launches none.
// SPDX-License-Identifier: MIT
#pragma once

// SDL talks to the desktop's session bus (the screensaver, input methods) through libdbus,
// which, where no bus address is set, starts `dbus-launch` from PATH to make a bus of its own.
// The program runs no program found on PATH: before SDL starts, an unset address is set to the
// user's bus where one runs ($XDG_RUNTIME_DIR/bus, a socket of the user's, as libdbus would
// take it), and to one that connects nowhere otherwise. An address already set is kept.
// SessionBus.cpp on POSIX systems; Windows has no such bus (SessionBusWindows.cpp).
namespace gh {

void KeepToTheRunningSessionBus();

} // namespace gh
