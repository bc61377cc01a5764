// The per-user install: the program in ~/.local/bin, its menu entry, icons,
// AppStream record and login entry, and their removal.
#pragma once

namespace kp {

// `kitepost --install`: copies the running executable into place and writes
// what the desktop needs to show it; tells the user what was written. The
// process's exit status.
int install();
// `kitepost --uninstall`: removes what install() writes, keeps the data
// folder and Downloads, and says so.
int uninstall();

}  // namespace kp
