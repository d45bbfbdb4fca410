#pragma once

namespace dravik {

// Gives the running application its name, which message boxes without a
// caption of their own show. Only the name is set: a display name would be
// appended by Qt to every window caption ("Qel Open — ..."), and each
// window's caption is its own.
void NameApplication();

}  // namespace dravik
